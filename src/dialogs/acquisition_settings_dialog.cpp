// The acquisition settings dialog: the scan rate in the user's unit, the
// block size, the accuracy options, and Verify, which commits and configures
// at once so the user sees the period the hardware will use.
#include "dialogs/acquisition_settings_dialog.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "dialogs/dialogs.h"
#include "engine/decimal_text.h"
#include "engine/engine.h"
#include "host/dll_variables.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "modules/modules.h"
#include "resources/resource_ids.h"

namespace {

// Runs the dialog on a working copy, AcquisitionDialogState, which opening fills from the stored
// acquisition parameters. The sample period is held in milliseconds whatever unit is shown; a
// typed rate is converted and clamped when the unit changes or on Verify or OK. Verify and OK both
// store the copy through Commit, but Verify also configures the acquisition and takes over the
// resulting period. The engine state text is refreshed from the dialog procedure itself, so it
// depends on messages arriving.
constexpr int kBlockSizeFieldId = IDC_BLOCK_SIZE_FIELD;
constexpr int kUnitBoxId = IDC_RATE_UNIT_BOX;
constexpr int kVerifyId = IDC_VERIFY_BUTTON;
constexpr int kRateFieldId = IDC_RATE_FIELD;
constexpr int kUseGlobalBlockSizeId = IDC_USE_GLOBAL_BLOCK_SIZE_CHECK;
constexpr int kContinuousCalibrationId = IDC_CONTINUOUS_CALIBRATION_CHECK;
constexpr int kOverrangeProtectionId = IDC_OVERRANGE_PROTECTION_CHECK;
constexpr int kCalibrationTimeId = IDC_CALIBRATION_TIME_TEXT;
constexpr int kStatusId = IDC_ACQUISITION_STATUS_TEXT;
constexpr int kHelpId = IDC_HELP_BUTTON;
constexpr DWORD kHelpContext = 1004;

constexpr double kMinimumPeriodMs = 9.0;
constexpr double kMaximumPeriodMs = 1500000.0;
constexpr double kSmallestEntry = 1e-10;
constexpr uint32_t kRateUnitCount = 4;
constexpr int kFieldTextSize = 24;  // fields are read with at most 23 characters
constexpr int kStatusTextSize = 23;
constexpr UINT kFirstStatusString = IDS_STATUS_BASE;
constexpr uint32_t kStatusRefreshIntervalMs = 200;
// A host data block counts its samples in 16 bits: no block can be larger.
constexpr long kLargestBlockSize = 65535;

// The copy is static and outlives the window, so OnInitDialog has to reload the settings at each
// opening. RateUnit must stay within 0..3, because it is also the position selected in the unit
// box.
struct AcquisitionDialogStateData {
  float SamplePeriodMs;
  uint32_t RateUnit;
  // When committed, 0 stands for the host's global block size. While the dialog is open it may
  // hold the actual number instead, with UseGlobalBlockSize keeping the distinction.
  int32_t BlockSizeSetting;
  int32_t OverrangeProtection;
  int32_t ContinuousCalibration;
  int32_t UseGlobalBlockSize;
  // Exactly what ShowRate last wrote into the rate field. RateFieldHoldsEntry compares against it,
  // so code that writes the field by another route would make its own text look like user input.
  char LastRateText[kFieldTextSize];
  int32_t StatusRefreshEnabled;
  uint32_t LastStatusRefreshTick;
};
AcquisitionDialogStateData AcquisitionDialogState{};

// Limits a period to 9 ms through 1500000 ms. A value that is not a number passes both comparisons
// unchanged, so it has to be replaced before this call, as TakeEntry does.
double ClampPeriod(double periodMs) {
  if (periodMs > kMaximumPeriodMs) periodMs = kMaximumPeriodMs;
  if (periodMs < kMinimumPeriodMs) periodMs = kMinimumPeriodMs;
  return periodMs;
}

void ClampWorkingPeriod() {
  AcquisitionDialogState.SamplePeriodMs =
      static_cast<float>(ClampPeriod(AcquisitionDialogState.SamplePeriodMs));
}

// Converts the period for display: unit 0 is scans per second, 2 is seconds, 3 is minutes, and the
// rest is milliseconds. The longest period, 1500000 ms, shows as 1500 in unit 2 and as 25 in unit
// 3; the shortest, 9 ms, is about 111.1111 in unit 0.
double ShownValue(double periodMs, uint32_t unit) {
  switch (unit) {
    case 0:
      return 1000.0 / periodMs;
    case 2:
      return periodMs * 0.001;
    case 3:
      return periodMs * 1.6666666666666667e-05;
    default:
      return periodMs;
  }
}

// Inverse of ShownValue; both switches must agree on the unit numbers. In unit 0 the value is a
// divisor, so it must not be zero, which TakeEntry ensures with its lower bound.
double PeriodForValue(double value, uint32_t unit) {
  switch (unit) {
    case 0:
      return 1000.0 / value;
    case 2:
      return value * 1000.0;
    case 3:
      return value * 60000.0;
    default:
      return value;
  }
}

// Formats straight into LastRateText, so the field and the remembered text stay equal and the new
// text doesn't count as an entry.
void ShowRate(HWND dialog) {
  AcquisitionDialogStateData& state = AcquisitionDialogState;
  FormatFourDecimals(ShownValue(state.SamplePeriodMs, state.RateUnit), state.LastRateText,
                     sizeof(state.LastRateText));
  SetDlgItemTextA(dialog, kRateFieldId, state.LastRateText);
}

// Only a text that differs from what the dialog wrote is an entry, so an
// untouched field never costs the period its precision.
bool RateFieldHoldsEntry(HWND dialog, char (&text)[kFieldTextSize]) {
  GetDlgItemTextA(dialog, kRateFieldId, text, kFieldTextSize);
  // Reading back unchanged text would lose digits: 312.6 ms in minutes is shown as 0.0052, which
  // converts to 312 ms.
  return std::strcmp(text, AcquisitionDialogState.LastRateText) != 0;
}

void TakeEntry(char (&text)[kFieldTextSize], uint32_t unit) {
  double value = ParseRateText(text);
  // The bound sends a zero entry to the end of the range that fits its unit. In unit 0 it gives
  // 1000 / 1e-10, clamped to 1500000 ms; in milliseconds it gives 1e-10, clamped to 9 ms.
  if (!(value >= kSmallestEntry)) value = kSmallestEntry;  // also not a number
  // Clamped before it becomes a float: any entry fits.
  AcquisitionDialogState.SamplePeriodMs =
      static_cast<float>(ClampPeriod(PeriodForValue(value, unit)));
}

std::optional<uint32_t> UnitBoxSelection(HWND dialog) {
  LRESULT selection = SendDlgItemMessageA(dialog, kUnitBoxId, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers a negative number when nothing is selected. Callers then keep the unit
  // they already have.
  if (selection < 0 || selection >= static_cast<LRESULT>(kRateUnitCount)) return std::nullopt;
  return static_cast<uint32_t>(selection);
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The format must consume exactly one long long. The parameter type widens narrower arguments such
// as the calibration time, so they match %lld.
void ShowNumber(HWND dialog, int id, const char* format, long long value) {
  char text[32];
  std::snprintf(text, sizeof(text), format, value);
  SetDlgItemTextA(dialog, id, text);
}

void ShowBlockSize(HWND dialog, long long blockSize) {
  ShowNumber(dialog, kBlockSizeFieldId, "%lld", blockSize);
}

void ShowStatus(HWND dialog) {
  char text[kStatusTextSize] = {};
  // The engine state's number is added to the first status string id, so the string resources must
  // follow the order of the states. A state without a string shows as blank.
  UINT id = kFirstStatusString + static_cast<UINT>(EngineState.load());
  if (LoadStringA(ExtensionInstance, id, text, kStatusTextSize) <= 0) text[0] = 0;
  SetDlgItemTextA(dialog, kStatusId, text);
}

void ShowCalibrationAndStatus(HWND dialog) {
  ShowNumber(dialog, kCalibrationTimeId, "%lld mSec", Acquisition.CalibrationTimeMs);
  ShowStatus(dialog);
}

// The block size typed into the field, read as atol reads it: an empty or
// unreadable field is 0, the host's global block size. A negative or absurd
// number is refused and the field shows the last valid one again, so the
// engine never sees it.
int32_t ReadBlockSizeField(HWND dialog) {
  AcquisitionDialogStateData& state = AcquisitionDialogState;
  char text[kFieldTextSize] = {};
  GetDlgItemTextA(dialog, kBlockSizeFieldId, text, kFieldTextSize);
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // No digits were converted, which is different from a typed number outside the range: this
  // selects the global size, while the range check below restores the previous one.
  if (end == text) return 0;
  if (errno == ERANGE || value < 0 || value > kLargestBlockSize) {
    ShowBlockSize(dialog, state.BlockSizeSetting);
    return state.BlockSizeSetting;
  }
  return static_cast<int32_t>(value);
}

void EnableSettings(HWND dialog) {
  bool editable = bExperimentIsRunning == 0;
  for (int id : {kRateFieldId, kUnitBoxId, kUseGlobalBlockSizeId, kContinuousCalibrationId,
                 kOverrangeProtectionId, kVerifyId}) {
    EnableWindow(GetDlgItem(dialog, id), editable);
  }
  // The block size field has a second condition: it stays locked while the global size is in use,
  // even when no experiment is running.
  EnableWindow(GetDlgItem(dialog, kBlockSizeFieldId),
               editable && AcquisitionDialogState.UseGlobalBlockSize == 0);
}

// The block size and the accuracy options as Verify and OK commit them.
void ReadBlockSizeAndAccuracy(HWND dialog) {
  AcquisitionDialogStateData& state = AcquisitionDialogState;
  state.UseGlobalBlockSize = IsChecked(dialog, kUseGlobalBlockSizeId) ? 1 : 0;
  // With the box checked, the field's text is ignored, since it only displays the global number; 0
  // is stored instead.
  state.BlockSizeSetting = state.UseGlobalBlockSize ? 0 : ReadBlockSizeField(dialog);
  state.OverrangeProtection = IsChecked(dialog, kOverrangeProtectionId) ? 1 : 0;
  state.ContinuousCalibration = IsChecked(dialog, kContinuousCalibrationId) ? 1 : 0;
}

void Commit() {
  const AcquisitionDialogStateData& state = AcquisitionDialogState;
  // The calibration time is passed back as it stands, because the dialog displays it but offers no
  // way to edit it.
  SetAcquisitionParameters(0, ModuleKind::Analog, 0, state.SamplePeriodMs,
                           Acquisition.CalibrationTimeMs, static_cast<int32_t>(state.RateUnit),
                           state.BlockSizeSetting, state.OverrangeProtection,
                           state.ContinuousCalibration);
}

BOOL OnInitDialog(HWND dialog) {
  AcquisitionDialogStateData& state = AcquisitionDialogState;
  // A trial that only brings the state, the achievable period and the
  // calibration time up to date; its outcome is shown, not reported.
  if (EngineState.load() == AcquisitionState::Idle && bExperimentIsRunning == 0) {
    ConfigureAcquisition(0, ModuleKind::Analog, 0, Acquisition.SamplePeriodMs, &ActualPeriodMs,
                         &ScanOffsetMs, 1);
  }
  int32_t calibrationTimeMs = 0;
  int32_t rateUnit = 0;
  GetAcquisitionParameters(0, ModuleKind::Analog, 0, &state.SamplePeriodMs, &calibrationTimeMs,
                           &rateUnit, &state.BlockSizeSetting, &state.OverrangeProtection,
                           &state.ContinuousCalibration);
  // A stored unit outside 0..3 falls back to 0, so the box selection and the conversions get a
  // valid number.
  state.RateUnit = rateUnit >= 0 && rateUnit < static_cast<int32_t>(kRateUnitCount)
                       ? static_cast<uint32_t>(rateUnit)
                       : 0;

  SendDlgItemMessageA(dialog, kUnitBoxId, CB_RESETCONTENT, 0, 0);
  // The names are added in unit order, since a list position is used directly as RateUnit.
  for (const char* name : RateUnitNames) {
    SendDlgItemMessageA(dialog, kUnitBoxId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  SendDlgItemMessageA(dialog, kUnitBoxId, CB_SETCURSEL, state.RateUnit, 0);
  ClampWorkingPeriod();
  ShowRate(dialog);

  // A stored 0 is split into a checked box and the actual global number, so the field shows a
  // usable size rather than 0.
  if (state.BlockSizeSetting == 0) {
    state.UseGlobalBlockSize = 1;
    state.BlockSizeSetting = static_cast<int32_t>(uiGlobalBlockSize);
  } else {
    state.UseGlobalBlockSize = 0;
  }
  CheckDlgButton(dialog, kUseGlobalBlockSizeId,
                 state.UseGlobalBlockSize ? BST_CHECKED : BST_UNCHECKED);
  ShowBlockSize(dialog, state.BlockSizeSetting);
  CheckDlgButton(dialog, kOverrangeProtectionId,
                 state.OverrangeProtection ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kContinuousCalibrationId,
                 state.ContinuousCalibration ? BST_CHECKED : BST_UNCHECKED);
  ShowCalibrationAndStatus(dialog);
  EnableSettings(dialog);
  // Enabled last, so messages that the controls send while being filled don't trigger a refresh.
  state.StatusRefreshEnabled = 1;
  return FALSE;
}

void OnUnitBox(HWND dialog) {
  AcquisitionDialogStateData& state = AcquisitionDialogState;
  auto unit = UnitBoxSelection(dialog);
  if (!unit) {
    // Text typed into the box names no unit: it keeps the unit it had.
    SendDlgItemMessageA(dialog, kUnitBoxId, CB_SETCURSEL, state.RateUnit, 0);
    return;
  }
  char text[kFieldTextSize] = {};
  // The typed number still belongs to the old unit, so it is converted before RateUnit changes.
  // Typing 100 in unit 0 and then choosing milliseconds gives a period of 10 ms, and the field
  // shows 10.
  if (RateFieldHoldsEntry(dialog, text)) TakeEntry(text, state.RateUnit);
  ClampWorkingPeriod();
  state.RateUnit = *unit;
  ShowRate(dialog);
}

void OnUseGlobalBlockSize(HWND dialog) {
  AcquisitionDialogStateData& state = AcquisitionDialogState;
  state.UseGlobalBlockSize = IsChecked(dialog, kUseGlobalBlockSizeId) ? 1 : 0;
  // Clearing the box brings back the size held in the working copy, not text that was in the field
  // before.
  ShowBlockSize(dialog, state.UseGlobalBlockSize ? static_cast<long long>(uiGlobalBlockSize)
                                                 : state.BlockSizeSetting);
  EnableSettings(dialog);
}

void OnVerify(HWND dialog) {
  AcquisitionDialogStateData& state = AcquisitionDialogState;
  char text[kFieldTextSize] = {};
  if (RateFieldHoldsEntry(dialog, text)) {
    // The unit is taken first here, so the typed number is read in the unit the box currently
    // shows.
    if (auto unit = UnitBoxSelection(dialog)) state.RateUnit = *unit;
    TakeEntry(text, state.RateUnit);
  }
  ClampWorkingPeriod();
  ReadBlockSizeAndAccuracy(dialog);
  // Verify commits the host's global block size as a number.
  if (state.BlockSizeSetting == 0) state.BlockSizeSetting = static_cast<int32_t>(uiGlobalBlockSize);
  Commit();

  int code = ConfigureAcquisition(0, ModuleKind::Analog, 0, state.SamplePeriodMs, &ActualPeriodMs,
                                  &ScanOffsetMs, 1);
  // A failure is reported, but the dialog stays open and the fields below are still refreshed.
  if (code != 0) ReportAcquisitionError(0, ModuleKind::Analog, 0, ReportModeFor(code), code);
  ActualPeriodMs = static_cast<float>(ClampPeriod(ActualPeriodMs));
  // The working copy takes over the period from the configuration, so a later OK without a new
  // entry commits that period rather than the one requested.
  state.SamplePeriodMs = ActualPeriodMs;
  ShowRate(dialog);
  ShowCalibrationAndStatus(dialog);
}

void OnOk(HWND dialog) {
  AcquisitionDialogStateData& state = AcquisitionDialogState;
  // During an experiment OK only closes the dialog; nothing is read from the controls or
  // committed.
  if (bExperimentIsRunning == 0) {
    char text[kFieldTextSize] = {};
    if (RateFieldHoldsEntry(dialog, text)) TakeEntry(text, state.RateUnit);
    ClampWorkingPeriod();
    if (auto unit = UnitBoxSelection(dialog)) state.RateUnit = *unit;
    ReadBlockSizeAndAccuracy(dialog);
    Commit();
  }
  state.StatusRefreshEnabled = 0;
  EndDialog(dialog, 1);
}

BOOL OnCommand(HWND dialog, WPARAM wParam) {
  // Only the control id is examined, not the notification code, so OnUnitBox runs for every
  // notification of the unit box. A repeat with the same selection leaves the unit as it is.
  switch (LOWORD(wParam)) {
    case IDOK:
      OnOk(dialog);
      return TRUE;
    case IDCANCEL:
      // Cancel drops the uncommitted working copy, but settings that Verify has already committed
      // stay in force.
      AcquisitionDialogState.StatusRefreshEnabled = 0;
      EndDialog(dialog, 0);
      return TRUE;
    case kHelpId:
      WinHelpA(HostWindow, kHelpFile, HELP_CONTEXT, kHelpContext);
      return TRUE;
    case kUnitBoxId:
      OnUnitBox(dialog);
      return TRUE;
    case kVerifyId:
      OnVerify(dialog);
      return TRUE;
    case kUseGlobalBlockSizeId:
      OnUseGlobalBlockSize(dialog);
      return TRUE;
    case kBlockSizeFieldId:
    case kRateFieldId:
    case kContinuousCalibrationId:
    case kOverrangeProtectionId:
      return TRUE;  // read by Verify and OK only
    default:
      return FALSE;
  }
}

// No timer: the status follows the engine as messages reach the dialog, at
// most once per interval.
void RefreshStatus(HWND dialog) {
  AcquisitionDialogStateData& state = AcquisitionDialogState;
  if (state.StatusRefreshEnabled != 1) return;
  uint32_t now = static_cast<uint32_t>(GetTickCount());
  if (now > state.LastStatusRefreshTick + kStatusRefreshIntervalMs) {
    // The tick is stored before the text is set, so messages caused by the update itself fall
    // within the interval and don't start another one.
    state.LastStatusRefreshTick = now;
    ShowStatus(dialog);
  }
}

}  // namespace

// The text is modified, so it must be a writable, terminated buffer. With ';' as the host's
// separator, "2;5" becomes "2.5".
double ParseRateText(char* text) {
  char separator = static_cast<char>(Host.variables[kVar_DezTrenn]);
  for (char* c = text; *c != 0; ++c) {
    if (*c == ',') *c = '.';
    // A '.' needs no replacement, ',' is handled above, and 0 means that no separator is set.
    if (separator != '.' && separator != ',' && separator != 0 && *c == separator) *c = '.';
  }
  return ParseDecimalText(text);
}

INT_PTR CALLBACK AcquisitionSettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  RefreshStatus(dialog);
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog);
    case WM_COMMAND:
      return OnCommand(dialog, wParam);
    case WM_DESTROY:
      // Also stops the refresh when the window goes away by a route other than OK or Cancel.
      AcquisitionDialogState.StatusRefreshEnabled = 0;
      return FALSE;
    default:
      return FALSE;
  }
}
