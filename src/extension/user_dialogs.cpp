// The dialogs handed to the engine and the module classes, fixed when the
// library is loaded, before the host can call anything.
#include "engine/user_dialogs.h"

#include "dialogs/dialogs.h"

constinit const UserDialogTable UserDialogs = {
    SelectDeviceDialogProc,   SelectAnotherDeviceDialogProc, AnalogInputDialogProc,
    FrequencyInputDialogProc, DigitalInputDialogProc,        DigitalOutputDialogProc,
};
