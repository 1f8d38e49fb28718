// VRNX_DI: single digital lines of one unit, delivered as 0.0 (low) or 5.0
// (high) from the port values of the scan.
#include "engine/user_dialogs.h"
#include "modules/module_family.h"

int32_t DigitalInputInitialChannelTable[32] = {};

const ModuleFamily DigitalInputFamily = {
    ModuleClass::DigitalInput,
    ModuleKind::Digital,
    false,
    "VRNX_DI_DIALOG",
    UserDialogs.digitalInput,
    DigitalInputInitialChannelTable,
    kDigitalLines,
    offsetof(DigitalSettings, UnitName),
    offsetof(DigitalSettings, Saved),
    0,
    0,
};

int VRNX_CDECL DigitalInputMessageHandler(ModuleRecord* record, int message, int32_t p3,
                                          int32_t p4) {
  return DispatchModuleMessage(DigitalInputFamily, record, message, p3, p4);
}

int VRNX_CDECL DigitalInputProcessCallback(ModuleRecord* record) {
  return DeliverInputBlocks(DigitalInputFamily, record, SampleConversion::DigitalLines,
                            "digital_input.cpp");
}
