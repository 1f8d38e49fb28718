// VRNX_FI: the four counters of one unit, each measuring one of five
// quantities; the engine sets the counters up, the values pass unchanged.
#include "engine/user_dialogs.h"
#include "modules/module_family.h"

int32_t FrequencyInitialChannelTable[4] = {};

const ModuleFamily FrequencyInputFamily = {
    ModuleClass::FrequencyInput,
    ModuleKind::Counter,
    false,
    "VRNX_FI_DIALOG",
    UserDialogs.frequencyInput,
    FrequencyInitialChannelTable,
    kCounters,
    offsetof(FrequencyInputSettings, UnitName),
    offsetof(FrequencyInputSettings, Saved),
    kDefaultCounterType,
    kDefaultEdgeFlags,
};

int VRNX_CDECL FrequencyInputMessageHandler(ModuleRecord* record, int message, int32_t p3,
                                            int32_t p4) {
  return DispatchModuleMessage(FrequencyInputFamily, record, message, p3, p4);
}

int VRNX_CDECL FrequencyInputProcessCallback(ModuleRecord* record) {
  return DeliverInputBlocks(FrequencyInputFamily, record, SampleConversion::Copy,
                            "frequency_input.cpp");
}
