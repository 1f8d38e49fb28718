// vrnx-host: loads the extension next to it as the host application does,
// starts it, tells what it registered, and unloads it.
#include <cstdio>
#include <string>

#include "sim/driver/sim_driver_control.h"
#include "sim_host.h"

namespace {

void PrintMenu(HMENU menu, int depth) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[128] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
    HMENU sub = GetSubMenu(menu, i);
    const UINT id = GetMenuItemID(menu, i);
    // The submenu is tested first because GetMenuItemID gives no usable id for an item that opens
    // one. An item with neither submenu nor text is shown as a separator.
    if (sub != nullptr) {
      std::printf("%*s%d: \"%s\"\n", 2 * depth, "", i, text);
      // Only this one menu is opened, and only from the top level, so menus nested inside it are
      // listed by name without their items.
      if (depth == 0 && std::string(text) == "&Vornex") PrintMenu(sub, depth + 1);
    } else if (text[0] == '\0') {
      std::printf("%*s%d: separator\n", 2 * depth, "", i);
    } else {
      std::printf("%*s%d: %u \"%s\"\n", 2 * depth, "", i, id, text);
    }
  }
}

// --run WORKSHEET: a short experiment of the worksheet's modules on one unit,
// with a read the driver refuses (the extension fetches the block again),
// paced as vrnx-sim paces its runs; prints every sample delivered as
// "sample MODULE OUTPUT TIME VALUE". For recording a trace under Windows.
int RunWorksheet(const std::string& worksheet) {
  const char* unit = "VRNX000001";
  SimDrvUseVirtualClock(1);
  SimDrvAddUnit(unit, 1);
  SimDrvSetCalibrationTime(unit, 100, 0);
  for (int row = 1; row <= 4; ++row) {
    // The values grow with the row, so the rows can be told apart: row 1 gets 0.1 and 1.0, row 3
    // gets 0.3 and 3.0. Both calls below give a row the same signal.
    const SimDrvSignal sine{SIMDRV_SINE, 2.0, 0.1 * row, 1.0 * row, 0.0, 1};
    SimDrvSetAnalogSignal(unit, row, 0, &sine);
    SimDrvSetAnalogSignal(unit, row, 1, &sine);
  }
  for (int line = 1; line <= 4; ++line) {
    const SimDrvLinePattern square{SIMDRV_LINE_SQUARE, 0, 200.0 * line};
    SimDrvSetLinePattern(unit, line, &square);
  }
  const SimDrvCounterInput pulses{100.0, 0.5, 0.0};
  SimDrvSetCounterInput(unit, 1, &pulses);
  SimDrvSetCounterInput(unit, 2, &pulses);
  if (!simhost::Create() || simhost::LoadExtension(simhost::ExtensionNextToProgram()) != 1) {
    std::fprintf(stderr, "vrnx-host: the extension did not start\n");
    return 1;
  }
  const std::string refused = simhost::LoadWorksheet(worksheet);
  if (!refused.empty()) {
    std::fprintf(stderr, "vrnx-host: %s: %s\n", worksheet.c_str(), refused.c_str());
    return 1;
  }
  SimDrvSetFault("DrvReadScans", 3, 31, 0);
  const std::vector<int> modules = simhost::ModuleNumbers();
  for (int n : modules) {
    // Every output gets message 201 before any module gets 106, the same order RunExperiment
    // keeps.
    for (int k = 0; k < ModuleOutputCount(simhost::Module(n)); ++k) {
      simhost::SendModuleMessage(n, 201, k);
    }
  }
  double stepMs = 0.0;
  for (int n : modules) {
    if (ModuleOutputCount(simhost::Module(n)) > 0 && stepMs == 0.0) {
      const OutputChannelRecord* o = simhost::OutputChannel(n, 0);
      // One step is the time one block of the first module with outputs covers, taken from its
      // output 0: a distance of 0.001 s and 100 samples give 100 ms.
      stepMs = OutputSampleDistance(o) * 1000.0 * OutputBlockSize(o);
    }
  }
  for (int n : modules) simhost::SendModuleMessage(n, 106);
  // The units calibrate on the virtual clock: it moves to the end of the
  // calibration once they wait, and the arming thread reads the experiment
  // time before it moves again.
  if (SimDrvWaitForArming(5000) == 1) SimDrvAdvanceClockToMs(SimDrvCalibrationEndMs());
  // Asks again at most 500 times with 10 ms between, about 5 s in all, and then goes on even if a
  // unit is still arming.
  for (int i = 0; i < 500 && SimDrvWaitForArming(0) == 1; ++i) Sleep(10);
  Sleep(200);
  // Stop requests are compared with the count at this point, so earlier ones do not end the loop.
  // The test comes once per round: after a request the remaining modules still get their callback.
  const int stopsBefore = simhost::Record().stopRequests;
  while (simhost::ExperimentTime() < 2.0 && simhost::Record().stopRequests == stopsBefore) {
    for (int n : modules) {
      for (const simhost::RegisteredClass& c : simhost::Record().classes) {
        // The callback is found through the class name, since the module's class index is not part
        // of what ModuleClass returns. Refused classes are passed over.
        if (c.accepted && c.className == simhost::ModuleClass(n) && c.descriptor.ProcessCallback) {
          c.descriptor.ProcessCallback(simhost::Module(n));
        }
      }
    }
    // The virtual clock moves only after every module has had its turn, so each round covers one
    // step.
    SimDrvAdvanceClock(stepMs);
  }
  for (int n : modules) simhost::SendModuleMessage(n, 107);
  // The samples are printed before the modules are deleted, because the delivered blocks belong to
  // the module's slots and go with it.
  for (int n : modules) {
    for (int k = 0; k < ModuleOutputCount(simhost::Module(n)); ++k) {
      for (const simhost::DeliveredBlock& b : simhost::Delivered(n, k)) {
        for (size_t i = 0; i < b.samples.size(); ++i) {
          // Each sample gets its own time from the start of its block: with a start of 0.5 and a
          // distance of 0.001, sample 20 is at 0.52.
          std::printf("sample %d %d %.6f %.7g\n", n, k,
                      b.startTime + static_cast<double>(i) * b.sampleDistance, b.samples[i]);
        }
      }
    }
  }
  // The modules go before the extension that answers their messages.
  for (int n : modules) simhost::DeleteModule(n);
  const int finished = simhost::UnloadExtension();
  // Judged after the unload, when blocks the extension still holds count as left over, and before
  // Destroy, while the host's records are still there to read.
  const bool clean = finished == 1 && simhost::Memory().outstandingBlocks == 0 &&
                     simhost::Record().violations.empty();
  for (const std::string& v : simhost::Record().violations)
    std::printf("Violation: %s\n", v.c_str());
  simhost::Destroy();
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Only exactly two arguments with --run first select the worksheet run. In every other case the
  // first argument, if there is one, is taken as the extension file.
  if (argc == 3 && std::string(argv[1]) == "--run") return RunWorksheet(argv[2]);
  const std::string file = argc > 1 ? argv[1] : simhost::ExtensionNextToProgram();
  SimDrvAddUnit("VRNX000001", 1);
  if (!simhost::Create()) {
    std::fprintf(stderr, "vrnx-host: cannot create the host window\n");
    return 1;
  }
  const int started = simhost::LoadExtension(file);
  std::printf("Extension: %s\n", file.c_str());
  // A negative answer means that the file could not be loaded. Other answers than 1 go on, so that
  // what was registered is still printed, but the program then ends with 1.
  if (started < 0) {
    std::fprintf(stderr, "vrnx-host: cannot load %s\n", file.c_str());
    simhost::Destroy();
    return 1;
  }
  std::printf("SetupDlabDLL: %d\n", started);

  const simhost::Recording& r = simhost::Record();
  std::printf("Host variables declared:\n");
  for (const auto& v : r.dllVariables) {
    std::printf("  %-30s %d bytes%s\n", v.name.c_str(), v.size, v.accepted ? "" : " (refused)");
  }
  std::printf("Module classes:\n");
  for (const auto& c : r.classes) {
    const ModuleClassDescriptor& d = c.descriptor;
    std::printf("  %-8s id %d, settings %d bytes, \"%s\", \"%s\", help %s #%d\n",
                c.className.c_str(), d.ClassId, d.InstanceSize, c.shortName.data(),
                c.longName.data(), c.helpFile.c_str(), d.HelpContext);
  }
  std::printf("Menu commands registered:");
  for (const auto& [command, routine] : r.menuEntries) std::printf(" %d", command);
  std::printf("\nMain menu:\n");
  PrintMenu(simhost::MainMenu(), 0);
  std::printf("Driver calls at start-up:");
  // Printed before the unload, so the calls made while the extension finishes are not among them.
  for (const SimDrvCallRecord& call : SimDrvCalls()) std::printf(" %s", call.operation.c_str());
  std::printf("\n");

  const int finished = simhost::UnloadExtension();
  std::printf("FinishDlabDLL: %d\n", finished);
  const simhost::Accounting& a = simhost::Memory();
  std::printf("Host memory outstanding: %zu blocks, %zu fonts\n", a.outstandingBlocks,
              a.outstandingFonts);
  for (const std::string& v : r.violations) std::printf("Violation: %s\n", v.c_str());
  // Stricter than the worksheet run: the start must also have answered 1 and no font may be
  // outstanding.
  const bool clean = started == 1 && finished == 1 && a.outstandingBlocks == 0 &&
                     a.outstandingFonts == 0 && r.violations.empty();
  simhost::Destroy();
  return clean ? 0 : 1;
}
