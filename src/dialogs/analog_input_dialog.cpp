// Settings dialog of a VRNX_AI module: per channel its name, its input on the
// unit (a differential row or a single-ended low or high input), its range or
// thermocouple type and its sample duration.
#include <array>
#include <cstdio>
#include <cstring>

#include "dialogs/dialogs.h"
#include "dialogs/module_dialog_frame.h"
#include "dialogs/module_dialogs.h"
#include "host/dll_variables.h"
#include "modules/modules.h"

namespace {

// Edits the channels of an analog module in a working settings block, alongside a working table
// that records which module holds each input. The shared dialog frame drives the code through the
// hooks in kAnalogDialog. Loading a channel fills the controls and clears its own table cell, so
// that its input is offered as free; storing it reads the controls and writes the module's key
// back. Between the two the table lacks that claim, so code that changes the shown channel's place
// stores first and loads again afterwards.
constexpr int kSingleEndedId = IDC_SINGLE_ENDED_RADIO;
constexpr int kDifferentialId = IDC_DIFFERENTIAL_RADIO;
constexpr int kInputListId = IDC_ANALOG_INPUT_LIST;
constexpr int kRangeListId = IDC_RANGE_LIST;
constexpr int kDurationListId = IDC_SAMPLE_DURATION_LIST;

constexpr uint32_t kRows = kAnalogRows;
// The table has one cell for each configuration of each row. A cell holds 0 when free, otherwise
// the key of the module that claims it.
constexpr uint32_t kCells = kAnalogRows * kAnalogConfigurations;
constexpr uint32_t kDifferentialFlag = kAnalogDifferentialFlag;
constexpr uint32_t kHighInputFlag = kAnalogHighInputFlag;
constexpr uint32_t kConfigurationBits = kDifferentialFlag | kHighInputFlag;

// In RangeIndex order: 16 voltage ranges, then 10 thermocouple types.
constexpr std::array<const char*, 26> kRangeTexts = {
    "+/- 20.0 V", "+/- 10.0 V", "+/- 5.00 V",  "+/- 4.00 V",  "+/- 2.50 V",  "+/- 2.00 V",
    "+/- 1.25 V", "+/- 1.00 V", "+/- 625 mV",  "+/- 500 mV",  "+/- 312 mV",  "+/- 250 mV",
    "+/- 156 mV", "+/- 125 mV", "+/- 62.5 mV", "+/- 31.3 mV", "Type J TC",   "Type K TC",
    "Type T TC",  "Type E TC",  "Type N TC",   "Type N28 TC", "Type N14 TC", "Type S TC",
    "Type R TC",  "Type B TC",
};
// In sample duration index order.
constexpr std::array<const char*, 8> kDurationTexts = {
    "610 mSec", "370 mSec", "310 mSec", "130 mSec", "110 mSec", "40 mSec", "20 mSec", "12.5 mSec",
};

// Valid only while a dialog is open, since WorkingSettings is null otherwise. The bytes are viewed
// in place, so writes through the reference change the working copy.
AnalogInputSettings& Working() {
  return *reinterpret_cast<AnalogInputSettings*>(ChannelBarState.WorkingSettings);
}
// The same view for a block that the caller supplies, so the hooks using it don't depend on the
// working copy.
AnalogInputSettings& Block(uint8_t* block) {
  return *reinterpret_cast<AnalogInputSettings*>(block);
}
const AnalogInputSettings& Block(const uint8_t* block) {
  return *reinterpret_cast<const AnalogInputSettings*>(block);
}

int32_t* Table() { return ModuleDialogState.WorkingChannelTable; }
int32_t Key() { return ModuleDialogState.ModuleKey; }

// Rows count from 1 while the table counts from 0, hence the subtraction: row 1 starts at cell 0
// and row 2 at cell kAnalogConfigurations. Row 0 means no place and must be ruled out by the
// caller.
std::size_t CellIndex(uint32_t row, InputConfiguration configuration) {
  return (row - 1) * kAnalogConfigurations + static_cast<std::size_t>(configuration);
}
int32_t& Cell(uint32_t row, InputConfiguration configuration) {
  return Table()[CellIndex(row, configuration)];
}
// Differential use occupies the whole row, so all of its cells have to be free, not just the
// differential one.
bool RowEntirelyFree(uint32_t row) {
  return Cell(row, InputConfiguration::Differential) == 0 &&
         Cell(row, InputConfiguration::SingleEndedLow) == 0 &&
         Cell(row, InputConfiguration::SingleEndedHigh) == 0;
}
uint32_t LowestEntirelyFreeRow() {
  for (uint32_t row = 1; row <= kRows; ++row) {
    if (RowEntirelyFree(row)) return row;
  }
  // 0 can't be mistaken for a result, because rows start at 1.
  return 0;
}

InputConfiguration ConfigurationOf(uint32_t flags) {
  return InputConfigurationOf(static_cast<int32_t>(flags));
}
uint32_t DurationOf(uint32_t flags) {
  return (flags & kSampleDurationMask) >> kSampleDurationShift;
}

// The list and ChannelChoices grow in step, so a list position later finds its row and flag. The
// list must therefore keep insertion order. Row 3 with the suffix " H" appears as "3 H".
void AddChoice(HWND dialog, uint32_t row, uint32_t flag, const char* suffix) {
  ModuleDialogStateData& state = ModuleDialogState;
  char text[16];
  std::snprintf(text, sizeof(text), "%u%s", row, suffix);
  SendDlgItemMessageA(dialog, kInputListId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  state.ChannelChoices[state.ChannelChoiceCount++] = ChannelChoice{row, flag};
}

// A differential channel is offered every row nobody uses, a single-ended one
// every free single input of a row nobody uses differentially (low before
// high); either way also its own input, whose cell is cleared while shown.
void BuildInputList(HWND dialog, uint32_t channel) {
  ModuleDialogStateData& state = ModuleDialogState;
  const AnalogInputSettings& settings = Working();
  InputConfiguration own = ConfigurationOf(settings.ChannelFlags[channel]);
  // 0 when the channel has no valid place; no row then matches as its own and no cell is cleared.
  uint32_t ownRow = ValidPlace(ChannelBarState.WorkingSettings, channel, kRows);
  SendDlgItemMessageA(dialog, kInputListId, CB_RESETCONTENT, 0, 0);
  state.ChannelChoiceCount = 0;
  // If the channel's own input is not offered, the first entry is selected, and the next store
  // takes that input.
  WPARAM selected = 0;

  auto offer = [&](uint32_t row, InputConfiguration configuration, const char* suffix) {
    int32_t& cell = Cell(row, configuration);
    bool isOwn = row == ownRow && configuration == own;
    // An occupied cell is offered only if it is this channel's own and carries this module's key.
    // The key alone isn't enough, because another channel of the same module leaves the same key.
    if (cell != 0 && !(isOwn && cell == Key())) return;
    if (isOwn) {
      cell = 0;
      // Taken before AddChoice raises the count, so it is the position the new entry will get.
      selected = state.ChannelChoiceCount;
    }
    AddChoice(dialog, row,
              static_cast<uint32_t>(kAnalogConfigurationFlags[static_cast<int>(configuration)]),
              suffix);
  };

  for (uint32_t row = 1; row <= kRows; ++row) {
    if (own == InputConfiguration::Differential) {
      // A differential input needs both single inputs of the row, so one of them in use rules the
      // row out.
      if (Cell(row, InputConfiguration::SingleEndedLow) == 0 &&
          Cell(row, InputConfiguration::SingleEndedHigh) == 0) {
        offer(row, InputConfiguration::Differential, "");
      }
    } else if (Cell(row, InputConfiguration::Differential) == 0) {
      offer(row, InputConfiguration::SingleEndedLow, " L");
      offer(row, InputConfiguration::SingleEndedHigh, " H");
    }
  }
  // Position -1 leaves the list without a selection when there is nothing to offer;
  // StoreAnalogInputChannel then stores the channel without a place.
  SendDlgItemMessageA(dialog, kInputListId, CB_SETCURSEL,
                      state.ChannelChoiceCount > 0 ? selected : static_cast<WPARAM>(-1), 0);
}

// Maps a channel to its table cell from the row and flags in the given block. A channel without a
// valid place has no cell.
std::optional<std::size_t> CellOf(const uint8_t* block, uint32_t channel) {
  uint32_t row = ValidPlace(block, channel, kRows);
  if (row == 0) return std::nullopt;
  return CellIndex(row, ConfigurationOf(Block(block).ChannelFlags[channel]));
}

// Undoes CellIndex: the quotient is the row counted from 0 and the remainder is the configuration.
// The first cell of row 2, kAnalogConfigurations, gives quotient 1 and remainder 0.
void FreeCell(std::size_t cell) {
  FreeChannel(ModuleDialogState.Unit, ModuleKind::Analog, Key(),
              static_cast<int32_t>(cell / kAnalogConfigurations), 0,
              kAnalogConfigurationFlags[cell % kAnalogConfigurations]);
}

// Tells whether one more channel of the same configuration would fit. The answer comes from the
// working table, so a channel whose cell is cleared while shown counts as free space.
bool FreePlaceAfter(const uint8_t* block, uint32_t channel) {
  bool differential =
      ConfigurationOf(Block(block).ChannelFlags[channel]) == InputConfiguration::Differential;
  for (uint32_t row = 1; row <= kRows; ++row) {
    if (differential ? RowEntirelyFree(row)
                     : Cell(row, InputConfiguration::Differential) == 0 &&
                           (Cell(row, InputConfiguration::SingleEndedLow) == 0 ||
                            Cell(row, InputConfiguration::SingleEndedHigh) == 0)) {
      return true;
    }
  }
  return false;
}

// The new channel inherits range, configuration and duration from the one before it, so added must
// be at least 1. The input number is not copied, as two channels can't hold the same input.
void PrepareAdded(uint8_t* block, uint32_t added) {
  AnalogInputSettings& settings = Block(block);
  settings.RangeIndex[added] = settings.RangeIndex[added - 1];
  settings.ChannelFlags[added] = settings.ChannelFlags[added - 1];
}

// Copies either all shared settings or just the one belonging to the last edited control. The
// input is never copied, even with all set, since it has to stay unique to its channel.
void CopySettings(uint8_t* block, uint32_t from, uint32_t to, bool all, int32_t lastEdited) {
  AnalogInputSettings& settings = Block(block);
  if (all || lastEdited == kChannelNameId) {
    std::memcpy(settings.ChannelName[to], settings.ChannelName[from], kChannelNameSize);
  }
  if (all || lastEdited == kRangeListId) {
    settings.RangeIndex[to] = settings.RangeIndex[from];
    // A restored thermocouple channel carries its old code in the flags.
    settings.ChannelFlags[to] &= ~kThermocoupleFlagMask;
  }
  if (all || lastEdited == kDurationListId) {
    // Only the duration bits are replaced; the target's configuration bits stay, because they
    // belong to the input it holds.
    settings.ChannelFlags[to] = (settings.ChannelFlags[to] & ~kSampleDurationMask) |
                                (settings.ChannelFlags[from] & kSampleDurationMask);
  }
}

ClaimArguments ClaimArgumentsOf(const uint8_t* block, uint32_t channel) {
  const AnalogInputSettings& settings = Block(block);
  uint32_t flags = settings.ChannelFlags[channel];
  return AnalogClaimKeepingPlace(settings.RangeIndex[channel], flags);
}

// "Single Ended": a differential channel becomes the low input of its row.
void SwitchToSingleEnded(HWND dialog) {
  uint32_t channel = ChannelBarState.SelectedChannel;
  AnalogInputSettings& settings = Working();
  if (ConfigurationOf(settings.ChannelFlags[channel]) != InputConfiguration::Differential) return;
  // Saves pending edits and puts the channel's claim back in the table. Each way out from here
  // loads the channel again, which clears the claim and rebuilds the list for its configuration.
  StoreAnalogInputChannel(dialog, channel);
  // Read after the store, which may just have moved the channel to another row picked in the list.
  uint32_t row = ValidPlace(ChannelBarState.WorkingSettings, channel, kRows);
  if (row != 0) {
    // A low input held by another module (a damaged table) is never taken.
    if (Cell(row, InputConfiguration::SingleEndedLow) != 0) {
      LoadAnalogInputChannel(dialog, channel);
      return;
    }
    // The claim moves within the row, so a channel on differential row 5 ends up on "5 L" with its
    // number unchanged.
    Cell(row, InputConfiguration::Differential) = 0;
    Cell(row, InputConfiguration::SingleEndedLow) = Key();
  }
  settings.ChannelFlags[channel] &= ~kDifferentialFlag;
  LoadAnalogInputChannel(dialog, channel);
}

// "Differential": a single-ended channel keeps its row when the row's other
// input is free, else moves to the lowest row nobody uses. With no such row
// it stays single-ended, so it never loses its place.
void SwitchToDifferential(HWND dialog) {
  uint32_t channel = ChannelBarState.SelectedChannel;
  AnalogInputSettings& settings = Working();
  InputConfiguration configuration = ConfigurationOf(settings.ChannelFlags[channel]);
  if (configuration == InputConfiguration::Differential) return;
  StoreAnalogInputChannel(dialog, channel);
  uint32_t row = ValidPlace(ChannelBarState.WorkingSettings, channel, kRows);
  // The channel's own claim is released first, otherwise it would make its row look occupied. A
  // channel on "3 H" then keeps row 3 if "3 L" is free; if not, the lowest entirely free row is
  // used.
  if (row != 0 && Cell(row, configuration) == Key()) Cell(row, configuration) = 0;
  uint32_t target = row != 0 && RowEntirelyFree(row) ? row : LowestEntirelyFreeRow();
  if (target == 0) {
    // Restores the claim released above, so the table again matches the unchanged settings.
    if (row != 0) Cell(row, configuration) = Key();
    LoadAnalogInputChannel(dialog, channel);
    return;
  }
  settings.ChannelNumber[channel] = target;
  // The high-input flag is cleared along with setting the differential one, because a differential
  // channel takes the whole row.
  settings.ChannelFlags[channel] =
      (settings.ChannelFlags[channel] & ~kHighInputFlag) | kDifferentialFlag;
  Cell(target, InputConfiguration::Differential) = Key();
  LoadAnalogInputChannel(dialog, channel);
}

bool Command(HWND dialog, int id, int code, INT_PTR* result) {
  // Other notifications and other controls return false, which leaves them unhandled here.
  if (code != BN_CLICKED) return false;
  if (id == kSingleEndedId) {
    SwitchToSingleEnded(dialog);
  } else if (id == kDifferentialId) {
    SwitchToDifferential(dialog);
  } else {
    return false;
  }
  // CopySettings has no case for either radio button, so a copy limited to this control changes
  // nothing.
  ChannelBarState.LastEditedControl = id;
  *result = FALSE;
  return true;
}

constexpr int kLocked[] = {kInputListId, kRangeListId, kDurationListId, kDifferentialId,
                           kSingleEndedId};
// The radio buttons are absent because Command records them in LastEditedControl itself.
constexpr int kTracked[] = {kInputListId, kRangeListId, kDurationListId};

// Binds the analog code to the shared frame. The hooks receive settings as raw bytes, so
// settingsSize must match the type they cast to, and cellCount must cover the indexes that
// CellIndex produces.
const ModuleDialogClass kAnalogDialog{
    .kind = ModuleKind::Analog,
    .settingsSize = sizeof(AnalogInputSettings),
    .cellCount = kCells,
    .initialTable = &AnalogInitialChannelTable[0][0],
    .countIsInputs = false,
    .helpContext = 1005,
    .lockedControls = kLocked,
    .focusTracked = kTracked,
    .load = LoadAnalogInputChannel,
    .store = StoreAnalogInputChannel,
    .cellOf = CellOf,
    .freeCell = FreeCell,
    .freePlaceAfter = FreePlaceAfter,
    .prepareAdded = PrepareAdded,
    .copySettings = CopySettings,
    .claimArguments = ClaimArgumentsOf,
    .command = Command,
};

}  // namespace

// Loading has a side effect on the table: BuildInputList clears the channel's cell. Store the
// channel before showing another one, or its input will look free.
void LoadAnalogInputChannel(HWND dialog, uint32_t channel) {
  const AnalogInputSettings& settings = Working();
  ShowChannelIdentity(dialog, channel, settings.UnitName);
  FillList(dialog, kRangeListId, kRangeTexts, settings.RangeIndex[channel]);
  FillList(dialog, kDurationListId, kDurationTexts, DurationOf(settings.ChannelFlags[channel]));
  bool differential =
      ConfigurationOf(settings.ChannelFlags[channel]) == InputConfiguration::Differential;
  // Windows clears every button in the id range from the first to the second and checks the third,
  // so the two ids must be the ends of a range holding only this group.
  CheckRadioButton(dialog, kSingleEndedId, kDifferentialId,
                   differential ? kDifferentialId : kSingleEndedId);
  EnableWindow(GetDlgItem(dialog, kSingleEndedId), bExperimentIsRunning == 0);
  EnableWindow(GetDlgItem(dialog, kDifferentialId), bExperimentIsRunning == 0);
  BuildInputList(dialog, channel);
}

void StoreAnalogInputChannel(HWND dialog, uint32_t channel) {
  ModuleDialogStateData& state = ModuleDialogState;
  AnalogInputSettings& settings = Working();
  StoreChannelName(dialog, channel);
  // A list without a selection leaves the stored range as it was; the duration below is handled
  // the same way.
  if (auto range = ListSelection(dialog, kRangeListId)) settings.RangeIndex[channel] = *range;
  uint32_t duration =
      ListSelection(dialog, kDurationListId).value_or(DurationOf(settings.ChannelFlags[channel]));
  auto entry = ListSelection(dialog, kInputListId);
  if (!entry || *entry >= state.ChannelChoiceCount) {
    // No input to take: the channel keeps its configuration and has no place.
    settings.ChannelNumber[channel] = 0;
    // Keeping the configuration bits lets the next load offer inputs of the same kind. Other flag
    // bits besides the duration are dropped.
    settings.ChannelFlags[channel] =
        (settings.ChannelFlags[channel] & kConfigurationBits) | (duration << kSampleDurationShift);
    return;
  }
  ChannelChoice choice = state.ChannelChoices[*entry];
  settings.ChannelNumber[channel] = choice.number;
  // The flags are rebuilt from the choice and the duration alone, so older bits don't survive.
  // Choosing "3 H" stores number 3 with the high-input flag.
  settings.ChannelFlags[channel] = choice.flag | (duration << kSampleDurationShift);
  // Writes back the claim that loading cleared, or claims the newly chosen input. The previously
  // held cell is already 0, so a change of input needs no separate release.
  Cell(choice.number, ConfigurationOf(choice.flag)) = Key();
}

INT_PTR CALLBACK AnalogInputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunModuleDialog(kAnalogDialog, dialog, message, wParam, lParam);
}
