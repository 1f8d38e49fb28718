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
    if (sub != nullptr) {
      std::printf("%*s%d: \"%s\"\n", 2 * depth, "", i, text);
      if (depth == 0 && std::string(text) == "&Vornex") PrintMenu(sub, depth + 1);
    } else if (text[0] == '\0') {
      std::printf("%*s%d: separator\n", 2 * depth, "", i);
    } else {
      std::printf("%*s%d: %u \"%s\"\n", 2 * depth, "", i, id, text);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : simhost::ExtensionNextToProgram();
  SimDrvAddUnit("VRNX000001", 1);
  if (!simhost::Create()) {
    std::fprintf(stderr, "vrnx-host: cannot create the host window\n");
    return 1;
  }
  const int started = simhost::LoadExtension(file);
  std::printf("Extension: %s\n", file.c_str());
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
  for (const SimDrvCallRecord& call : SimDrvCalls()) std::printf(" %s", call.operation.c_str());
  std::printf("\n");

  const int finished = simhost::UnloadExtension();
  std::printf("FinishDlabDLL: %d\n", finished);
  const simhost::Accounting& a = simhost::Memory();
  std::printf("Host memory outstanding: %zu blocks, %zu fonts\n", a.outstandingBlocks,
              a.outstandingFonts);
  for (const std::string& v : r.violations) std::printf("Violation: %s\n", v.c_str());
  const bool clean = started == 1 && finished == 1 && a.outstandingBlocks == 0 &&
                     a.outstandingFonts == 0 && r.violations.empty();
  simhost::Destroy();
  return clean ? 0 : 1;
}
