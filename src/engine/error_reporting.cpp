// Every device and acquisition error reaches the user here: a message id of
// the string table or a driver code becomes the text of one modal box, and
// the acquisition and the host's experiment are stopped where it must be.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/driver_api.h"
#include "engine/decimal_text.h"
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "platform/win32.h"

namespace {

constexpr int kTextSize = 256;
constexpr char kTitle[] = "Vornex Error";
constexpr char kErrorPrefix[] = "Error :\r\n";

// Rate shown in a unit, from the period in milliseconds.
constexpr double kRateFactor[4] = {1000.0, 1.0, 0.001, 0.0000166666666666667};

// Formats into one 256-byte working text; what does not fit is cut.
void FormatCut(char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, kTextSize, format, args);
  va_end(args);
}

void ShowMessage(const char* message) {
  MessageBoxA(HostWindow, message, kTitle, MB_ICONERROR | MB_OK);
}

void LoadMessage(int32_t id, char* text) {
  text[0] = '\0';
  LoadStringA(ExtensionInstance, static_cast<UINT>(id), text, kTextSize);
  text[kTextSize - 1] = '\0';
}

void FormatNewRate(char* rate) {
  const float periodMs = Acquisition.SamplePeriodMs;
  if (!(periodMs > 1.0f)) {
    FormatCut(rate, "\r\n");
    return;
  }
  // The dialogs offer the four units only; anything else is shown in Hz.
  const int32_t unit =
      Acquisition.RateUnit >= 0 && Acquisition.RateUnit < 4 ? Acquisition.RateUnit : 0;
  const double value = unit == 0 ? kRateFactor[0] / periodMs : periodMs * kRateFactor[unit];
  char number[64];
  FormatFourDecimals(value, number, sizeof(number));
  FormatCut(rate, "%s %s", number, RateUnitNames[unit]);
}

}  // namespace

void ReportPendingError() {
  const int32_t code = PendingError.load(std::memory_order_relaxed);
  if (code == kMsgVornexNotFound && CurrentState() == AcquisitionState::Failed) {
    NameUnitGoneFromRun();
  }
  ReportAcquisitionError(0, ModuleKind::Analog, 0, ReportModeFor(code), code);
}

int ReportAcquisitionError(int32_t, ModuleKind, int32_t, int32_t mode, int32_t code) {
  char message[kTextSize];
  if (mode == kReportDriverCode) {
    char text[kDrvErrorTextSize] = {};
    Driver.GetErrorText(code, text);
    text[kDrvErrorTextSize - 1] = '\0';
    // A long driver text is cut at the end of the message.
    FormatCut(message, "Hardware Error : 0x%x\n'%s'", static_cast<unsigned>(code), text);
    StopAndReturnToIdle();
    HostStopExperiment();
    ShowMessage(message);
    return 1;
  }

  char loaded[kTextSize];
  LoadMessage(code, loaded);
  switch (code) {
    case kMsgVornexNotFound:
      FormatCut(message, "%s%s\r\n%.63s", kErrorPrefix, loaded, CurrentDeviceName);
      // An arming acquisition is left to its thread.
      ReturnToIdle();
      ShowMessage(message);
      return 1;
    case kMsgSampleRateChanged: {
      char rate[kTextSize];
      FormatNewRate(rate);
      FormatCut(message, "Warning :\r\n%s\r\nNew rate : %s", loaded, rate);
      ShowMessage(message);
      return 1;
    }
    case kMsgInvalidDeviceName:
      // A name typed into a device dialog, which stays open for another:
      // nothing about the acquisition or the experiment is wrong. (Stopping
      // here, from a replacement chosen while the units arm, would repeat
      // 2110 until the calibration ends.)
      FormatCut(message, "%s%s", kErrorPrefix, loaded);
      ShowMessage(message);
      return 1;
    case kMsgStopDuringCalibration:
      // StopAcquisition is waiting for the arming thread; the state stays.
      FormatCut(message, "%s%s", kErrorPrefix, loaded);
      HostStopExperiment();
      ShowMessage(message);
      return 1;
    default:
      FormatCut(message, "%s%s", kErrorPrefix, loaded);
      StopAndReturnToIdle();
      HostStopExperiment();
      ShowMessage(message);
      return 1;
  }
}
