// The device menu and the string table, as the host's menu bar, the class
// list and the message boxes show them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res_reader.h"
#include "resource_files.h"
#include "resources/resource_ids.h"

namespace {

// Bits of the flags word, which ParseMenu copies unchanged into MenuItem::flags.
constexpr uint16_t MF_POPUP = 0x10, MF_SEPARATOR = 0x800;

// Compares the first popup entry by entry and in order, so adding, moving or renaming a menu item
// must be matched in the expected list. Ids 2955 to 2958 are also the string ids of the short
// class names checked further down.
TEST(DeviceMenu, FirstPopupOffersSettingsHardwareAndTheFourClasses) {
  const res::Resource* menu = res::Find(ExtensionResources(), res::kMenuType, "RB4_MENU");
  ASSERT_NE(menu, nullptr);
  std::vector<res::MenuItem> bar = res::ParseMenu(menu->data);
  ASSERT_FALSE(bar.empty());
  // An entry without the popup bit has no children, so its items would be empty.
  ASSERT_TRUE(bar[0].flags & MF_POPUP);

  struct Item {
    uint16_t id;
    std::string text;
  };
  const std::vector<Item> expected = {
      {4991, "Aquisition &Settings"}, {4992, "&Hardware Setup"},         {0, ""},  // separator
      {2955, "&Analog Inputs"},       {2956, "&Frequency/Pulse Inputs"}, {2957, "Digital &Inputs"},
      {2958, "Digital &Outputs"},
  };
  const std::vector<res::MenuItem>& items = bar[0].items;
  // Stops on a length mismatch, because the loop uses positions of items to index expected.
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_EQ(items[i].id, expected[i].id);
    EXPECT_EQ(items[i].text, expected[i].text);
    EXPECT_FALSE(items[i].flags & MF_POPUP);
    // Id 0 stands for a separator in the expected list. An entry with flags 0, id 0 and empty text
    // counts as one. The two sides must agree, so a command such as 4991 fails if it carries the
    // separator bit.
    bool separator = expected[i].id == 0;
    // windres marks a separator by an empty entry, rc by MF_SEPARATOR; both show a line.
    EXPECT_EQ(separator,
              (items[i].flags & MF_SEPARATOR) != 0 || (items[i].id == 0 && items[i].text.empty()));
  }
}

struct StringCase {
  unsigned id;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StringCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const StringCase& c, std::ostream* out) { *out << "string " << c.id; }

class StringTable : public testing::TestWithParam<StringCase> {};

// The whole text is compared, line breaks at its end included. LoadString also returns an empty
// text for an absent id, so case 2216 passes whether its entry is empty or missing.
TEST_P(StringTable, LoadsTheSystemsText) {
  EXPECT_EQ(res::LoadString(ExtensionResources(), GetParam().id), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    AllStrings, StringTable,
    testing::Values(
        StringCase{2101, "Invalid Device Name."}, StringCase{2102, "Vornex not found."},
        StringCase{2103, "Vornex not found.\r\nPlease select a replacement"},
        StringCase{2104, "Invalid channel selected."},
        StringCase{2105, "The Sample Rate has been changed."},
        StringCase{2106, "Maximum number of channels in use."},
        StringCase{2107, "Maximum number of units in use."},
        StringCase{2108, "Improper Setup:\r\nCan not start acquisition."},
        StringCase{2109, "Unexpected Error.\r\nPlease report to factory."},
        StringCase{2110,
                   "Unable to stop acquisition during calibration.\r\nThis message will reappear "
                   "if calibration is still pending.\r\nWhen the Vornex is blinking, you may "
                   "stop."},
        StringCase{2111, "Buffer overrun. Acquisition stopped.\r\n"},
        StringCase{2112,
                   "Unit does not support digital output state changes while scanning.\r\n"
                   "Firmware and driver upgrade required.\r\nPlease contact factory.\r\n"},
        StringCase{2200, "Idle"}, StringCase{2201, "Hardware Detected"},
        StringCase{2202, "Ready to Run"}, StringCase{2204, "Arming / Calibrating"},
        StringCase{2208, "Running"},
        // A failed engine (state 16) shows an empty status.
        StringCase{2216, ""}, StringCase{2955, "Vrnx A/D"}, StringCase{2956, "Vrnx F/P"},
        StringCase{2957, "Vrnx DIN"}, StringCase{2958, "Vrnx DOUT"},
        StringCase{3955, "Vornex Analog Inputs"}, StringCase{3956, "Vornex Frequency/Pulse Inputs"},
        StringCase{3957, "Vornex Digital Inputs"}, StringCase{3958, "Vornex Digital Outputs"},
        StringCase{4991, "Acquisition Settings"}, StringCase{4992, "Hardware Setup"},
        StringCase{4993, "Utilities"}),
    [](const testing::TestParamInfo<StringCase>& info) {
      // GoogleTest wants unique names made of letters, digits and underscores, so an id may appear
      // once in the list; 2101 becomes Id2101.
      return "Id" + std::to_string(info.param.id);
    });

// The class registration loads the names into 13- and 39-byte buffers; a
// longer text would reach the host cut off.
TEST(StringTable, ClassNamesFitTheirRegistrationBuffers) {
  // Each limit is the buffer size less one for the terminating NUL. The long name's id is the
  // short one's plus 1000, so 2955 pairs with 3955. A missing string has size 0 and passes here;
  // the AllStrings cases catch it.
  for (int classId = 2955; classId <= 2958; ++classId) {
    EXPECT_LE(res::LoadString(ExtensionResources(), classId).size(), 12u) << classId;
    EXPECT_LE(res::LoadString(ExtensionResources(), classId + 1000).size(), 38u) << classId;
  }
}

// The status field loads string 2200 + AcquisitionState into 23 characters.
TEST(StringTable, StatusTextsFitTheStatusField) {
  // These states give ids 2200, 2201, 2202, 2204 and 2208. State 16 is left out because its text
  // is empty and would fail the first check. The limit of 22 leaves room for the NUL; "Arming /
  // Calibrating" takes 20.
  for (unsigned state : {0u, 1u, 2u, 4u, 8u}) {
    std::string text = res::LoadString(ExtensionResources(), resources::StatusStringId(state));
    EXPECT_FALSE(text.empty()) << state;
    EXPECT_LE(text.size(), 22u) << state;
  }
}

}  // namespace
