// VRNX_AI: up to 16 analog inputs of one unit, one output each; the values
// reach the host unchanged.
#include "engine/user_dialogs.h"
#include "modules/module_family.h"

int32_t AnalogInitialChannelTable[30][3] = {};

const ModuleFamily AnalogInputFamily = {
    ModuleClass::AnalogInput,
    ModuleKind::Analog,
    false,
    "VRNX_AI_DIALOG",
    UserDialogs.analogInput,
    &AnalogInitialChannelTable[0][0],
    kAnalogRows,
    offsetof(AnalogInputSettings, UnitName),
    offsetof(AnalogInputSettings, Saved),
    kDefaultRangeIndex,
    kDefaultAnalogFlags,
};

int VRNX_CDECL AnalogInputMessageHandler(ModuleRecord* record, int message, int32_t p3,
                                         int32_t p4) {
  return DispatchModuleMessage(AnalogInputFamily, record, message, p3, p4);
}

int VRNX_CDECL AnalogInputProcessCallback(ModuleRecord* record) {
  return DeliverInputBlocks(AnalogInputFamily, record, SampleConversion::Copy, "analog_input.cpp");
}
