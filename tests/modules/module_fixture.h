// A small host for the module handlers: module records laid out as the host
// lays them out, the host's function slots filled with recording fakes, and
// the real registry and engine behind them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/dll_variables.h"
#include "host/host_api.h"
#include "host/host_records.h"
#include "modules/modules.h"

namespace fixture {

struct InternalError {
  std::string text;
  std::string location;
  int32_t line;
};

struct FakeModule {
  std::vector<uint8_t> record = std::vector<uint8_t>(record_layout::kModuleRecordSize, 0);
  std::vector<uint8_t> settings = std::vector<uint8_t>(784, 0);
  int32_t instance[4] = {};
  std::array<std::vector<uint8_t>, 16> outputs;
  std::array<std::array<uint8_t, record_layout::kChannelRunRecordSize>, 16> runs{};
  std::array<std::vector<uint8_t>, 16> blocks;  // current data block per output
  std::array<bool, 16> blockAvailable{};
  std::array<int, 16> released{};

  ModuleRecord* Record() { return reinterpret_cast<ModuleRecord*>(record.data()); }
  OutputChannelRecord* Output(int i) {
    return reinterpret_cast<OutputChannelRecord*>(outputs[static_cast<size_t>(i)].data());
  }
  ChannelRunRecord* Run(int i) {
    return reinterpret_cast<ChannelRunRecord*>(runs[static_cast<size_t>(i)].data());
  }
  DataBlock* Block(int i) {
    return reinterpret_cast<DataBlock*>(blocks[static_cast<size_t>(i)].data());
  }
  template <typename T>
  T Word(size_t offset) const {
    T v;
    std::memcpy(&v, settings.data() + offset, sizeof v);
    return v;
  }
  template <typename T>
  void SetWord(size_t offset, T v) {
    std::memcpy(settings.data() + offset, &v, sizeof v);
  }
};

struct HostLog {
  std::vector<InternalError> internalErrors;
  int stopRequests = 0;
  std::vector<int> defaultActions;
};

HostLog& Log();
// Module key -> fake module; key 0 is never used.
FakeModule& AddModule(int32_t key, int32_t inputs, int32_t outputs, uint16_t blockCapacity = 64);
void ClearModules();

class ModuleFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace fixture
