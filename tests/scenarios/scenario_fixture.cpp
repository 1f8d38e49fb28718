/*
 * Reports the fixture library's results as test failures, fatal only where a session cannot start
 * or a unit cannot be added.
 */
#include "scenario_fixture.h"

namespace scenario {

simhost::CreatedModule Restore(const std::string& className, const std::vector<uint8_t>& block,
                               int32_t channels) {
  const simhost::CreatedModule created = fixtures::Restore(className, block, channels);
  // Not fatal: a caller that needs the module must check for 0 itself.
  EXPECT_NE(created.number, 0) << className;
  return created;
}

int CreateOnUnit(const std::string& className, const std::string& unit) {
  bool picked = false;
  const int n = fixtures::CreateOnUnit(className, unit, &picked);
  EXPECT_TRUE(picked) << unit << " is not in the attached list of VRNX_HW_SELECT_DIALOG";
  return n;
}

void ScenarioTest::SetUp() {
  fixtures::SessionOptions options;
  options.host = Options();
  std::string why;
  ASSERT_TRUE(fixtures::StartSession(options, &why)) << why;
}

void ScenarioTest::TearDown() {
  // Ends the session before any check, since Fresh() starts the next one right after.
  const fixtures::SessionProblems problems = fixtures::FinishSession();
  for (const std::string& problem : problems.All(expectInternalErrors)) ADD_FAILURE() << problem;
  // Fresh() resets neither flag, so one set for an early case still holds later.
  if (!expectDriverHandleLeft) {
    EXPECT_EQ(problems.openDriverHandles, 0) << "driver handles left open after unloading";
  }
}

void ScenarioTest::AddUnit(const char* name, bool attached) {
  // A failure leaves only this function; the calling test body runs on.
  ASSERT_TRUE(fixtures::AddUnit(name, attached, kCalibrationMs)) << name;
}

}  // namespace scenario
