// The channel bar dialog on a screen smaller than itself: only the headless
// platform's screen can be made that small.
#include "dialog_fixture.h"

namespace dialogtest {
namespace {

using ChannelBarHeadlessTest = DialogTest;

TEST_F(ChannelBarHeadlessTest, DialogLargerThanTheScreenAtTheOrigin) {
  ASSERT_TRUE(automation::SetScreenSize(120, 90));
  int module =
      Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1, InputConfiguration::Differential}})), 1);
  OpenSettings(module, [](HWND dialog) {
    RECT frame = automation::WindowRect(dialog);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_GT(frame.right, 120);
  });
}

}  // namespace
}  // namespace dialogtest
