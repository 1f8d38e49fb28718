// Thousands of random and damaged settings blocks pasted into the host and
// deleted again, several modules alive at a time: nothing is read or
// written out of bounds (the sanitizer builds see to that), every claimed
// place belongs to a live module of its kind, and at the end the registry
// is empty and the host has all its memory back.
#include <random>

#include "fixtures/registry_check.h"
#include "scenario_fixture.h"

namespace scenario {
namespace {

using fixtures::kClassNames;
using fixtures::kUnitNameOffset;

void ExpectRegistryConsistent(const std::vector<int>& live) {
  const std::string problem = fixtures::RegistryProblem(live);
  ASSERT_TRUE(problem.empty()) << problem;
}

class SettingsFuzzTest : public ScenarioTest {};

TEST_F(SettingsFuzzTest, RandomAndDamagedBlocksRestoreAndDeleteCleanly) {
  AddUnit(kUnitA);
  AddUnit(kUnitB);
  std::mt19937 random(4242);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  std::vector<int> live;

  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (!live.empty() && (live.size() >= 8 || pick(3) == 0)) {
      const size_t victim = pick(static_cast<uint32_t>(live.size()));
      ASSERT_TRUE(simhost::DeleteModule(live[victim]));
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
    } else {
      const uint32_t cls = pick(4);
      std::vector<uint8_t> block(cls == 1 ? 784 : 656);
      const size_t nameAt = kUnitNameOffset[cls];
      if (pick(4) == 0) {
        for (auto& b : block) b = static_cast<uint8_t>(random());  // pure noise
      } else {
        // A plausible block with a few words damaged.
        std::vector<uint8_t> valid;
        const SavedParameters saved{static_cast<float>(pick(1000)), pick(20), pick(16), 1000};
        const char* unit = pick(2) ? kUnitA : kUnitB;
        if (cls == 0) {
          std::vector<AnalogChannel> channels;
          for (uint32_t i = 0; i < 16; ++i)
            channels.push_back({1 + pick(32), pick(28), pick(2) ? 0x700008u : 0x1000u * pick(2)});
          valid = Bytes(AnalogBlock(unit, channels, saved));
        } else if (cls == 1) {
          std::vector<CounterChannel> channels;
          for (uint32_t i = 0; i < 16; ++i)
            channels.push_back({pick(6), pick(6), 8 * pick(2), pick(5)});
          valid = Bytes(FrequencyBlock(unit, channels, saved));
        } else {
          std::vector<uint32_t> lines;
          for (uint32_t i = 0; i < 16; ++i) lines.push_back(pick(35));
          valid = Bytes(DigitalBlock(unit, lines, cls == 3, saved, {0x10, 0, 0x10}));
        }
        block = valid;
        for (uint32_t d = pick(4); d > 0; --d) {
          const size_t word = pick(static_cast<uint32_t>(block.size() / 4));
          const uint32_t value = pick(2) ? static_cast<uint32_t>(random()) : pick(40);
          std::memcpy(block.data() + 4 * word, &value, 4);
        }
        if (pick(8) == 0) std::memset(block.data() + nameAt + 4, '7', kUnitNameSize - 4);
      }
      if (block[nameAt] == 0) block[nameAt] = 'V';  // a name, however damaged
      const auto channels = static_cast<int32_t>(pick(17));
      const simhost::CreatedModule m = simhost::RestoreModule(
          kClassNames[cls], block, cls == 3 ? channels : 0, cls == 3 ? 0 : channels);
      ASSERT_NE(m.number, 0);
      live.push_back(m.number);
    }
    automation::ClearMessageBoxes();
    if (step % 50 == 0) ExpectRegistryConsistent(live);
    ASSERT_FALSE(HasFatalFailure());
  }
  ExpectRegistryConsistent(live);
  for (int n : live) ASSERT_TRUE(simhost::DeleteModule(n));

  EXPECT_EQ(UnitTable.UnitsInUse, 0);
  EXPECT_EQ(UnitTable.BoundModuleTotal, 0);
  for (int u = 0; u < kMaxUnits; ++u) {
    SCOPED_TRACE("unit " + std::to_string(u));
    EXPECT_EQ(UnitTable.Units[u].Name[0], '\0');
    for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(UnitTable.ModuleCounts[u][kind], 0);
  }
  ExpectRegistryConsistent({});
  EXPECT_EQ(simhost::Memory().outstandingBlocks, 0u);

  // The extension still works: a fresh module takes the first row and runs.
  const int m = Restore("VRNX_AI", Bytes(AnalogBlock(kUnitA, {{1}}, kSaved)), 1).number;
  RunPlan plan;
  plan.until = [&] { return simhost::Delivered(m, 0).size() >= 2; };
  const simhost::ExperimentResult r = RunOnClock(plan);
  EXPECT_EQ(r.started[0].result, 1);
  EXPECT_EQ(simhost::Delivered(m, 0).size(), 2u);
}

}  // namespace
}  // namespace scenario
