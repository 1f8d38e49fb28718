// Runs that go wrong where no step of the experiment says what happens: a
// configuration that never runs, a unit unplugged in the middle of a run of
// several classes, a driver that keeps refusing to hand out scans. Whatever
// went wrong, the user is told once and plainly, and nothing of the driver's
// or the host's is left behind.
#include <string>
#include <vector>

#include "modules/modules.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

class RunsGoneWrongTest : public ScenarioTest {};

// Configurations that open the driver's handle and never start a run: the
// next configuration would close it, but when the host unloads the
// extension instead, the extension itself must.
TEST_F(RunsGoneWrongTest, AHandleNoRunClosedIsClosedWhenTheExtensionUnloads) {
  struct Case {
    const char* what;
    bool analog;                 // an input module besides the output module
    const char* faultOperation;  // null: none
  };
  const Case cases[] = {
      {"digital outputs only", false, nullptr},
      {"scan list refused", true, "DrvSetScanList"},
      {"period refused", true, "DrvSetScanPeriod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    AddUnit(kUnitA);
    if (c.analog) Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1);
    const int dout = Restore("VRNX_DO", Bytes(DigitalBlock(kUnitA, {1}, true, kSaved)), 1).number;
    simhost::InputSource source;
    source.waveform = [](uint64_t n) { return n % 2 == 1 ? 5.0f : 0.0f; };
    simhost::SetInputSource(dout, 0, source);
    if (c.faultOperation != nullptr) {
      ASSERT_EQ(SimDrvSetFault(c.faultOperation, 1, 31, 0), 0);
    }
    RunPlan plan;
    plan.expectArming = false;
    plan.maxCycles = 20;
    RunOnClock(plan);
    EXPECT_EQ(MessageTexts().size(), c.faultOperation != nullptr ? 1u : 0u);
    ASSERT_GE(SimDrvOpenHandleCount(), 1) << "the configuration opened a handle";

    EXPECT_EQ(simhost::UnloadExtension(), 1);
    EXPECT_EQ(SimDrvOpenHandleCount(), 0);
    const auto opens = SimDrvCalls("DrvOpen");
    const auto closes = SimDrvCalls("DrvClose");
    ASSERT_FALSE(closes.empty());
    EXPECT_EQ(closes.back().args.at(0), opens.back().result) << "the acquisition's own handle";
  }
}

}  // namespace
}  // namespace scenario
