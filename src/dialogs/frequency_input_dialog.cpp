// Settings dialog of a VRNX_FI module: per channel its name, its counter on
// the unit, the counter type, the counting edge and the debounce time.
#include <array>
#include <cstring>

#include "dialogs/dialogs.h"
#include "dialogs/module_dialog_frame.h"
#include "dialogs/module_dialogs.h"
#include "modules/modules.h"

namespace {

// Supplies the counter-specific half of a module settings dialog and hands it to the shared frame
// as a table of callbacks. RunModuleDialog loads a channel into the controls, stores it back
// before the selection or the count changes, and uses the other callbacks while adding, copying
// and confirming. Edits go to the working copy in ChannelBarState, so the module's own block stays
// untouched until OK. Each store must follow a load of the same channel, because loading releases
// the channel's counter in the working table and storing reserves one again.
constexpr int kRisingEdgeId = IDC_RISING_EDGE_RADIO;
constexpr int kFallingEdgeId = IDC_FALLING_EDGE_RADIO;
constexpr int kTypeListId = IDC_COUNTER_TYPE_LIST;
constexpr int kDebounceListId = IDC_DEBOUNCE_LIST;
constexpr int kCounterListId = IDC_COUNTER_LIST;

constexpr uint32_t kCells = kCounters;

// In CounterType order.
constexpr std::array<const char*, 5> kCounterTypeTexts = {
    "Pulses/Scan", "Totalize", "Frequency", "% Low", "% High",
};
// In DebounceIndex order.
constexpr std::array<const char*, 4> kDebounceTexts = {
    "0 mSec",
    "0.8 mSec",
    "3.2 mSec",
    "13 mSec",
};

FrequencyInputSettings& Block(uint8_t* block) {
  return *reinterpret_cast<FrequencyInputSettings*>(block);
}
const FrequencyInputSettings& Block(const uint8_t* block) {
  return *reinterpret_cast<const FrequencyInputSettings*>(block);
}
// Needs a non-null working copy; RunModuleDialog drops commands and channel messages while there
// is none.
FrequencyInputSettings& Working() { return Block(ChannelBarState.WorkingSettings); }

// Turns the 1-based counter number into a 0-based cell: 1 gives cell 0, 3 gives cell 2. A number
// of 0 or above kCells gives nothing, and the frame then neither frees nor claims a place.
std::optional<std::size_t> CellOf(const uint8_t* block, uint32_t channel) {
  uint32_t counter = ValidPlace(block, channel, kCells);
  if (counter == 0) return std::nullopt;
  return counter - 1;
}

void FreeCell(std::size_t cell) {
  FreeChannel(ModuleDialogState.Unit, ModuleKind::Counter, ModuleDialogState.ModuleKey,
              static_cast<int32_t>(cell), 0, 0);
}

// Any free counter suits any channel, so the arguments don't matter. The shown channel must be
// stored first, or its own counter would count as free.
bool FreePlaceAfter(const uint8_t*, uint32_t) { return AnyFreeCell(kCells); }

// Needs added >= 1, since it reads the channel before. The counter number is left out because two
// channels must not share a counter.
void PrepareAdded(uint8_t* block, uint32_t added) {
  FrequencyInputSettings& settings = Block(block);
  settings.CounterType[added] = settings.CounterType[added - 1];
  settings.EdgeFlags[added] = settings.EdgeFlags[added - 1];
  settings.DebounceIndex[added] = settings.DebounceIndex[added - 1];
  settings.ChannelSpare[added] = settings.ChannelSpare[added - 1];
}

// The counter number is not copied even with all set, so each channel keeps its own place. Both
// radio ids select the same copy because they edit one flag.
void CopySettings(uint8_t* block, uint32_t from, uint32_t to, bool all, int32_t lastEdited) {
  FrequencyInputSettings& settings = Block(block);
  if (all || lastEdited == kChannelNameId) {
    std::memcpy(settings.ChannelName[to], settings.ChannelName[from], kChannelNameSize);
  }
  if (all || lastEdited == kTypeListId) settings.CounterType[to] = settings.CounterType[from];
  if (all || lastEdited == kRisingEdgeId || lastEdited == kFallingEdgeId) {
    settings.EdgeFlags[to] = settings.EdgeFlags[from];
  }
  if (all || lastEdited == kDebounceListId) {
    settings.DebounceIndex[to] = settings.DebounceIndex[from];
  }
  if (all) settings.ChannelSpare[to] = settings.ChannelSpare[from];
}

ClaimArguments ClaimArgumentsOf(const uint8_t* block, uint32_t channel) {
  const FrequencyInputSettings& settings = Block(block);
  return CounterClaimKeepingPlace(settings.CounterType[channel], settings.EdgeFlags[channel],
                                  settings.DebounceIndex[channel]);
}

bool Command(HWND, int id, int code, INT_PTR* result) {
  if (code != BN_CLICKED || (id != kRisingEdgeId && id != kFallingEdgeId)) return false;
  // The click writes the flag at once, without waiting for the next store.
  Working().EdgeFlags[ChannelBarState.SelectedChannel] = id == kRisingEdgeId ? kRisingEdgeFlag : 0;
  ChannelBarState.LastEditedControl = id;
  *result = FALSE;
  return true;
}

constexpr int kLocked[] = {kCounterListId, kRisingEdgeId, kFallingEdgeId, kTypeListId,
                           kDebounceListId};
// The edge buttons are absent because the frame doesn't pass tracked controls on to Command, which
// has to see their clicks.
constexpr int kTracked[] = {kCounterListId, kTypeListId, kDebounceListId};

const ModuleDialogClass kFrequencyDialog{
    .kind = ModuleKind::Counter,
    .settingsSize = sizeof(FrequencyInputSettings),
    .cellCount = kCells,
    .initialTable = FrequencyInitialChannelTable,
    .countIsInputs = false,
    .helpContext = 1007,
    .lockedControls = kLocked,
    .focusTracked = kTracked,
    .load = LoadFrequencyInputChannel,
    .store = StoreFrequencyInputChannel,
    .cellOf = CellOf,
    .freeCell = FreeCell,
    .freePlaceAfter = FreePlaceAfter,
    .prepareAdded = PrepareAdded,
    .copySettings = CopySettings,
    .claimArguments = ClaimArgumentsOf,
    .command = Command,
};

}  // namespace

void LoadFrequencyInputChannel(HWND dialog, uint32_t channel) {
  const FrequencyInputSettings& settings = Working();
  ShowChannelIdentity(dialog, channel, settings.UnitName);
  FillList(dialog, kTypeListId, kCounterTypeTexts, settings.CounterType[channel]);
  FillList(dialog, kDebounceListId, kDebounceTexts, settings.DebounceIndex[channel]);
  // A flag value other than kRisingEdgeFlag shows as falling, and the next store writes it back as
  // 0.
  CheckRadioButton(dialog, kRisingEdgeId, kFallingEdgeId,
                   settings.EdgeFlags[channel] == kRisingEdgeFlag ? kRisingEdgeId : kFallingEdgeId);
  BuildNumberList(dialog, kCounterListId, channel, kCells);
}

void StoreFrequencyInputChannel(HWND dialog, uint32_t channel) {
  FrequencyInputSettings& settings = Working();
  StoreChannelName(dialog, channel);
  StoreNumberChoice(dialog, kCounterListId, channel);
  // A stored type outside the list shows no selection; the store then leaves that value as it is.
  if (auto type = ListSelection(dialog, kTypeListId)) settings.CounterType[channel] = *type;
  if (auto debounce = ListSelection(dialog, kDebounceListId)) {
    settings.DebounceIndex[channel] = *debounce;
  }
  settings.EdgeFlags[channel] =
      IsDlgButtonChecked(dialog, kRisingEdgeId) == BST_CHECKED ? kRisingEdgeFlag : 0;
}

INT_PTR CALLBACK FrequencyInputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunModuleDialog(kFrequencyDialog, dialog, message, wParam, lParam);
}
