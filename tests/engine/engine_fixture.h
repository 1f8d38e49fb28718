// The engine's test bench: the host's function slots filled with recording
// fakes (memory accounting, experiment stops, the experiment clock), the
// simulated driver on a virtual clock, and every message box the engine
// shows recorded and answered as a user would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/host_api.h"
#include "platform/win32.h"
#include "sim/driver/sim_driver_control.h"

namespace engine_test {

struct ShownBox {
  std::string text;
  std::string caption;
  unsigned type;
  HWND owner;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Message boxes shown so far; onBox runs while a box is open, before it is
  // answered with OK.
  std::vector<ShownBox> Boxes() const;
  void OnBox(std::function<void(const ShownBox&)> handler);
  void ClearBoxes();

  // Host memory handed out and not yet returned; frees of unknown blocks.
  static int64_t OutstandingBlocks();
  static int UnknownFrees();
  static int AllocationCount();
  static int StopRequests();
  static void SetExperimentTimeS(double seconds);

  // Names a simulated unit attached and binds a module of kind to it.
  int32_t BindTo(const char* name, ModuleKind kind, int32_t key);
  // Configures with the given period; expects success.
  void Configure(float periodMs = 100.0f);
  // Waits (for at most a few seconds of real time) until the arming ends.
  static AcquisitionState WaitWhileArming();
  static std::vector<SimDrvCallRecord> Calls(const char* operation) {
    return SimDrvCalls(operation);
  }
};

// A string of a given length, for texts that must be cut.
std::string Repeated(char c, size_t n);

}  // namespace engine_test
