// The dialogs the engine and the module classes open for the user. They are
// made above both, in src/dialogs/; the extension's entry hands them in
// (src/extension/user_dialogs.cpp), so no include here points up.
#pragma once

#include "platform/win32.h"

struct UserDialogTable {
  DLGPROC selectDevice;         // "VRNX_HW_SELECT_DIALOG": the unit of a new module
  DLGPROC selectAnotherDevice;  // "VRNX_HW_SELECT_NEW_DIALOG": in place of a missing unit
  // The module classes' settings dialogs (message 103).
  DLGPROC analogInput;
  DLGPROC frequencyInput;
  DLGPROC digitalInput;
  DLGPROC digitalOutput;
};

extern const UserDialogTable UserDialogs;
