// Shared by the platform tests: a clean headless desktop for every test and
// the test executable's own resources.
#pragma once

#include <gtest/gtest.h>

#include "platform/automation.h"
#include "platform/win32.h"
#include "platform_test_ids.h"

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { automation::Reset(); }
  void TearDown() override { automation::Reset(); }

  static HINSTANCE Resources() { return GetModuleHandleA(nullptr); }
};
