// Starting an extension that is linked into the test program, as if the host
// had loaded it: the attach notice with the program's instance, then
// SetupDlabDLL with the host window. Include only where the extension is
// linked (vrnx_ex_core).
#pragma once

#include "extension/exports.h"
#include "sim_host.h"

namespace simhost {

inline int StartLinkedExtension() {
  DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr);
  return StartLinkedExtension(&SetupDlabDLL, &FinishDlabDLL);
}

}  // namespace simhost
