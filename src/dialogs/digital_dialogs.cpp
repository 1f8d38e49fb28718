// Settings dialogs of VRNX_DI and VRNX_DO modules: per channel its name and
// its line on the unit; an output line also has its initial state. Input and
// output modules share the unit's 32 lines.
#include <cstring>

#include "dialogs/dialogs.h"
#include "dialogs/module_dialog_frame.h"
#include "dialogs/module_dialogs.h"
#include "modules/modules.h"

namespace {

// Supplies what is particular to digital modules and leaves the running of the dialog to
// RunModuleDialog, which gets one table of functions and control ids for inputs and one for
// outputs. The load and store functions carry a channel between the controls and the working
// settings that ChannelBarState points to. The others translate between channels, lines and cells,
// prepare the arguments for claiming a line, and copy settings between channels.
constexpr int kInitialLowId = IDC_INITIAL_LOW_RADIO;
constexpr int kInitialHighId = IDC_INITIAL_HIGH_RADIO;
constexpr int kLineListId = IDC_DIGITAL_LINE_LIST;

constexpr uint32_t kCells = kDigitalLines;

// Views the raw bytes of a settings block as DigitalSettings, so the block must really have that
// layout. Changes through the reference go straight into the block.
DigitalSettings& Block(uint8_t* block) { return *reinterpret_cast<DigitalSettings*>(block); }
const DigitalSettings& Block(const uint8_t* block) {
  return *reinterpret_cast<const DigitalSettings*>(block);
}
// Valid only while a module dialog is open, as WorkingSettings is null otherwise.
DigitalSettings& Working() { return Block(ChannelBarState.WorkingSettings); }

std::optional<std::size_t> CellOf(const uint8_t* block, uint32_t channel) {
  uint32_t line = ValidPlace(block, channel, kCells);
  if (line == 0) return std::nullopt;
  return line - 1;
}

void FreeCell(std::size_t cell) {
  FreeChannel(ModuleDialogState.Unit, ModuleKind::Digital, ModuleDialogState.ModuleKey,
              static_cast<int32_t>(cell), 0, 0);
}

// Any free line suits any digital channel, so neither the block nor the channel matters here.
bool FreePlaceAfter(const uint8_t*, uint32_t) { return AnyFreeCell(kCells); }

// A new digital channel takes over nothing from the one before it.
void PrepareAdded(uint8_t*, uint32_t) {}

void CopyName(DigitalSettings& settings, uint32_t from, uint32_t to) {
  std::memcpy(settings.ChannelName[to], settings.ChannelName[from], kChannelNameSize);
}

void CopyInputSettings(uint8_t* block, uint32_t from, uint32_t to, bool all, int32_t lastEdited) {
  // The line is not copied; the target channel keeps its own.
  if (all || lastEdited == kChannelNameId) CopyName(Block(block), from, to);
}

void CopyOutputSettings(uint8_t* block, uint32_t from, uint32_t to, bool all, int32_t lastEdited) {
  DigitalSettings& settings = Block(block);
  if (all || lastEdited == kChannelNameId) CopyName(settings, from, to);
  // Both radio buttons express one flag word, so either of them as the last edit copies that word.
  if (!all && (lastEdited == kInitialLowId || lastEdited == kInitialHighId)) {
    settings.LineFlags[to] = settings.LineFlags[from];
  }
}

ClaimArguments InputClaimArguments(const uint8_t* block, uint32_t channel) {
  // An input line whatever the block's flags say.
  return ClaimArguments{0, static_cast<int32_t>(Block(block).LineFlags[channel] &
                                                ~static_cast<uint32_t>(kDigitalOutputFlag))};
}

// The stored word says only whether the line starts high, as OutputCommand writes kInitialHighFlag
// or 0. The output flag is therefore added here, or the claim would not be marked as an output.
ClaimArguments OutputClaimArguments(const uint8_t* block, uint32_t channel) {
  return ClaimArguments{0,
                        static_cast<int32_t>(Block(block).LineFlags[channel] | kDigitalOutputFlag)};
}

bool NoClassCommand(HWND, int, int, INT_PTR*) { return false; }

bool OutputCommand(HWND, int id, int code, INT_PTR* result) {
  if (code != BN_CLICKED || (id != kInitialLowId && id != kInitialHighId)) return false;
  // A click goes into the working copy at once. LastEditedControl is set with it, so that
  // CopyOutputSettings can tell that the initial state was the last thing changed.
  Working().LineFlags[ChannelBarState.SelectedChannel] =
      id == kInitialHighId ? kInitialHighFlag : 0;
  ChannelBarState.LastEditedControl = id;
  *result = FALSE;
  return true;
}

constexpr int kInputLocked[] = {kLineListId};
constexpr int kOutputLocked[] = {kLineListId, kInitialLowId, kInitialHighId};
constexpr int kTracked[] = {kLineListId};

// Shares its cell functions with the output table; the two differ in how they load, store, copy
// and claim a channel. With no radio buttons to handle, its command function declines everything.
const ModuleDialogClass kDigitalInputDialog{
    .kind = ModuleKind::Digital,
    .settingsSize = sizeof(DigitalSettings),
    .cellCount = kCells,
    .initialTable = DigitalInputInitialChannelTable,
    .countIsInputs = false,
    .helpContext = 1006,
    .lockedControls = kInputLocked,
    .focusTracked = kTracked,
    .load = LoadDigitalInputChannel,
    .store = StoreDigitalInputChannel,
    .cellOf = CellOf,
    .freeCell = FreeCell,
    .freePlaceAfter = FreePlaceAfter,
    .prepareAdded = PrepareAdded,
    .copySettings = CopyInputSettings,
    .claimArguments = InputClaimArguments,
    .command = NoClassCommand,
};

const ModuleDialogClass kDigitalOutputDialog{
    .kind = ModuleKind::Digital,
    .settingsSize = sizeof(DigitalSettings),
    .cellCount = kCells,
    .initialTable = DigitalOutputInitialChannelTable,
    .countIsInputs = true,
    .helpContext = 1009,
    .lockedControls = kOutputLocked,
    .focusTracked = kTracked,
    .load = LoadDigitalOutputChannel,
    .store = StoreDigitalOutputChannel,
    .cellOf = CellOf,
    .freeCell = FreeCell,
    .freePlaceAfter = FreePlaceAfter,
    .prepareAdded = PrepareAdded,
    .copySettings = CopyOutputSettings,
    .claimArguments = OutputClaimArguments,
    .command = OutputCommand,
};

}  // namespace

void LoadDigitalInputChannel(HWND dialog, uint32_t channel) {
  ShowChannelIdentity(dialog, channel, Working().UnitName);
  BuildNumberList(dialog, kLineListId, channel, kCells);
}

// Leaves LineFlags alone, since an input has no initial state to store.
void StoreDigitalInputChannel(HWND dialog, uint32_t channel) {
  StoreChannelName(dialog, channel);
  StoreNumberChoice(dialog, kLineListId, channel);
}

void LoadDigitalOutputChannel(HWND dialog, uint32_t channel) {
  const DigitalSettings& settings = Working();
  ShowChannelIdentity(dialog, channel, settings.UnitName);
  // Checks one button and clears the others in the id range, so no unrelated control may have an
  // id between these two.
  CheckRadioButton(
      dialog, kInitialLowId, kInitialHighId,
      (settings.LineFlags[channel] & kInitialHighFlag) != 0 ? kInitialHighId : kInitialLowId);
  BuildNumberList(dialog, kLineListId, channel, kCells);
}

void StoreDigitalOutputChannel(HWND dialog, uint32_t channel) {
  StoreChannelName(dialog, channel);
  StoreNumberChoice(dialog, kLineListId, channel);
  // Replaces the whole word with kInitialHighFlag or 0, the same two values OutputCommand writes,
  // so a click and a store agree.
  Working().LineFlags[channel] =
      IsDlgButtonChecked(dialog, kInitialHighId) == BST_CHECKED ? kInitialHighFlag : 0;
}

INT_PTR CALLBACK DigitalInputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunModuleDialog(kDigitalInputDialog, dialog, message, wParam, lParam);
}

INT_PTR CALLBACK DigitalOutputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunModuleDialog(kDigitalOutputDialog, dialog, message, wParam, lParam);
}
