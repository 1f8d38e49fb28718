// The shared frame of the module settings dialogs. Nothing reaches the module
// or the registry before OK; Cancel drops the working copies.
#include "dialogs/module_dialog_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dialogs/channel_bar.h"
#include "host/dll_variables.h"
#include "host/extension.h"
#include "host/host_api.h"

// Runs a module settings dialog from start to OK or Cancel, with the class table filling in what
// differs. Initialisation copies the settings block and the ownership table; channel actions then
// edit only these copies, and OK writes the block back, frees given-up places and claims the
// current ones. ModuleDialogState and ChannelBarState are global, so they serve a single open
// dialog. While a channel is shown, its own cell in the working table reads 0; storing puts the
// module key back. Actions therefore store first, change the state and load again.
ModuleDialogStateData ModuleDialogState{};

namespace {

// Stands for every channel bar action, the arrows included, not just the first button.
constexpr int kChannelBarActionId = kFirstChannelButtonId;

bool ExperimentRuns() { return bExperimentIsRunning != 0; }

void FreeWorkingSettings() {
  if (ChannelBarState.WorkingSettings != nullptr) {
    HostDoMemFree(ChannelBarState.WorkingSettings);
    ChannelBarState.WorkingSettings = nullptr;
  }
}

void EndModuleDialog(HWND dialog, INT_PTR result) {
  // With the pointer cleared first, messages that arrive while the dialog closes are ignored by
  // RunModuleDialog.
  FreeWorkingSettings();
  EndDialog(dialog, result);
}

// The host's channel count; anything outside 1..16 would index past the
// block's channel arrays.
uint32_t ChannelCountOf(const ModuleDialogClass& cls, const ModuleRecord* record) {
  int32_t count = cls.countIsInputs ? ModuleInputCount(record) : ModuleOutputCount(record);
  return static_cast<uint32_t>(std::clamp<int32_t>(count, 1, static_cast<int32_t>(kBarChannels)));
}

void FocusModuleName(HWND dialog) { SetFocus(GetDlgItem(dialog, kModuleNameId)); }

void FillTextField(HWND dialog, int id, const char* text, std::size_t size, int limit) {
  char buffer[64] = {};
  // At most 63 bytes are copied into the zeroed buffer, so the text ends in a null even when the
  // field fills its whole size without one.
  std::memcpy(buffer, text, std::min(size, sizeof(buffer) - 1));
  SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
  SetDlgItemTextA(dialog, id, buffer);
}

BOOL OnInitDialog(const ModuleDialogClass& cls, HWND dialog, LPARAM lParam) {
  ModuleDialogStateData& state = ModuleDialogState;
  ChannelBarStateData& bar = ChannelBarState;
  state.Record = reinterpret_cast<ModuleRecord*>(lParam);
  state.ModuleKey = ModuleNumber(state.Record);
  state.Unit = ModuleUnit(state.Record);

  bar.WorkingSettings = static_cast<uint8_t*>(HostMemAlloc(cls.settingsSize));
  if (bar.WorkingSettings == nullptr) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  std::memcpy(bar.WorkingSettings, ModuleSettingsBlock(state.Record), cls.settingsSize);

  // A module without a unit sees no owners (not those the table held for
  // another unit); its claims are refused by the registry.
  if (GetChannelTable(state.Unit, cls.kind, state.ModuleKey, cls.initialTable) == 0) {
    std::fill_n(cls.initialTable, cls.cellCount, 0);
  }
  // The whole array is cleared because a class may use fewer cells than it holds; cells past
  // cellCount must not keep owners from an earlier dialog.
  std::fill(std::begin(state.WorkingChannelTable), std::end(state.WorkingChannelTable), 0);
  std::copy_n(cls.initialTable, cls.cellCount, state.WorkingChannelTable);

  bar.ChannelCount = ChannelCountOf(cls, state.Record);
  bar.SelectedChannel = 0;
  bar.MaxChannels = kBarChannels;
  RefreshChannelBar(dialog);

  cls.load(dialog, 0);
  // Only the listed controls are disabled. The names can still be typed into during an experiment,
  // but OK then discards them.
  for (int id : cls.lockedControls) EnableWindow(GetDlgItem(dialog, id), !ExperimentRuns());

  SendDlgItemMessageA(dialog, kChannelNameId, EM_LIMITTEXT, kChannelNameLimit, 0);
  FillTextField(dialog, kModuleNameId, ModuleName(state.Record), record_layout::kModuleNameSize,
                kModuleNameLimit);
  FillTextField(dialog, kModuleDescriptionId, ModuleDescription(state.Record),
                record_layout::kModuleDescriptionSize, kModuleDescriptionLimit);

  FocusModuleName(dialog);
  // Must follow the focus change, since focusing the module name field itself records that field
  // as last edited.
  bar.LastEditedControl = 0;
  // FALSE tells Windows to keep the focus set here instead of choosing the default control.
  return FALSE;
}

BOOL EndChannelBarAction(HWND dialog) {
  ChannelBarState.LastEditedControl = kChannelBarActionId;
  FocusModuleName(dialog);
  return TRUE;
}

BOOL OnChannelButtonDown(const ModuleDialogClass& cls, HWND dialog, WPARAM wParam, LPARAM lParam) {
  ChannelBarStateData& bar = ChannelBarState;
  auto button = reinterpret_cast<HWND>(wParam);
  int index = GetDlgCtrlID(button) - kFirstChannelButtonId;
  // The index is tested for being negative before the cast; otherwise a control id below the first
  // button would become a huge unsigned number.
  bool channelOfModule = (lParam & 0xFFFF) == kButtonOfModule && index >= 0 &&
                         static_cast<uint32_t>(index) < bar.ChannelCount;
  if (channelOfModule) {
    // Stores the old channel while SelectedChannel still names it; after the switch its edits
    // would land in the new channel.
    cls.store(dialog, bar.SelectedChannel);
    SelectChannelButton(dialog, button);
    cls.load(dialog, bar.SelectedChannel);
  }
  return EndChannelBarAction(dialog);
}

uint32_t MaxChannelsForChoices() {
  // The choices include the shown channel's own place, hence the minus 1. With 4 counters, 2
  // channels and 1 counter held elsewhere, there are 3 choices, so 3 + 2 - 1 = 4 channels can have
  // a place.
  uint32_t reachable = ModuleDialogState.ChannelChoiceCount + ChannelBarState.ChannelCount - 1;
  return std::min(kBarChannels, reachable);
}

BOOL OnFewerChannels(const ModuleDialogClass& cls, HWND dialog) {
  ModuleDialogStateData& state = ModuleDialogState;
  ChannelBarStateData& bar = ChannelBarState;
  if (bar.ChannelCount < 2) return TRUE;
  cls.store(dialog, bar.SelectedChannel);

  // The removed channel gives up its place; a channel that has none touches
  // no cell.
  uint32_t last = bar.ChannelCount - 1;
  if (auto cell = cls.cellOf(bar.WorkingSettings, last)) {
    // The owner is compared first so that a stale number in the block cannot release another
    // module's cell.
    if (state.WorkingChannelTable[*cell] == state.ModuleKey) state.WorkingChannelTable[*cell] = 0;
  }
  ChannelNumberOf(bar.WorkingSettings, last) = 0;

  bar.MaxChannels = MaxChannelsForChoices();
  ChangeChannelCount(dialog, kFewerChannelsArrowId);
  cls.load(dialog, bar.SelectedChannel);
  return EndChannelBarAction(dialog);
}

BOOL OnMoreChannels(const ModuleDialogClass& cls, HWND dialog) {
  ChannelBarStateData& bar = ChannelBarState;
  if (bar.ChannelCount >= kBarChannels) return TRUE;
  // Puts the shown channel's key back into the table, so that freePlaceAfter doesn't take its
  // place for a free one.
  cls.store(dialog, bar.SelectedChannel);

  // Refused when the new channel would find no place: every channel keeps a
  // place of its own.
  if (!cls.freePlaceAfter(bar.WorkingSettings, bar.ChannelCount - 1)) {
    // The store above reserved the shown channel's place; loading again releases it, as the next
    // store expects.
    cls.load(dialog, bar.SelectedChannel);
    return EndChannelBarAction(dialog);
  }

  bar.MaxChannels = MaxChannelsForChoices();
  ChangeChannelCount(dialog, kMoreChannelsArrowId);
  uint32_t added = bar.ChannelCount - 1;
  // With no number of its own, the new channel gets the first free entry selected by the load
  // below, and the store reserves it. If counters 1 and 2 are taken, the list starts at 3 and the
  // channel takes 3.
  ChannelNumberOf(bar.WorkingSettings, added) = 0;
  cls.prepareAdded(bar.WorkingSettings, added);
  cls.load(dialog, added);
  cls.store(dialog, added);
  cls.load(dialog, bar.SelectedChannel);
  return EndChannelBarAction(dialog);
}

void OnCopyToAll(const ModuleDialogClass& cls, HWND dialog, bool all) {
  ChannelBarStateData& bar = ChannelBarState;
  cls.store(dialog, bar.SelectedChannel);
  // Returns the shown channel's cell to 0. Without this, choosing another number later would leave
  // the old one reserved as well.
  cls.load(dialog, bar.SelectedChannel);
  for (uint32_t i = 0; i < bar.ChannelCount; ++i) {
    if (i != bar.SelectedChannel) {
      cls.copySettings(bar.WorkingSettings, bar.SelectedChannel, i, all, bar.LastEditedControl);
    }
  }
}

BOOL OnOk(const ModuleDialogClass& cls, HWND dialog) {
  ModuleDialogStateData& state = ModuleDialogState;
  ChannelBarStateData& bar = ChannelBarState;
  // Checked again here because an experiment may have started after the controls were enabled; all
  // edits are then dropped.
  if (ExperimentRuns()) {
    EndModuleDialog(dialog, 0);
    return TRUE;
  }
  // Must come before the tables are compared: the shown channel's cell reads 0 until it is stored,
  // and its place would be freed below.
  cls.store(dialog, bar.SelectedChannel);

  ModuleRecord* record = state.Record;
  GetDlgItemTextA(dialog, kModuleNameId, ModuleName(record), kModuleNameLimit + 1);
  GetDlgItemTextA(dialog, kModuleDescriptionId, ModuleDescription(record),
                  kModuleDescriptionLimit + 1);
  std::memcpy(ModuleSettingsBlock(record), bar.WorkingSettings, cls.settingsSize);

  // The dialog only ever clears cells that hold its own key: these are the
  // places the module gave up.
  for (std::size_t cell = 0; cell < cls.cellCount; ++cell) {
    // Example: a channel moves from counter 1 to counter 2. Cell 0 held the key at the start and
    // is 0 now, so it is freed; the loop below then claims cell 1. A cell that was empty at the
    // start is never freed.
    if (cls.initialTable[cell] != 0 && state.WorkingChannelTable[cell] == 0) cls.freeCell(cell);
  }
  for (uint32_t i = 0; i < bar.ChannelCount; ++i) {
    if (!cls.cellOf(bar.WorkingSettings, i)) continue;  // no place, nothing to claim
    ClaimArguments claim = cls.claimArguments(bar.WorkingSettings, i);
    // The stored number is 1-based and the claim takes the 0-based place. The cellOf test above
    // has excluded 0, which would give -1.
    ClaimChannel(state.Unit, cls.kind, state.ModuleKey,
                 static_cast<int32_t>(ChannelNumberOf(bar.WorkingSettings, i)) - 1, claim.value,
                 claim.flags);
  }

  // The claims above still read the working copy, so it can be released only now.
  FreeWorkingSettings();
  auto changeSize = HostFunction<HostChangeModuleSizeFn>(kFn_ChangeModuleSize);
  int32_t count = static_cast<int32_t>(bar.ChannelCount);
  if (changeSize != nullptr) {
    // The channels count on one side only, inputs or outputs; the other side is passed as 0.
    changeSize(record, cls.countIsInputs ? count : 0, cls.countIsInputs ? 0 : count);
  }
  EndDialog(dialog, 1);
  return TRUE;
}

bool IsTracked(const ModuleDialogClass& cls, int id) {
  if (id == kModuleNameId || id == kModuleDescriptionId || id == kChannelNameId) return true;
  return std::find(cls.focusTracked.begin(), cls.focusTracked.end(), id) != cls.focusTracked.end();
}

INT_PTR OnCommand(const ModuleDialogClass& cls, HWND dialog, WPARAM wParam) {
  int id = LOWORD(wParam);
  int code = HIWORD(wParam);
  switch (id) {
    case IDOK:
      return code == BN_CLICKED ? OnOk(cls, dialog) : FALSE;
    case IDCANCEL:
      if (code != BN_CLICKED) return FALSE;
      EndModuleDialog(dialog, 0);
      return TRUE;
    case kHelpId:
      if (code != BN_CLICKED) return FALSE;
      WinHelpA(HostWindow, kHelpFile, HELP_CONTEXT, cls.helpContext);
      ChannelBarState.LastEditedControl = 0;
      return TRUE;
    case kFewerChannelsArrowId:
      return code == BN_CLICKED ? OnFewerChannels(cls, dialog) : FALSE;
    case kMoreChannelsArrowId:
      return code == BN_CLICKED ? OnMoreChannels(cls, dialog) : FALSE;
    default:
      break;
  }
  // Tracked ids return here whatever the notification, so a class that handles a control in its
  // command callback must not list it as tracked.
  if (IsTracked(cls, id)) {
    if (code == EN_SETFOCUS || code == CBN_SETFOCUS) ChannelBarState.LastEditedControl = id;
    return FALSE;
  }
  INT_PTR result = FALSE;
  if (cls.command(dialog, id, code, &result)) return result;
  return FALSE;
}

}  // namespace

INT_PTR RunModuleDialog(const ModuleDialogClass& cls, HWND dialog, UINT message, WPARAM wParam,
                        LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(cls, dialog, lParam);
    case WM_COMMAND:
      // No working copy exists before initialisation, after a failed allocation or once the dialog
      // has ended; notifications sent then have nothing to act on.
      if (ChannelBarState.WorkingSettings == nullptr) return FALSE;
      return OnCommand(cls, dialog, wParam);
    case CHBN_BUTTONDOWN:
      if (ChannelBarState.WorkingSettings == nullptr) return FALSE;
      return OnChannelButtonDown(cls, dialog, wParam, lParam);
    case DLGM_COPYLASTEDITED:
    case DLGM_COPYALL:
      if (ChannelBarState.WorkingSettings == nullptr) return FALSE;
      OnCopyToAll(cls, dialog, message == DLGM_COPYALL);
      return FALSE;
    case WM_DESTROY:
      // A dialog closed other than by OK or Cancel still returns its copy.
      FreeWorkingSettings();
      return FALSE;
    default:
      return FALSE;
  }
}

void ShowChannelIdentity(HWND dialog, uint32_t channel, const char* unitName) {
  uint8_t* block = ChannelBarState.WorkingSettings;
  // Sized by the unit name but also used for the channel name, so kChannelNameSize must not exceed
  // kUnitNameSize. Clearing it before each copy keeps the text terminated and free of leftovers.
  char text[kUnitNameSize + 1] = {};
  std::snprintf(text, sizeof(text), "%u", channel);
  SetDlgItemTextA(dialog, kShownChannelIndexId, text);
  std::memset(text, 0, sizeof(text));
  std::memcpy(text, ChannelNameOf(block, channel), kChannelNameSize);
  SetDlgItemTextA(dialog, kChannelNameId, text);
  std::memset(text, 0, sizeof(text));
  std::memcpy(text, unitName, kUnitNameSize);
  SetDlgItemTextA(dialog, kUnitNameId, text);
}

void StoreChannelName(HWND dialog, uint32_t channel) {
  // The size passed includes the terminating null: 20 characters take 21 bytes of the name field.
  GetDlgItemTextA(dialog, kChannelNameId, ChannelNameOf(ChannelBarState.WorkingSettings, channel),
                  kChannelNameLimit + 1);
}

void FillList(HWND dialog, int id, std::span<const char* const> texts, uint32_t selected) {
  SendDlgItemMessageA(dialog, id, CB_RESETCONTENT, 0, 0);
  for (const char* text : texts) {
    // The list index is later stored as the setting, so the list has to keep the order in which
    // the texts are added.
    SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  // An index of -1 clears the selection, so an out-of-range setting is not shown as some valid
  // entry.
  WPARAM selection = selected < texts.size() ? selected : static_cast<WPARAM>(-1);
  SendDlgItemMessageA(dialog, id, CB_SETCURSEL, selection, 0);
}

std::optional<uint32_t> ListSelection(HWND dialog, int id) {
  LRESULT selection = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  // Windows reports a list without a selection as CB_ERR, which is -1.
  if (selection < 0) return std::nullopt;
  return static_cast<uint32_t>(selection);
}

// Example with key 7, cells 7, 9, 7, 0 and own number 3: numbers 1 and 2 are skipped, 3 and 4 are
// listed, entry 0 is selected and cell 3 becomes 0. If another module holds the own number, it is
// not listed and the first free number is selected instead.
void BuildNumberList(HWND dialog, int listId, uint32_t channel, uint32_t cells) {
  ModuleDialogStateData& state = ModuleDialogState;
  uint32_t own = ValidPlace(ChannelBarState.WorkingSettings, channel, cells);
  SendDlgItemMessageA(dialog, listId, CB_RESETCONTENT, 0, 0);
  uint32_t count = 0;
  WPARAM selected = 0;
  for (uint32_t number = 1; number <= cells; ++number) {
    int32_t& cell = state.WorkingChannelTable[number - 1];
    bool isOwn = number == own && cell == state.ModuleKey;
    if (cell != 0 && !isOwn) continue;
    char text[12];
    std::snprintf(text, sizeof(text), "%u", number);
    SendDlgItemMessageA(dialog, listId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (number == own) {
      cell = 0;
      selected = count;
    }
    // Records the number behind each list index, because skipped numbers make the two differ.
    state.ChannelChoices[count++] = ChannelChoice{number, 0};
  }
  state.ChannelChoiceCount = count;
  SendDlgItemMessageA(dialog, listId, CB_SETCURSEL, count > 0 ? selected : static_cast<WPARAM>(-1),
                      0);
}

// Reads the choices left by the last BuildNumberList, which must have been for the same channel.
// That call also cleared the channel's former cell, so only the new one is marked here.
void StoreNumberChoice(HWND dialog, int listId, uint32_t channel) {
  ModuleDialogStateData& state = ModuleDialogState;
  auto selection = ListSelection(dialog, listId);
  if (!selection || *selection >= state.ChannelChoiceCount) {
    ChannelNumberOf(ChannelBarState.WorkingSettings, channel) = 0;  // no place to take
    return;
  }
  uint32_t number = state.ChannelChoices[*selection].number;
  ChannelNumberOf(ChannelBarState.WorkingSettings, channel) = number;
  state.WorkingChannelTable[number - 1] = state.ModuleKey;
}

bool AnyFreeCell(uint32_t cells) {
  const int32_t* table = ModuleDialogState.WorkingChannelTable;
  // A 0 means free, so a module key must never be 0.
  return std::any_of(table, table + cells, [](int32_t owner) { return owner == 0; });
}
