// The driver's 22 operations as exported entries, each handing its
// arguments to the including library's RouteCall:
//
//   template <typename Fn, typename Call>
//   int RouteCall(OperationIndex index, std::initializer_list<ArgSlot> args, Call call);
//
// where call(f) runs the operation through a function f of type Fn. The
// tracing library forwards to the real driver, the simulated driver to its
// units, a recording or a replay. Included once, after RouteCall.
#pragma once

extern "C" {

int VRNX_STDCALL DrvPreOpen(int zero) {
  return RouteCall<decltype(DriverApi::PreOpen)>(kPreOpen, {IntArg(zero)},
                                                 [&](auto f) { return f(zero); });
}

int VRNX_STDCALL DrvOpen(const char* name) {
  return RouteCall<decltype(DriverApi::Open)>(kOpen, {PointerArg(name)},
                                              [&](auto f) { return f(name); });
}

int VRNX_STDCALL DrvClose(int handle) {
  return RouteCall<decltype(DriverApi::Close)>(kClose, {IntArg(handle)},
                                               [&](auto f) { return f(handle); });
}

int VRNX_STDCALL DrvGetDeviceCount(int* count) {
  return RouteCall<decltype(DriverApi::GetDeviceCount)>(kGetDeviceCount, {PointerArg(count)},
                                                        [&](auto f) { return f(count); });
}

int VRNX_STDCALL DrvGetDeviceList(char* names, int* count) {
  return RouteCall<decltype(DriverApi::GetDeviceList)>(kGetDeviceList,
                                                       {PointerArg(names), PointerArg(count)},
                                                       [&](auto f) { return f(names, count); });
}

int VRNX_STDCALL DrvAddDevice(const char* deviceName) {
  return RouteCall<decltype(DriverApi::AddDevice)>(kAddDevice, {PointerArg(deviceName)},
                                                   [&](auto f) { return f(deviceName); });
}

int VRNX_STDCALL DrvSetAcquisitionMode(int handle, int mode, int subMode) {
  return RouteCall<decltype(DriverApi::SetAcquisitionMode)>(
      kSetAcquisitionMode, {IntArg(handle), IntArg(mode), IntArg(subMode)},
      [&](auto f) { return f(handle, mode, subMode); });
}

int VRNX_STDCALL DrvSetOption(int handle, int target, int scope, int option, float value) {
  return RouteCall<decltype(DriverApi::SetOption)>(
      kSetOption, {IntArg(handle), IntArg(target), IntArg(scope), IntArg(option), FloatArg(value)},
      [&](auto f) { return f(handle, target, scope, option, value); });
}

int VRNX_STDCALL DrvSetScanList(int handle, const int32_t* entries, const int32_t* gains,
                                const int32_t* flags, int count) {
  return RouteCall<decltype(DriverApi::SetScanList)>(
      kSetScanList,
      {IntArg(handle), PointerArg(entries), PointerArg(gains), PointerArg(flags), IntArg(count)},
      [&](auto f) { return f(handle, entries, gains, flags, count); });
}

int VRNX_STDCALL DrvSetStartCondition(int handle, int* c1, int* c2, int* c3, int* c4, int* c5,
                                      int* c6, int* c7, int mode, const char* slope) {
  return RouteCall<decltype(DriverApi::SetStartCondition)>(
      kSetStartCondition,
      {IntArg(handle), PointerArg(c1), PointerArg(c2), PointerArg(c3), PointerArg(c4),
       PointerArg(c5), PointerArg(c6), PointerArg(c7), IntArg(mode), PointerArg(slope)},
      [&](auto f) { return f(handle, c1, c2, c3, c4, c5, c6, c7, mode, slope); });
}

int VRNX_STDCALL DrvSetRunMode(int handle, int mode, int a, int b) {
  return RouteCall<decltype(DriverApi::SetRunMode)>(
      kSetRunMode, {IntArg(handle), IntArg(mode), IntArg(a), IntArg(b)},
      [&](auto f) { return f(handle, mode, a, b); });
}

int VRNX_STDCALL DrvSetScanPeriod(int handle, int a, int b, float period, float* achieved) {
  return RouteCall<decltype(DriverApi::SetScanPeriod)>(
      kSetScanPeriod,
      {IntArg(handle), IntArg(a), IntArg(b), FloatArg(period), PointerArg(achieved)},
      [&](auto f) { return f(handle, a, b, period, achieved); });
}

int VRNX_STDCALL DrvQuery(int handle, int what, int item, int* value) {
  return RouteCall<decltype(DriverApi::Query)>(
      kQuery, {IntArg(handle), IntArg(what), IntArg(item), PointerArg(value)},
      [&](auto f) { return f(handle, what, item, value); });
}

int VRNX_STDCALL DrvSetupTransfer(int handle, int a, int scans, int flags) {
  return RouteCall<decltype(DriverApi::SetupTransfer)>(
      kSetupTransfer, {IntArg(handle), IntArg(a), IntArg(scans), IntArg(flags)},
      [&](auto f) { return f(handle, a, scans, flags); });
}

int VRNX_STDCALL DrvStartTransfer(int handle) {
  return RouteCall<decltype(DriverApi::StartTransfer)>(kStartTransfer, {IntArg(handle)},
                                                       [&](auto f) { return f(handle); });
}

int VRNX_STDCALL DrvArm(int handle) {
  return RouteCall<decltype(DriverApi::Arm)>(kArm, {IntArg(handle)},
                                             [&](auto f) { return f(handle); });
}

int VRNX_STDCALL DrvGetTransferStatus(int handle, int* status, int* available) {
  return RouteCall<decltype(DriverApi::GetTransferStatus)>(
      kGetTransferStatus, {IntArg(handle), PointerArg(status), PointerArg(available)},
      [&](auto f) { return f(handle, status, available); });
}

int VRNX_STDCALL DrvReadScans(int handle, float* buffer, int scans, int bytesPerValue, int* read) {
  return RouteCall<decltype(DriverApi::ReadScans)>(
      kReadScans,
      {IntArg(handle), PointerArg(buffer), IntArg(scans), IntArg(bytesPerValue), PointerArg(read)},
      [&](auto f) { return f(handle, buffer, scans, bytesPerValue, read); });
}

int VRNX_STDCALL DrvDisarm(int handle) {
  return RouteCall<decltype(DriverApi::Disarm)>(kDisarm, {IntArg(handle)},
                                                [&](auto f) { return f(handle); });
}

int VRNX_STDCALL DrvStopTransfer(int handle) {
  return RouteCall<decltype(DriverApi::StopTransfer)>(kStopTransfer, {IntArg(handle)},
                                                      [&](auto f) { return f(handle); });
}

int VRNX_STDCALL DrvWriteDigital(int handle, int what, int port, int unitOrdinal, int zero,
                                 int bits, int mask) {
  return RouteCall<decltype(DriverApi::WriteDigital)>(
      kWriteDigital,
      {IntArg(handle), IntArg(what), IntArg(port), IntArg(unitOrdinal), IntArg(zero), IntArg(bits),
       IntArg(mask)},
      [&](auto f) { return f(handle, what, port, unitOrdinal, zero, bits, mask); });
}

int VRNX_STDCALL DrvGetErrorText(int code, char* text) {
  return RouteCall<decltype(DriverApi::GetErrorText)>(
      kGetErrorText, {IntArg(code), PointerArg(text)}, [&](auto f) { return f(code, text); });
}

}  // extern "C"
