// After its last FreeLibrary the extension's code is gone natively too, so a
// call into an unloaded extension crashes as it does on Windows instead of
// running on in a library glibc kept mapped.
#include <gtest/gtest.h>

#include "platform/automation.h"
#include "sim/driver/sim_driver_control.h"
#include "sim_host.h"

namespace {

using FinishFn = int(WINAPI*)(int);

TEST(UnloadHeadlessDeathTest, CallIntoAnUnloadedExtensionCrashes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  automation::Reset();
  SimDrvReset();
  ASSERT_TRUE(simhost::Create());
  ASSERT_EQ(simhost::LoadExtension(simhost::ExtensionNextToProgram()), 1);
  void* address =
      reinterpret_cast<void*>(GetProcAddress(simhost::ExtensionModule(), "FinishDlabDLL"));
  auto finish = reinterpret_cast<FinishFn>(address);
  ASSERT_NE(finish, nullptr);
  ASSERT_EQ(simhost::UnloadExtension(), 1);
  EXPECT_DEATH(finish(0), "");
  simhost::Destroy();
}

}  // namespace
