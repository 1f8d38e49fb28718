// The frame the four module settings dialogs share: working copies of the
// settings block and of the unit's ownership table, the channel bar actions
// with store-then-load, the copy-to-all messages, OK, Cancel and Help. A small
// table per class says where the classes differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "dialogs/channel_bar.h"
#include "engine/engine.h"
#include "host/host_records.h"
#include "modules/module_settings.h"
#include "modules/settings_tables.h"
#include "platform/win32.h"

// Messages from outside the extension asking to copy the shown channel's
// settings to every other channel.
inline constexpr UINT DLGM_COPYLASTEDITED = 1031;
inline constexpr UINT DLGM_COPYALL = 1032;

// Frame controls, the same in all four templates.
inline constexpr int kModuleNameId = IDC_MODULE_NAME_FIELD;
inline constexpr int kModuleDescriptionId = IDC_MODULE_DESCRIPTION_FIELD;
inline constexpr int kShownChannelIndexId = IDC_SELECTED_CHANNEL_FIELD;
inline constexpr int kChannelNameId = IDC_CHANNEL_NAME_FIELD;
inline constexpr int kUnitNameId = IDC_UNIT_NAME_TEXT;
inline constexpr int kHelpId = IDC_HELP_BUTTON;

inline constexpr int kChannelNameLimit = 20;
inline constexpr int kModuleNameLimit = 12;
inline constexpr int kModuleDescriptionLimit = 40;

// The largest ownership table: 30 analog rows of 3 cells.
inline constexpr std::size_t kMaxTableCells = 90;

// One entry of the shown channel's input list: a row, line or counter number
// and, for analog inputs, the configuration flag of the entry.
struct ChannelChoice {
  uint32_t number;
  uint32_t flag;
};

// State of the open module dialog (one is open at a time).
struct ModuleDialogStateData {
  ModuleRecord* Record;
  int32_t ModuleKey;
  int32_t Unit;
  int32_t WorkingChannelTable[kMaxTableCells];
  ChannelChoice ChannelChoices[kMaxTableCells];
  uint32_t ChannelChoiceCount;
};
extern ModuleDialogStateData ModuleDialogState;

// Where the module dialog classes differ.
struct ModuleDialogClass {
  ModuleKind kind;
  uint32_t settingsSize;
  std::size_t cellCount;  // 90 analog, 32 lines, 4 counters
  int32_t* initialTable;  // the class-wide InitialChannelTable
  bool countIsInputs;     // VRNX_DO: its channels are inputs
  DWORD helpContext;
  std::span<const int> lockedControls;  // disabled while an experiment runs
  std::span<const int> focusTracked;    // their focus makes them the last edited control
  void (*load)(HWND dialog, uint32_t channel);
  void (*store)(HWND dialog, uint32_t channel);
  // The working-table cell of the channel's place, or nothing when it has none.
  std::optional<std::size_t> (*cellOf)(const uint8_t* block, uint32_t channel);
  // FreeChannel for a cell the module gave up.
  void (*freeCell)(std::size_t cell);
  // Whether a new channel after `channel` would find a place.
  bool (*freePlaceAfter)(const uint8_t* block, uint32_t channel);
  // The settings a new channel takes over from the one before it.
  void (*prepareAdded)(uint8_t* block, uint32_t added);
  // Copies settings from one channel to another: everything 1032 copies when
  // `all` is set, else what 1031 copies for the last edited control.
  void (*copySettings)(uint8_t* block, uint32_t from, uint32_t to, bool all, int32_t lastEdited);
  ClaimArguments (*claimArguments)(const uint8_t* block, uint32_t channel);
  // Class controls besides the frame's; returns true when it handled the
  // command and sets *result.
  bool (*command)(HWND dialog, int id, int code, INT_PTR* result);
};

INT_PTR RunModuleDialog(const ModuleDialogClass& cls, HWND dialog, UINT message, WPARAM wParam,
                        LPARAM lParam);

// Helpers for the class files.
// The settings block fields every class has at the same offsets.
static_assert(offsetof(AnalogInputSettings, ChannelNumber) ==
              offsetof(FrequencyInputSettings, ChannelNumber));
static_assert(offsetof(AnalogInputSettings, ChannelNumber) ==
              offsetof(DigitalSettings, ChannelNumber));
inline char* ChannelNameOf(uint8_t* block, uint32_t channel) {
  return reinterpret_cast<char*>(block) + channel * kChannelNameSize;
}
inline uint32_t& ChannelNumberOf(uint8_t* block, uint32_t channel) {
  return reinterpret_cast<uint32_t*>(block + offsetof(AnalogInputSettings, ChannelNumber))[channel];
}
inline uint32_t ChannelNumberOf(const uint8_t* block, uint32_t channel) {
  return reinterpret_cast<const uint32_t*>(block +
                                           offsetof(AnalogInputSettings, ChannelNumber))[channel];
}
// The channel's stored number when it names a place of the table (1..limit),
// else 0: a damaged block never indexes outside the table.
inline uint32_t ValidPlace(const uint8_t* block, uint32_t channel, uint32_t limit) {
  uint32_t number = ChannelNumberOf(block, channel);
  return number >= 1 && number <= limit ? number : 0;
}

// Shared load and store steps.
void ShowChannelIdentity(HWND dialog, uint32_t channel, const char* unitName);
void StoreChannelName(HWND dialog, uint32_t channel);
void FillList(HWND dialog, int id, std::span<const char* const> texts, uint32_t selected);
// A list's selection, or nothing when it has none.
std::optional<uint32_t> ListSelection(HWND dialog, int id);
// Lines and counters: the free numbers and the channel's own, own selected.
void BuildNumberList(HWND dialog, int listId, uint32_t channel, uint32_t cells);
// Lines and counters: the selected number becomes the channel's place.
void StoreNumberChoice(HWND dialog, int listId, uint32_t channel);
bool AnyFreeCell(uint32_t cells);
inline uint32_t SettingsWord(const uint8_t* block, std::size_t offset, uint32_t channel) {
  return reinterpret_cast<const uint32_t*>(block + offset)[channel];
}
inline uint32_t& SettingsWord(uint8_t* block, std::size_t offset, uint32_t channel) {
  return reinterpret_cast<uint32_t*>(block + offset)[channel];
}
