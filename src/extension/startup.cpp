// Start-up and shut-down: the host name binding, the declared variables,
// the device menu, the module classes and the channel-bar window classes.
#include <cstdint>

#include "dialogs/dialogs.h"
#include "engine/engine.h"
#include "extension/exports.h"
#include "host/dll_variables.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "modules/modules.h"
#include "resources/resource_ids.h"

HINSTANCE ExtensionInstance = nullptr;
HostApi Host{};
HWND HostWindow = nullptr;

namespace {

constexpr char kChannelButtonClassName[] = "ZOD:CONTROLKANAL";
constexpr char kLessMoreClassName[] = "ZOD:CONTROLLESSMORE";

// The seven flag and format values a host may answer with 0.
constexpr int kMayBeZero[] = {
    kVar_bDateDayLeadingZero,
    kVar_bDateMonthLeadingZero,
    kVar_bDateYearLong,
    kVar_wDateFormat,
    kVar_bTime24h,
    kVar_bTimeLeadingZero,
    kVar_bDecLeadingZero,
};

bool MayBeZero(int slot) {
  for (int s : kMayBeZero) {
    if (s == slot) return true;
  }
  return false;
}

struct DllVariable {
  const char* name;
  void* address;
  int32_t size;
};

// Declared in this order; the host keeps each value current at its address.
const DllVariable kDllVariables[] = {
    {"fGlobalMilliSecondsPerSample", &fGlobalMilliSecondsPerSample,
     sizeof(fGlobalMilliSecondsPerSample)},
    {"uiGlobalBlockSize", &uiGlobalBlockSize, sizeof(uiGlobalBlockSize)},
    {"bAnimation", &bAnimation, sizeof(bAnimation)},
    {"bExperimentIsRunning", &bExperimentIsRunning, sizeof(bExperimentIsRunning)},
    {"bExperimentIsPaused", &bExperimentIsPaused, sizeof(bExperimentIsPaused)},
    {"dwExperimentStartTimeTicks", &dwExperimentStartTimeTicks, sizeof(dwExperimentStartTimeTicks)},
    {"BBoxModul", &BBoxModul, sizeof(BBoxModul)},
};

bool BindHostNames() {
  for (int i = 0; i < kHostVariableCount; ++i) {
    const LRESULT value = SendMessageA(HostWindow, kHostLookupVariable, 0,
                                       reinterpret_cast<LPARAM>(kHostVariableNames[i]));
    Host.variables[i] = static_cast<intptr_t>(value);
    if (value == 0 && !MayBeZero(i)) return false;
  }
  for (int i = 0; i < kHostFunctionCount; ++i) {
    const LRESULT address = SendMessageA(HostWindow, kHostLookupFunction, 0,
                                         reinterpret_cast<LPARAM>(kHostFunctionNames[i]));
    Host.functions[i] = reinterpret_cast<void*>(address);
    if (address == 0) return false;
  }
  return true;
}

bool DeclareDllVariables() {
  const auto define = HostFunction<HostDefineDllVariableFn>(kFn_DefineDllVariable);
  for (const DllVariable& v : kDllVariables) {
    if (define(v.name, v.address, v.size) == 0) return false;
  }
  return true;
}

void RegisterChannelBarClass(const char* name, UINT style, WNDPROC procedure) {
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = procedure;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 2;  // the control's 16-bit state word
  wc.hInstance = ExtensionInstance;
  wc.hIcon = nullptr;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ExtensionInstance = instance;
  return TRUE;
}

int WINAPI SetupDlabDLL(HWND hostWindow) {
  HostWindow = hostWindow;
  // A host that starts the extension again must not see the last host's
  // functions in the slots this start-up does not reach.
  Host = HostApi{};
  if (!BindHostNames()) return 0;
  if (HostFunction<HostDefineDllModuleFn>(kFn_DefineDllModule)() == 0) return 0;
  if (!DeclareDllVariables()) return 0;
  InitializeExtension();
  RegisterChannelBarClass(kChannelButtonClassName, CS_DBLCLKS, ChannelButtonWndProc);
  RegisterChannelBarClass(kLessMoreClassName, 0, LessMoreWndProc);
  return 1;
}

int InitializeExtension() {
  InsertDeviceMenu();
  SetModuleRunDefaults();
  RegisterAnalogInputClass();
  RegisterFrequencyInputClass();
  RegisterDigitalInputClass();
  RegisterDigitalOutputClass();
  EnumerateDevices(0, ModuleKind::Analog, 0, nullptr, nullptr, nullptr, 0);
  return 1;
}

void InsertDeviceMenu() {
  HMENU menu = LoadMenuA(ExtensionInstance, resources::kDeviceMenu);
  HMENU popup = menu != nullptr ? GetSubMenu(menu, 0) : nullptr;
  // The popup now belongs to the host's menu; the loaded bar stays alive
  // with it for the life of the extension.
  if (popup != nullptr) {
    InsertMenuA(reinterpret_cast<HMENU>(Host.variables[kVar_MainMenu]), 3, MF_BYPOSITION | MF_POPUP,
                reinterpret_cast<UINT_PTR>(popup), "&Vornex");
  }
  const auto registerEntry = HostFunction<HostRegisterMenuEntryFn>(kFn_RegisterMenuEntry);
  registerEntry(IDM_ACQUISITION_SETTINGS, OnAcquisitionSettingsCommand);
  registerEntry(IDM_HARDWARE_SETUP, OnHardwareSetupCommand);
}

int VRNX_CDECL OnAcquisitionSettingsCommand() {
  return static_cast<int>(DialogBoxParamA(ExtensionInstance, resources::kAcquisitionSettingsDialog,
                                          GetActiveWindow(), AcquisitionSettingsDialogProc, 0));
}

int VRNX_CDECL OnHardwareSetupCommand() {
  return static_cast<int>(DialogBoxParamA(ExtensionInstance, resources::kDeviceListDialog,
                                          GetActiveWindow(), DeviceListDialogProc, 0));
}

int WINAPI FinishDlabDLL(int) {
  // The arming thread runs code of this library; it must be gone before the
  // host unloads it.
  EndAcquisitionForUnload();
  UnregisterClassA(kChannelButtonClassName, ExtensionInstance);
  UnregisterClassA(kLessMoreClassName, ExtensionInstance);
  const auto release = HostFunction<HostDeleteStackedObjectFn>(kFn_DeleteStackedObject);
  if (NormalDialogFont != nullptr && release != nullptr) {
    release(NormalDialogFont);
    // A later start in the same process makes a new one.
    NormalDialogFont = nullptr;
  }
  return 1;
}

int WINAPI WEP(int) { return 1; }
