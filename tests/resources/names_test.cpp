// The resource names the code loads by (resource_ids.h) must find the
// resources the script defines, or LoadMenu, DialogBoxParam and LoadBitmap
// fail at run time.
#include <gtest/gtest.h>

#include "res_reader.h"
#include "resource_files.h"
#include "resources/resource_ids.h"

namespace {

// The type belongs to the key: a dialog is not found by its name when the lookup asks for a menu.
struct NameCase {
  uint16_t type;
  const char* name;
};

// Shows the resource name in a failure report; the default byte dump would show a pointer value
// instead of the text.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class NameUsedByTheCode : public testing::TestWithParam<NameCase> {};

// Checks presence and leaves the contents alone. Find compares names exactly, case included, and
// passes over resources that are named by a number.
TEST_P(NameUsedByTheCode, FindsItsResource) {
  EXPECT_NE(res::Find(ExtensionResources(), GetParam().type, GetParam().name), nullptr)
      << GetParam().name;
}

// The list is kept by hand, so a new name constant is tested once it is added here with its type.
// The resource name also becomes the test name, so it must be unique across the menu, dialogs and
// bitmaps and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    All, NameUsedByTheCode,
    testing::Values(NameCase{res::kMenuType, resources::kDeviceMenu},
                    NameCase{res::kDialogType, resources::kAnalogInputDialog},
                    NameCase{res::kDialogType, resources::kFrequencyInputDialog},
                    NameCase{res::kDialogType, resources::kDigitalInputDialog},
                    NameCase{res::kDialogType, resources::kDigitalOutputDialog},
                    NameCase{res::kDialogType, resources::kAcquisitionSettingsDialog},
                    NameCase{res::kDialogType, resources::kDeviceListDialog},
                    NameCase{res::kDialogType, resources::kSelectDeviceDialog},
                    NameCase{res::kDialogType, resources::kSelectAnotherDeviceDialog},
                    NameCase{res::kBitmapType, resources::kAnalogInputSmallBitmap},
                    NameCase{res::kBitmapType, resources::kFrequencyInputSmallBitmap},
                    NameCase{res::kBitmapType, resources::kDigitalInputSmallBitmap},
                    NameCase{res::kBitmapType, resources::kDigitalOutputSmallBitmap},
                    NameCase{res::kBitmapType, resources::kAnalogInputLargeBitmap},
                    NameCase{res::kBitmapType, resources::kFrequencyInputLargeBitmap},
                    NameCase{res::kBitmapType, resources::kDigitalInputLargeBitmap},
                    NameCase{res::kBitmapType, resources::kDigitalOutputLargeBitmap}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

}  // namespace
