// A PNG picture of each of the eight dialogs as the real API draws it, for a
// reviewer to set beside the ones vrnx-sim draws natively from the templates
// (`vrnx-sim dialog NAME --png FILE`). They go into VRNX_PICTURES_DIR, else
// the working folder. Windows only: natively there is no screen to copy.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "scenario_fixture.h"

namespace scenario {
namespace {

std::string PictureFile(const std::string& dialog) {
  const char* folder = std::getenv("VRNX_PICTURES_DIR");
  return (folder && *folder ? std::string(folder) + "/" : std::string()) + dialog + ".png";
}

// The picture has the window's size and is not one flat colour.
void ExpectPicture(const std::string& file, HWND dialog) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(png.size(), 33u) << file;
  auto word = [&](size_t at) {
    return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  RECT frame = automation::WindowRect(dialog);
  EXPECT_EQ(word(16), frame.right - frame.left);
  EXPECT_EQ(word(20), frame.bottom - frame.top);
  std::set<int> colours;
  for (size_t i = 60; i + 2 < png.size() && colours.size() < 4; i += 3)
    colours.insert((png[i] << 16) | (png[i + 1] << 8) | png[i + 2]);
  EXPECT_GE(colours.size(), 3u) << file << " is blank";
}

class DialogPictureTest : public ScenarioTest {
 protected:
  // Opens the dialog by `open`, pictures it and cancels it.
  void Picture(const std::string& name, const std::function<void()>& open) {
    bool seen = false;
    automation::QueueDialogHandler([&](HWND dialog, const std::string& opened) {
      seen = true;
      EXPECT_EQ(opened, name);
      const std::string file = PictureFile(name);
      EXPECT_TRUE(automation::SavePicture(dialog, file)) << file;
      ExpectPicture(file, dialog);
      automation::ClickControl(dialog, IDCANCEL);
    });
    open();
    EXPECT_TRUE(seen) << name << " did not open";
  }
};

TEST_F(DialogPictureTest, EachDialogAsTheSystemDrawsIt) {
  AddUnit(kUnitA);
  AddUnit(kUnitB);
  const int analog = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}, {2}}, kSaved)), 2).number;
  const int counter = Restore("VRNX_FI", Bytes(FrequencyBlock(kUnitA, {{1}}, kSaved)), 1).number;
  const int input =
      Restore("VRNX_DI", Bytes(DigitalBlock(kUnitA, {1, 2, 3}, false, kSaved)), 3).number;
  const int output = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1}, true, kSaved)), 1).number;
  Picture("VRNX_AI_DIALOG", [&] { simhost::SendModuleMessage(analog, 103); });
  Picture("VRNX_FI_DIALOG", [&] { simhost::SendModuleMessage(counter, 103); });
  Picture("VRNX_DI_DIALOG", [&] { simhost::SendModuleMessage(input, 103); });
  Picture("VRNX_DO_DIALOG", [&] { simhost::SendModuleMessage(output, 103); });
  Picture("VRNX_HW_DISPLAY_DIALOG", [] { simhost::ChooseMenuCommand(4992); });
  Picture("VRNX_HW_SELECT_DIALOG", [] { simhost::CreateModule("VRNX_AI"); });
  // Last of the device dialogs: once configured, the units list their records.
  Picture("VRNX_ACQ_CON_DIALOG", [] { simhost::ChooseMenuCommand(4991); });
  // A module whose unit is gone asks for another as the experiment starts.
  Restore("VRNX_AI", Bytes(AnalogBlock("VRNX000777", {{3}}, kSaved)), 1);
  Picture("VRNX_HW_SELECT_NEW_DIALOG", [] {
    RunPlan plan;
    plan.expectArming = false;
    plan.maxCycles = 0;
    RunOnClock(plan);
  });
}

}  // namespace
}  // namespace scenario
