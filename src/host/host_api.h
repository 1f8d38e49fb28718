// The host application as the extension sees it: every name looked up at
// start-up, in lookup order, one slot per name, and typed access to the
// names the extension uses. Every host function is __cdecl.
#pragma once

#include <array>
#include <cstdint>

#include "config/abi.h"
#include "host/host_records.h"
#include "platform/win32.h"

// Host lookup protocol: SendMessage(host window, message, 0, name).
inline constexpr UINT kHostLookupVariable = 30000;
// The name travels as a string pointer in LPARAM and the answer returns as the LRESULT.
// BindHostNames sends this message only after the variable lookups have gone through, and here a
// zero answer refuses start-up whatever the name.
inline constexpr UINT kHostLookupFunction = 30001;

// Every host variable and function the extension looks up, in lookup order.
inline constexpr const char* kHostVariableNames[] = {
    "hInstDlab",
    "MainMenu",
    "GlobalModuleClass",
    "icons",
    "&hwndDesk",
    "&Module",
    "&ViewModule",
    "&wNumberOfModules",
    "&uiHighModuleNumber",
    "&CurrentModule",
    "&CurrentModulePtr",
    "uiVersionsTyp",
    "uiDistributorTyp",
    "bDateDayLeadingZero",
    "bDateMonthLeadingZero",
    "bDateYearLong",
    "wDateFormat",
    "bTime24h",
    "bTimeLeadingZero",
    "TimeTrenn",
    "DezTrenn",
    "bDecLeadingZero",
    "DateTrenn",
    "&bPauseIsDisabled",
    "&LAYER_OutputParam",
    "&StreamOptionen",
    "&TempStreamOptionen",
    "&CJ_Refs",
    "&CJ_Temp",
    "hBitChannel",
    "hBitLessMore",
    "hDkGrayPen",
    "hPipePenRed",
    "hPipePenGreen",
    "hLightRedBrush",
    "hGreenBrush",
    "InitialStartupDir",
    "NameOfFlowChart",
    "FullNameOfFlowChart",
    "DefStreamingDir",
    "DefFlowchartDir",
    "DefDataDir",
    "DefDeviceDir",
    "DefUtilityDir",
    "GlobalFlowChartInfo.Author",
    "GlobalFlowChartInfo.Company",
    "GlobalFlowChartInfo.Department",
    "GlobalFlowChartInfo.Title",
    "GlobalFlowChartInfo.Info",
    "DapSetup",
    "&ExperimentStartTime",
    "&StartingTimeTicks",
    "&SysInfo",
    "&SysOpt",
    "&DdeInstance",
    "&ToolTip",
    "&nWindowOrder",
};
// BindHostNames asks for these by position and stores answer i in Host.functions[i], so the order
// must match HostFunctionSlot. A single name the host can't resolve ends start-up, even one the
// extension never calls, so adding a name here also demands it of the host.
inline constexpr const char* kHostFunctionNames[] = {
    "MemAlloc",
    "MemReAlloc",
    "DoMemFree",
    "DefineDllModule",
    "DefineDllVariable",
    "RegisterModuleClass",
    "PerformDefaultAction",
    "ReleaseOutputBlock",
    "GetCurrentOutputBlock",
    "GetInputFifo",
    "GetInputBlock",
    "ReleaseInputBlock",
    "ChangeModuleSize",
    "SendModuleMessage",
    "MODUL_InitAll",
    "MODUL_DestroyAll",
    "InitMatrixNew",
    "ShowWarning",
    "EnableAllWindows",
    "ShowInternalError",
    "StopExperiment",
    "PauseExperiment",
    "CurrentExperimentTime",
    "BBox_FullEnter",
    "BBox_FullLeave",
    "BBox_LightEnter",
    "BBox_LightLeave",
    "CreateSatellite",
    "UpdateSatellite",
    "RemoveUselessSatellites",
    "SetupModuleBarBitmaps",
    "CreateStackedPen",
    "CreateStackedPenIndirect",
    "CreateStackedFontIndirect",
    "CreateStackedSolidBrush",
    "CreateStackedBrushIndirect",
    "DeleteStackedObject",
    "do_fft",
    "EditText",
    "LoadInterpolationTable",
    "LoadTableFromFile",
    "InitPrinter",
    "PrintHeader",
    "ExitPrinter",
    "PrintFooter",
    "NextPage",
    "CheckedCreateFile",
    "CheckedOpenFile",
    "CreateAndShowToolTipWindow",
    "SendPanelMessage",
    "GlStr_RegisterByText",
    "GlStr_UnregisterByText",
    "ExpandString",
    "ExpandVarNumber",
    "GlStr_RegisterByNumber",
    "GlStr_UnregisterByNumber",
    "GlStr_Set",
    "GlStr_Get",
    "GlStr_PrefixGet",
    "GlVar_RegisterByNumber",
    "GlVar_UnregisterByNumber",
    "GlVar_Set",
    "GlVar_Get",
    "GlVar_PrefixGet",
    "GlVar_VarStringGet",
    "DsbHasChanged",
    "RegisterMenuEntry",
};

// Slot index of each looked-up name.
enum HostVariableSlot : int {
  // Each value is the position of its name in kHostVariableNames. A name inserted in the middle
  // shifts all the later ones, so their numbers must move with it.
  kVar_hInstDlab = 0,
  // The slot holds the menu handle itself: InsertDeviceMenu casts it to HMENU without
  // dereferencing it.
  kVar_MainMenu = 1,
  kVar_GlobalModuleClass = 2,
  kVar_icons = 3,
  kVar_Addr_hwndDesk = 4,
  // An "&" name yields an address, so this slot must be dereferenced to reach the host's current
  // value; HostModuleRecord does so.
  kVar_Addr_Module = 5,
  kVar_Addr_ViewModule = 6,
  kVar_Addr_wNumberOfModules = 7,
  kVar_Addr_uiHighModuleNumber = 8,
  kVar_Addr_CurrentModule = 9,
  kVar_Addr_CurrentModulePtr = 10,
  kVar_uiVersionsTyp = 11,
  kVar_uiDistributorTyp = 12,
  // Slots 13 to 18, and 21 further down, may be 0 without refusing start-up, because 0 is a valid
  // answer for a flag or format. MayBeZero lists them by slot name, so a new flag that can be 0
  // must be added there too.
  kVar_bDateDayLeadingZero = 13,
  kVar_bDateMonthLeadingZero = 14,
  kVar_bDateYearLong = 15,
  kVar_wDateFormat = 16,
  kVar_bTime24h = 17,
  kVar_bTimeLeadingZero = 18,
  // This slot, 20 and 22 sit among the flags but are not in kMayBeZero: a 0 here makes
  // SetupDlabDLL return 0.
  kVar_TimeTrenn = 19,
  kVar_DezTrenn = 20,
  kVar_bDecLeadingZero = 21,
  kVar_DateTrenn = 22,
  kVar_Addr_bPauseIsDisabled = 23,
  kVar_Addr_LAYER_OutputParam = 24,
  kVar_Addr_StreamOptionen = 25,
  kVar_Addr_TempStreamOptionen = 26,
  kVar_Addr_CJ_Refs = 27,
  kVar_Addr_CJ_Temp = 28,
  kVar_hBitChannel = 29,
  kVar_hBitLessMore = 30,
  kVar_hDkGrayPen = 31,
  kVar_hPipePenRed = 32,
  kVar_hPipePenGreen = 33,
  kVar_hLightRedBrush = 34,
  kVar_hGreenBrush = 35,
  kVar_InitialStartupDir = 36,
  kVar_NameOfFlowChart = 37,
  kVar_FullNameOfFlowChart = 38,
  kVar_DefStreamingDir = 39,
  kVar_DefFlowchartDir = 40,
  kVar_DefDataDir = 41,
  kVar_DefDeviceDir = 42,
  kVar_DefUtilityDir = 43,
  kVar_GlobalFlowChartInfo_Author = 44,
  kVar_GlobalFlowChartInfo_Company = 45,
  kVar_GlobalFlowChartInfo_Department = 46,
  kVar_GlobalFlowChartInfo_Title = 47,
  kVar_GlobalFlowChartInfo_Info = 48,
  kVar_DapSetup = 49,
  kVar_Addr_ExperimentStartTime = 50,
  kVar_Addr_StartingTimeTicks = 51,
  kVar_Addr_SysInfo = 52,
  kVar_Addr_SysOpt = 53,
  kVar_Addr_DdeInstance = 54,
  kVar_Addr_ToolTip = 55,
  kVar_Addr_nWindowOrder = 56,
  // One more than the last index, 56 + 1 = 57. It sizes HostApi::variables and bounds the lookup
  // loop, so it must stay last and grow with each new name.
  kHostVariableCount = 57
};

// A separate enum type lets HostFunction reject a kVar_ slot at compile time. Indexing the arrays
// of Host directly has no such check, since both enums convert to int.
enum HostFunctionSlot : int {
  kFn_MemAlloc = 0,
  kFn_MemReAlloc = 1,
  kFn_DoMemFree = 2,
  // Called straight after binding and before any variable is declared; a result of 0 ends start-up
  // there.
  kFn_DefineDllModule = 3,
  kFn_DefineDllVariable = 4,
  kFn_RegisterModuleClass = 5,
  kFn_PerformDefaultAction = 6,
  kFn_ReleaseOutputBlock = 7,
  kFn_GetCurrentOutputBlock = 8,
  kFn_GetInputFifo = 9,
  kFn_GetInputBlock = 10,
  kFn_ReleaseInputBlock = 11,
  kFn_ChangeModuleSize = 12,
  kFn_SendModuleMessage = 13,
  kFn_MODUL_InitAll = 14,
  kFn_MODUL_DestroyAll = 15,
  kFn_InitMatrixNew = 16,
  kFn_ShowWarning = 17,
  kFn_EnableAllWindows = 18,
  kFn_ShowInternalError = 19,
  // Reach this one through HostStopExperiment, or HostStopsAsked misses the request.
  kFn_StopExperiment = 20,
  kFn_PauseExperiment = 21,
  kFn_CurrentExperimentTime = 22,
  kFn_BBox_FullEnter = 23,
  kFn_BBox_FullLeave = 24,
  kFn_BBox_LightEnter = 25,
  kFn_BBox_LightLeave = 26,
  kFn_CreateSatellite = 27,
  kFn_UpdateSatellite = 28,
  kFn_RemoveUselessSatellites = 29,
  kFn_SetupModuleBarBitmaps = 30,
  kFn_CreateStackedPen = 31,
  kFn_CreateStackedPenIndirect = 32,
  kFn_CreateStackedFontIndirect = 33,
  kFn_CreateStackedSolidBrush = 34,
  kFn_CreateStackedBrushIndirect = 35,
  // FinishDlabDLL tests this slot for null before calling, since a start-up refused during the
  // lookups leaves the slots it did not reach at zero.
  kFn_DeleteStackedObject = 36,
  kFn_do_fft = 37,
  kFn_EditText = 38,
  kFn_LoadInterpolationTable = 39,
  kFn_LoadTableFromFile = 40,
  kFn_InitPrinter = 41,
  kFn_PrintHeader = 42,
  kFn_ExitPrinter = 43,
  kFn_PrintFooter = 44,
  kFn_NextPage = 45,
  kFn_CheckedCreateFile = 46,
  kFn_CheckedOpenFile = 47,
  kFn_CreateAndShowToolTipWindow = 48,
  kFn_SendPanelMessage = 49,
  kFn_GlStr_RegisterByText = 50,
  kFn_GlStr_UnregisterByText = 51,
  kFn_ExpandString = 52,
  kFn_ExpandVarNumber = 53,
  kFn_GlStr_RegisterByNumber = 54,
  kFn_GlStr_UnregisterByNumber = 55,
  kFn_GlStr_Set = 56,
  kFn_GlStr_Get = 57,
  kFn_GlStr_PrefixGet = 58,
  kFn_GlVar_RegisterByNumber = 59,
  kFn_GlVar_UnregisterByNumber = 60,
  kFn_GlVar_Set = 61,
  kFn_GlVar_Get = 62,
  kFn_GlVar_PrefixGet = 63,
  kFn_GlVar_VarStringGet = 64,
  kFn_DsbHasChanged = 65,
  kFn_RegisterMenuEntry = 66,
  kHostFunctionCount = 67
};

// This compares counts only: 57 names against 57 slots. A name added without a slot fails to
// compile, but two swapped names pass and would bind each other's values.
static_assert(sizeof(kHostVariableNames) / sizeof(kHostVariableNames[0]) == kHostVariableCount);
// The same check for the 67 functions; here too the order has to be kept by hand.
static_assert(sizeof(kHostFunctionNames) / sizeof(kHostFunctionNames[0]) == kHostFunctionCount);

// Signatures of the host functions the extension calls.
using HostMemAllocFn = void*(VRNX_CDECL*)(uint32_t size);
using HostDoMemFreeFn = void(VRNX_CDECL*)(void* block);
using HostDefineDllModuleFn = int(VRNX_CDECL*)();
using HostDefineDllVariableFn = int(VRNX_CDECL*)(const char* name, void* address, int32_t size);
using HostRegisterModuleClassFn = int(VRNX_CDECL*)(ModuleClassDescriptor* descriptor);
using HostPerformDefaultActionFn = int(VRNX_CDECL*)(ModuleRecord* record, int message, int32_t p3,
                                                    int32_t p4);
using HostGetCurrentOutputBlockFn = DataBlock*(VRNX_CDECL*)(OutputChannelRecord* output);
using HostReleaseOutputBlockFn = int(VRNX_CDECL*)(OutputChannelRecord* output);
using HostGetInputBlockFn = DataBlock*(VRNX_CDECL*)(ModuleRecord* record, int32_t input);
using HostReleaseInputBlockFn = int(VRNX_CDECL*)(ModuleRecord* record, int32_t input);
using HostChangeModuleSizeFn = int(VRNX_CDECL*)(ModuleRecord* record, int32_t inputs,
                                                int32_t outputs);
using HostShowInternalErrorFn = int(VRNX_CDECL*)(const char* text, const char* location,
                                                 int32_t line);
using HostStopExperimentFn = int(VRNX_CDECL*)();
using HostCurrentExperimentTimeFn = double(VRNX_CDECL*)(int32_t zero);
using HostCreateStackedFontIndirectFn = HFONT(VRNX_CDECL*)(const LOGFONTA* font);
using HostDeleteStackedObjectFn = int(VRNX_CDECL*)(HGDIOBJ object);
using HostMenuRoutineFn = int(VRNX_CDECL*)();
using HostRegisterMenuEntryFn = int(VRNX_CDECL*)(int32_t command, HostMenuRoutineFn routine);

// The bound names: a variable slot holds the lookup result (a value, or an
// address for "&" names), a function slot the function's address.
struct HostApi {
  // Pointer-wide, so that one array can hold flags, handles and addresses. A zero does not prove a
  // slot unbound, as seven of them may be zero after a successful start-up.
  std::array<intptr_t, kHostVariableCount> variables{};
  std::array<void*, kHostFunctionCount> functions{};
};

// Filled by SetupDlabDLL; zero until then.
extern VRNX_INTERNAL HostApi Host;
// Set by SetupDlabDLL before the lookups, which are messages sent to this window.
extern HWND HostWindow;

// Fn cannot be deduced, so each caller names it. The compiler cannot check it against the host's
// real function: a wrong parameter list or calling convention shows only when the call is made.
template <typename Fn>
inline Fn HostFunction(HostFunctionSlot slot) {
  // The slot is read on every call, so a repeated start-up takes effect at once. Before binding
  // the result is null, and nothing here tests for that.
  return reinterpret_cast<Fn>(Host.functions[slot]);
}

// Typed access to the host functions used.
inline void* HostMemAlloc(uint32_t size) {
  // The size is 32 bits wide, so callers must limit it first, as DeviceListBytes does.
  // ListAttachedDevices also checks for null and clears the block itself.
  return HostFunction<HostMemAllocFn>(kFn_MemAlloc)(size);
}
// For blocks from HostMemAlloc: they belong to the host's allocator, not to this library's heap.
inline void HostDoMemFree(void* block) { HostFunction<HostDoMemFreeFn>(kFn_DoMemFree)(block); }
// How often the extension has asked the host to stop its experiment since
// load, so that a caller can tell whether a call it made has already asked.
// Host thread only.
inline uint32_t HostStopsAsked = 0;
inline int HostStopExperiment() {
  // Counted before the call, so code that runs while the host is stopping already sees the
  // request. A caller notes the count, say 5, makes its call, and finds 6 if that call asked for a
  // stop.
  ++HostStopsAsked;
  return HostFunction<HostStopExperimentFn>(kFn_StopExperiment)();
}
inline double HostCurrentExperimentTime() {
  return HostFunction<HostCurrentExperimentTimeFn>(kFn_CurrentExperimentTime)(0);
}
inline int HostShowInternalError(const char* text, const char* location, int32_t line) {
  return HostFunction<HostShowInternalErrorFn>(kFn_ShowInternalError)(text, location, line);
}

// The host's module table: "&Module" is the address of its pointer to the
// array of module-record pointers, indexed by module number.
inline ModuleRecord* HostModuleRecord(int32_t moduleNumber) {
  // Two steps: the slot gives the address of the host's pointer, and reading that gives the array.
  // It is read afresh on each call, so a table the host has replaced is picked up.
  auto table = *reinterpret_cast<ModuleRecord***>(Host.variables[kVar_Addr_Module]);
  // The number is not range-checked, so it must be one the host's table covers.
  return table[moduleNumber];
}
