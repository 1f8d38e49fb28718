// The device list, the device selection and the replacement device
// selection: they show the attached units and those in use, and hand the
// chosen name back through CurrentDeviceName and DeviceSelected.
#include "dialogs/device_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs/dialogs.h"
#include "host/dll_variables.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "resources/resource_ids.h"

// Fills list boxes from DeviceList and UnitTable and turns the position the user picks back into a
// device name. The second list of each selection dialog is mirrored in ListedUnitNames, so a
// position in one is an index into the other and those list boxes must not sort. An accepted name
// is checked, copied to CurrentDeviceName and flagged by DeviceSelected = 1; cancelling sets 0.
// The replacement dialog also empties a unit record while it is open, and gives it a name again
// only through its OK or Cancel branch.
char ListedUnitNames[kListedUnitNames][kDeviceNameSize] = {};
char RequestedDeviceName[kDeviceNameSize] = {};
int32_t ReplacedUnitIndex = 0;

namespace {

inline constexpr ULONG_PTR kDeviceHelpContext = 1003;

// Number of valid entries in ListedUnitNames. Both selection dialogs set it as they fill their
// second list, and later clicks are checked against it.
int ListedUnitCount = 0;
// Set only while a replacement dialog holds the record it emptied: OK and
// Cancel rename no record the dialog did not choose.
bool ReplacedUnitChosen = false;

// Loops over DeviceList.Names use this limited count, so a larger DeviceList.Count cannot carry
// them past kMaxListedDevices entries.
uint32_t ListedDeviceCount() {
  return DeviceList.Count < static_cast<uint32_t>(kMaxListedDevices)
             ? DeviceList.Count
             : static_cast<uint32_t>(kMaxListedDevices);
}

// Overwrites DeviceList in place. The attached list must be refilled right after, because its
// positions are used as indexes into DeviceList.Names.
void Enumerate() {
  EnumerateDevices(0, ModuleKind::Analog, 0, DeviceList.Names, &DeviceList.Count, nullptr, 1);
}

LRESULT ListMessage(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageA(dialog, id, message, wParam, lParam);
}
void AddListText(HWND dialog, int id, const char* text) {
  ListMessage(dialog, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}
void EnableControl(HWND dialog, int id, bool enable) {
  EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE);
}
// The selected position, or -1 when none is selected or it lies past limit.
int SelectedPosition(HWND dialog, int id, int limit) {
  // LB_GETCURSEL gives -1 when nothing is selected. The limit also rejects placeholder lines: with
  // 0 real entries, position 0 ("None In Use") yields -1.
  const auto sel = static_cast<int>(ListMessage(dialog, id, LB_GETCURSEL));
  return sel >= 0 && sel < limit ? sel : -1;
}

void FillAttachedList(HWND dialog) {
  ListMessage(dialog, IDC_ATTACHED_DEVICES_LIST, LB_RESETCONTENT);
  const uint32_t count = ListedDeviceCount();
  if (count == 0) {
    // This line takes position 0 without standing for a device, so code reading the selection has
    // to look at the device count too.
    AddListText(dialog, IDC_ATTACHED_DEVICES_LIST, "None Detected");
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    AddListText(dialog, IDC_ATTACHED_DEVICES_LIST, DeviceList.Names[i]);
  }
}

// The attached list of the selection dialog: the device named like
// CurrentDeviceName, else the first one, goes into the field.
void FillAttachedListSelecting(HWND dialog, bool selectInList) {
  // Refilling resets the list box and with it the selection, which is why the selection is set
  // again below.
  FillAttachedList(dialog);
  const uint32_t count = ListedDeviceCount();
  bool matched = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!DeviceNamesEqual(DeviceList.Names[i], CurrentDeviceName)) continue;
    matched = true;
    SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, DeviceList.Names[i]);
    if (selectInList) ListMessage(dialog, IDC_ATTACHED_DEVICES_LIST, LB_SETCURSEL, i);
  }
  // The fallback changes only the field and the list. CurrentDeviceName keeps its old value until
  // the user picks an entry or presses OK.
  if (!matched && count != 0) {
    SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, DeviceList.Names[0]);
    if (selectInList) ListMessage(dialog, IDC_ATTACHED_DEVICES_LIST, LB_SETCURSEL, 0);
  }
}

// Named unit records in table order, at most UnitsInUse of them.
template <typename Visit>
void ForEachUnitInUse(Visit visit) {
  // Counts the names visited, not the records passed. With UnitsInUse 2 and names in records 0 and
  // 3, the empty records 1 and 2 are skipped and the walk ends after record 3.
  int added = 0;
  for (int u = 0; u < kMaxUnits && added < UnitTable.UnitsInUse; ++u) {
    if (UnitTable.Units[u].Name[0] == '\0') continue;
    visit(UnitTable.Units[u].Name);
    ++added;
  }
}

bool NameIsHeldByUnit(const char* name) {
  for (const auto& unit : UnitTable.Units) {
    // An empty first character marks a free record, which holds no name even though later
    // characters may remain.
    if (unit.Name[0] != '\0' && DeviceNamesEqual(unit.Name, name)) return true;
  }
  return false;
}

void ShowHelp() { WinHelpA(HostWindow, kHelpFile, HELP_CONTEXT, kDeviceHelpContext); }

// The selected-device field's text, or nothing after message 2101.
bool ReadCheckedName(HWND dialog, char (&name)[kDeviceNameSize]) {
  // Clearing first leaves an empty string if the field yields no text. On false the callers return
  // without ending the dialog, so the user can correct the name.
  std::memset(name, 0, sizeof name);
  GetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, name, kDeviceNameSize);
  name[kDeviceNameSize - 1] = '\0';
  if (IsValidDeviceName(name)) return true;
  ReportAcquisitionError(0, ModuleKind::Analog, 0, kReportMessageId, kMsgInvalidDeviceName);
  return false;
}

// Both lists of the replacement dialog. Returns whether the requested name
// is among the detected devices.
bool FillReplacementLists(HWND dialog) {
  ListMessage(dialog, IDC_ATTACHED_DEVICES_LIST, LB_RESETCONTENT);
  ListMessage(dialog, IDC_AVAILABLE_DEVICES_LIST, LB_RESETCONTENT);
  ListedUnitCount = 0;
  bool requestedFound = false;
  const uint32_t count = ListedDeviceCount();
  if (count == 0) AddListText(dialog, IDC_ATTACHED_DEVICES_LIST, "None Detected");
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = DeviceList.Names[i];
    AddListText(dialog, IDC_ATTACHED_DEVICES_LIST, name);
    if (DeviceNamesEqual(name, RequestedDeviceName)) requestedFound = true;
    // Only detected devices that no unit record holds are offered as replacements. The name goes
    // into the list box and ListedUnitNames in the same step, which keeps their positions equal.
    if (!NameIsHeldByUnit(name) && ListedUnitCount < kListedUnitNames) {
      AddListText(dialog, IDC_AVAILABLE_DEVICES_LIST, name);
      CopyDeviceName(ListedUnitNames[ListedUnitCount++], name);
    }
  }
  if (ListedUnitCount == 0) {
    EnableControl(dialog, IDC_AVAILABLE_DEVICES_LIST, false);
    AddListText(dialog, IDC_AVAILABLE_DEVICES_LIST, "None Available");
  } else {
    // Enabling is needed as well as disabling: an update may find a free device after an earlier
    // fill found none and disabled the list.
    EnableControl(dialog, IDC_AVAILABLE_DEVICES_LIST, true);
    SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, ListedUnitNames[0]);
    ListMessage(dialog, IDC_AVAILABLE_DEVICES_LIST, LB_SETCURSEL, 0);
  }
  return requestedFound;
}

}  // namespace

bool IsValidDeviceName(const char* name) { return HasFamilyPrefix(name); }

// Finds the lowest number not in use by trying each in turn against all records. With VRNX000001
// and VRNX000003 in the table it settles on 2 and writes VRNX000002.
void MakeNewDeviceName() {
  int number = 1;
  for (; number <= kMaxUnits; ++number) {
    bool taken = false;
    for (const auto& unit : UnitTable.Units) {
      // Released records keep the characters after the first, so their
      // numbers stay taken.
      char digits[kDeviceNameSize - 3] = {};
      // Skips the four prefix characters and leaves the last byte of digits zero, so strtol stops
      // there. A record without digits reads as 0, which blocks nothing because numbering starts
      // at 1.
      std::memcpy(digits, unit.Name + 4, sizeof digits - 1);
      if (std::strtol(digits, nullptr, 10) == number) {
        taken = true;
        break;
      }
    }
    if (!taken) break;
  }
  char name[kDeviceNameSize] = {};
  std::snprintf(name, sizeof name, "VRNX%06d", number);
  CopyDeviceName(CurrentDeviceName, name);
}

INT_PTR CALLBACK DeviceListDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    const bool running = bExperimentIsRunning != 0;
    EnableControl(dialog, IDC_UPDATE_DEVICE_LIST_BUTTON, !running);
    EnableControl(dialog, IDC_ATTACHED_DEVICES_LIST, true);
    EnableControl(dialog, IDC_DEVICES_IN_USE_LIST, true);
    // During an experiment the hardware is not enumerated; the list shows what the last
    // enumeration left in DeviceList.
    if (!running) Enumerate();
    FillAttachedList(dialog);
    ListMessage(dialog, IDC_DEVICES_IN_USE_LIST, LB_RESETCONTENT);
    ForEachUnitInUse([&](const char* name) { AddListText(dialog, IDC_DEVICES_IN_USE_LIST, name); });
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_UPDATE_DEVICE_LIST_BUTTON:
      Enumerate();
      FillAttachedList(dialog);
      return TRUE;
    case IDOK:
    case IDCANCEL:
      // This dialog only displays, so OK clears DeviceSelected just as Cancel does, and an earlier
      // choice is not taken for a new one.
      DeviceSelected = 0;
      EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
      return TRUE;
    case IDC_HELP_BUTTON:
      ShowHelp();
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK SelectDeviceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  const bool running = bExperimentIsRunning != 0;
  if (message == WM_INITDIALOG) {
    // While an experiment runs the dialog is for viewing only: these controls are disabled and
    // nothing is enumerated, yet both lists are still filled from known data.
    for (int id :
         {IDC_UPDATE_DEVICE_LIST_BUTTON, IDC_ATTACHED_DEVICES_LIST, IDC_DEVICES_IN_USE_LIST,
          IDC_CREATE_NEW_DEVICE_BUTTON, IDC_SELECTED_DEVICE_FIELD}) {
      EnableControl(dialog, id, !running);
    }
    if (!running) Enumerate();
    FillAttachedListSelecting(dialog, !running);
    ListMessage(dialog, IDC_DEVICES_IN_USE_LIST, LB_RESETCONTENT);
    ListedUnitCount = 0;
    ForEachUnitInUse([&](const char* name) {
      AddListText(dialog, IDC_DEVICES_IN_USE_LIST, name);
      CopyDeviceName(ListedUnitNames[ListedUnitCount++], name);
    });
    if (ListedUnitCount == 0) {
      EnableControl(dialog, IDC_DEVICES_IN_USE_LIST, false);
      AddListText(dialog, IDC_DEVICES_IN_USE_LIST, "None In Use");
    }
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_ATTACHED_DEVICES_LIST: {
      // Only a choice chooses: the list's focus notification (it gets the
      // focus as the dialog opens) must not make its first entry the device.
      if (HIWORD(wParam) != LBN_SELCHANGE) return TRUE;
      // With no device the one position is "None Detected": the empty name.
      const uint32_t count = ListedDeviceCount();
      const int sel = SelectedPosition(dialog, IDC_ATTACHED_DEVICES_LIST,
                                       count == 0 ? 1 : static_cast<int>(count));
      if (sel >= 0) {
        // Position -1 clears the other list, so that only one shows a choice. Setting a selection
        // from code sends no LBN_SELCHANGE, so the two branches do not trigger each other.
        ListMessage(dialog, IDC_DEVICES_IN_USE_LIST, LB_SETCURSEL, static_cast<WPARAM>(-1));
        const char* name = count == 0 ? "" : DeviceList.Names[sel];
        SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, name);
        CopyDeviceName(CurrentDeviceName, name);
      }
      return TRUE;
    }
    case IDC_DEVICES_IN_USE_LIST: {
      if (HIWORD(wParam) != LBN_SELCHANGE) return TRUE;
      const int sel = SelectedPosition(dialog, IDC_DEVICES_IN_USE_LIST, ListedUnitCount);
      if (sel >= 0) {
        ListMessage(dialog, IDC_ATTACHED_DEVICES_LIST, LB_SETCURSEL, static_cast<WPARAM>(-1));
        SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, ListedUnitNames[sel]);
        CopyDeviceName(CurrentDeviceName, ListedUnitNames[sel]);
      }
      return TRUE;
    }
    case IDC_UPDATE_DEVICE_LIST_BUTTON:
      Enumerate();
      // CurrentDeviceName still holds the last name picked, so that device is selected again if it
      // is still attached.
      FillAttachedListSelecting(dialog, true);
      return TRUE;
    case IDC_CREATE_NEW_DEVICE_BUTTON:
      MakeNewDeviceName();
      SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, CurrentDeviceName);
      return TRUE;
    case IDOK: {
      // Nothing could be chosen during an experiment, so OK closes without touching DeviceSelected
      // or CurrentDeviceName.
      if (running) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      char name[kDeviceNameSize];
      // The name comes from the field and not from CurrentDeviceName, since the fallback to the
      // first device writes the field alone.
      if (!ReadCheckedName(dialog, name)) return TRUE;
      DeviceSelected = 1;
      CopyDeviceName(CurrentDeviceName, name);
      EndDialog(dialog, 1);
      return TRUE;
    }
    case IDCANCEL:
      // A clicked or newly made name may already be in CurrentDeviceName and is not taken back, so
      // callers must go by DeviceSelected.
      DeviceSelected = 0;
      EndDialog(dialog, 0);
      return TRUE;
    case IDC_HELP_BUTTON:
      ShowHelp();
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK SelectAnotherDeviceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    // Keeps the original name, because OK overwrites CurrentDeviceName and Cancel needs the old
    // one to restore the record.
    CopyDeviceName(RequestedDeviceName, CurrentDeviceName);
    SetDlgItemTextA(dialog, IDC_REQUESTED_DEVICE_FIELD, RequestedDeviceName);
    for (int id :
         {IDC_UPDATE_DEVICE_LIST_BUTTON, IDC_ATTACHED_DEVICES_LIST, IDC_AVAILABLE_DEVICES_LIST,
          IDC_SELECTED_DEVICE_FIELD, IDC_REQUESTED_DEVICE_FIELD}) {
      EnableControl(dialog, id, true);
    }
    Enumerate();
    ReplacedUnitChosen = false;
    // A record is emptied only when the requested device is not among those detected. If it is
    // attached, or no record bears its name, ReplacedUnitChosen stays false and OK changes
    // CurrentDeviceName alone.
    if (!FillReplacementLists(dialog) && RequestedDeviceName[0] != '\0') {
      for (int u = 0; u < kMaxUnits; ++u) {
        if (!DeviceNamesEqual(UnitTable.Units[u].Name, RequestedDeviceName)) continue;
        // Emptied while the dialog is open, so it counts as free.
        ReplacedUnitIndex = u;
        ReplacedUnitChosen = true;
        // Only the first character is cleared, which is enough for NameIsHeldByUnit to pass over
        // the record.
        UnitTable.Units[u].Name[0] = '\0';
        break;
      }
    }
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_AVAILABLE_DEVICES_LIST: {
      if (HIWORD(wParam) != LBN_SELCHANGE) return TRUE;
      const int sel = SelectedPosition(dialog, IDC_AVAILABLE_DEVICES_LIST, ListedUnitCount);
      if (sel >= 0) SetDlgItemTextA(dialog, IDC_SELECTED_DEVICE_FIELD, ListedUnitNames[sel]);
      return TRUE;
    }
    case IDC_UPDATE_DEVICE_LIST_BUTTON:
      Enumerate();
      // The record stays emptied across updates. If the missing device has been plugged in
      // meanwhile, no record holds its name and it appears among the available ones.
      FillReplacementLists(dialog);
      return TRUE;
    case IDOK: {
      char name[kDeviceNameSize];
      if (!ReadCheckedName(dialog, name)) return TRUE;
      DeviceSelected = 1;
      // The emptied record takes the new name and so keeps its place in the table.
      if (ReplacedUnitChosen) CopyDeviceName(UnitTable.Units[ReplacedUnitIndex].Name, name);
      ReplacedUnitChosen = false;
      CopyDeviceName(CurrentDeviceName, name);
      EndDialog(dialog, 1);
      return TRUE;
    }
    case IDCANCEL:
      DeviceSelected = 0;
      // Puts the whole name back, so the unit table is as it was before the dialog opened.
      if (ReplacedUnitChosen)
        CopyDeviceName(UnitTable.Units[ReplacedUnitIndex].Name, RequestedDeviceName);
      ReplacedUnitChosen = false;
      EndDialog(dialog, 0);
      return TRUE;
    case IDC_HELP_BUTTON:
      ShowHelp();
      return TRUE;
    default:
      return FALSE;
  }
}
