/*
 * Defines two driver calls under the driver's own symbol names and chooses on each call between a
 * canned answer and the next definition in the process, following the flag and count that the two
 * switch functions set.
 */
#include "instant_driver.h"

#include <dlfcn.h>

#include "driver/driver_api.h"

namespace {

bool g_instant = false;
int g_available = 0;

template <typename Fn>
Fn SimulatedDriver(const char* name) {
  // RTLD_NEXT searches only the objects after this one; a default lookup could return the
  // definition below, which would then call itself without end.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace bench {

void AnswerTransfersAtOnce(int available) {
  g_available = available;
  g_instant = true;
}

void AnswerTransfersFromDriver() { g_instant = false; }

}  // namespace bench

extern "C" int VRNX_STDCALL DrvGetTransferStatus(int handle, int* status, int* available) {
  if (!g_instant) {
    // Resolved on the first forwarded call and kept for later ones.
    static const auto next =
        SimulatedDriver<decltype(&DrvGetTransferStatus)>("DrvGetTransferStatus");
    return next(handle, status, available);
  }
  *status = 0;
  *available = g_available;
  return 0;
}

extern "C" int VRNX_STDCALL DrvReadScans(int handle, float* buffer, int scans, int bytesPerValue,
                                         int* read) {
  if (!g_instant) {
    static const auto next = SimulatedDriver<decltype(&DrvReadScans)>("DrvReadScans");
    return next(handle, buffer, scans, bytesPerValue, read);
  }
  *read = scans;
  return 0;
}
