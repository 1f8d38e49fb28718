// The unit and channel registry: which device name each unit record has,
// which modules are bound to it, which module owns each analog row, digital
// line and counter, and the list of attached devices.
#include <cstring>
#include <iterator>

#include "driver/driver_api.h"
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/user_dialogs.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "platform/win32.h"

UnitTableData UnitTable{};
DeviceListData DeviceList{};
int32_t AttachedDeviceCount = 0;
char CurrentDeviceName[kDeviceNameSize] = {};
int32_t DeviceSelected = 0;

namespace {

constexpr int kFamilyPrefixLength = 4;
// Entries the driver's list block holds beyond its count, in case a device
// is attached between the count and the list.
constexpr int64_t kDeviceListSlack = 4;
// The host's allocator takes a 32-bit size; keep well inside it.
constexpr int64_t kMaxDeviceListBytes = INT32_MAX;
// BindModuleToUnit's answer when the unit already holds 16 modules of the
// kind, and ReleaseModuleFromUnit's when the key is not bound there.
constexpr int kSlotsExhausted = 4096;

void BeginRegistryChange() { ReturnToIdle(); }

// Where the key is bound, if anywhere: a module number names one module.
struct KeyBinding {
  int unit = -1;
  int kind = -1;
};

KeyBinding FindKeyBinding(int32_t key) {
  for (int u = 0; u < kMaxUnits; ++u) {
    for (int k = 0; k < static_cast<int>(std::size(UnitTable.ModuleSlots[u])); ++k) {
      for (const int32_t slot : UnitTable.ModuleSlots[u][k]) {
        if (slot == key) return {u, k};
      }
    }
  }
  return {};
}

int KindIndex(ModuleKind kind) { return static_cast<int>(kind); }

struct WaitCursor {
  HCURSOR previous = nullptr;
  bool shown = false;
  void Show() {
    previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    shown = true;
  }
  void Restore() {
    if (shown) SetCursor(previous);
    shown = false;
  }
};

// The family names listed so far and where the unit's own name was met.
struct Listing {
  char (*names)[kDeviceNameSize];
  uint32_t listed = 0;
  int32_t matchIndex = 0;
  bool matched = false;
};

void ListName(Listing& listing, const char* name, const char* unitName) {
  if (!HasFamilyPrefix(name) || listing.listed >= kMaxListedDevices) return;
  CopyDeviceName(listing.names[listing.listed], name);
  if (unitName != nullptr && !listing.matched &&
      DeviceNamesEqual(listing.names[listing.listed], unitName)) {
    listing.matchIndex = static_cast<int32_t>(listing.listed);
    listing.matched = true;
  }
  ++listing.listed;
}

// Bytes of the driver's list block for count devices: the driver writes only
// as many entries as it counts, so the block is sized from that count. 0 when
// the count is negative or the block too large to ask of the host.
uint32_t DeviceListBytes(int32_t count) {
  if (count < 0) return 0;
  const int64_t bytes = (static_cast<int64_t>(count) + kDeviceListSlack) * kDeviceNameSize;
  return bytes > kMaxDeviceListBytes ? 0 : static_cast<uint32_t>(bytes);
}

void ListAttachedDevices(Listing& listing, const char* unitName) {
  const uint32_t bytes = DeviceListBytes(AttachedDeviceCount);
  if (bytes == 0) return;
  auto* block = static_cast<char*>(HostMemAlloc(bytes));
  if (block == nullptr) return;
  std::memset(block, 0, bytes);
  const int capacity = static_cast<int>(bytes / kDeviceNameSize);
  // The capacity goes in as a bound a driver may honour; the real one writes
  // the count back and nothing more than it counted.
  int written = capacity;
  Driver.GetDeviceList(block, &written);
  if (written > capacity) written = capacity;
  for (int i = 0; i < written; ++i) {
    char name[kDeviceNameSize];
    CopyDeviceName(name, block + static_cast<size_t>(i) * kDeviceNameSize);
    ListName(listing, name, unitName);
  }
  HostDoMemFree(block);
}

// The listing of the named unit records, kept while the records stay as they
// were: the preparation of every output of an experiment lists them, and
// nothing changes them in between.
struct UnitListing {
  bool made = false;
  UnitRecord records[kMaxUnits];  // the records it was made from
  char names[kMaxUnits][kDeviceNameSize];
  uint32_t listed = 0;
  int32_t matchIndex[kMaxUnits];  // where unit u's name was listed first; -1: nowhere
};
UnitListing KeptUnitListing;

const UnitListing& CurrentUnitListing() {
  UnitListing& kept = KeptUnitListing;
  if (kept.made && std::memcmp(kept.records, UnitTable.Units, sizeof kept.records) == 0) {
    return kept;
  }
  std::memcpy(kept.records, UnitTable.Units, sizeof kept.records);
  Listing listing{kept.names};
  for (const UnitRecord& record : kept.records) {
    if (record.Name[0] != '\0') ListName(listing, record.Name, nullptr);
  }
  kept.listed = listing.listed;
  for (int u = 0; u < kMaxUnits; ++u) {
    kept.matchIndex[u] = -1;
    for (uint32_t i = 0; i < kept.listed && kept.matchIndex[u] < 0; ++i) {
      if (DeviceNamesEqual(kept.names[i], kept.records[u].Name)) {
        kept.matchIndex[u] = static_cast<int32_t>(i);
      }
    }
  }
  kept.made = true;
  return kept;
}

void ListUnitRecords(Listing& listing, int32_t unit) {
  const UnitListing& kept = CurrentUnitListing();
  std::memcpy(listing.names, kept.names, kept.listed * sizeof kept.names[0]);
  listing.listed = kept.listed;
  listing.matched = IsUnitIndex(unit) && kept.matchIndex[unit] >= 0;
  listing.matchIndex = listing.matched ? kept.matchIndex[unit] : 0;
}

}  // namespace

void CopyDeviceName(char* dst, const char* src) {
  const size_t length = strnlen(src, kDeviceNameSize - 1);
  std::memmove(dst, src, length);
  std::memset(dst + length, 0, kDeviceNameSize - length);
}

bool DeviceNamesEqual(const char* a, const char* b) {
  return std::strncmp(a, b, kDeviceNameSize) == 0;
}

bool HasFamilyPrefix(const char* name) {
  return std::strncmp(name, kFamilyPrefix, kFamilyPrefixLength) == 0;
}

int BindModuleToUnit(int32_t* unitOut, ModuleKind kind, int32_t key, char* name, int32_t ask) {
  // The result must differ from the key for a refused bind.
  if (!IsModuleKey(key)) return key == 0 ? kSlotsExhausted : 0;
  if (!IsModuleKindValue(kind)) return 0;
  if (const KeyBinding bound = FindKeyBinding(key); bound.unit >= 0) {
    // The module binds again by the name of its own unit (a second restore):
    // done already, and it keeps its unit. Bound anywhere else the key is a
    // stale binding, refused like a full unit before any record is named.
    const bool sameUnit = ask == 0 && name != nullptr && bound.kind == KindIndex(kind) &&
                          DeviceNamesEqual(UnitTable.Units[bound.unit].Name, name);
    if (!sameUnit) return kSlotsExhausted;
    BeginRegistryChange();
    CopyDeviceName(CurrentDeviceName, name);
    if (unitOut != nullptr) *unitOut = bound.unit;
    return key;
  }
  BeginRegistryChange();
  if (ask != 0) {
    // Only this dialog's OK may confirm a name: a flag left from an earlier
    // dialog would bind whatever CurrentDeviceName holds, and so would OK
    // while the experiment runs, which leaves the flag as it is.
    DeviceSelected = 0;
    const INT_PTR chosen = DialogBoxParamA(ExtensionInstance, "VRNX_HW_SELECT_DIALOG",
                                           GetActiveWindow(), UserDialogs.selectDevice, 0);
    // 0 is Cancel, -1 a dialog that could not open.
    if (chosen <= 0 || DeviceSelected == 0) return 0;
    CurrentDeviceName[kDeviceNameSize - 1] = '\0';
  } else {
    if (name == nullptr) return 0;
    CopyDeviceName(CurrentDeviceName, name);
  }
  // An empty name would match a free record and name none: refused like a
  // cancelled selection, so UnitsInUse keeps counting named records.
  if (CurrentDeviceName[0] == '\0') return 0;

  int unit = -1;
  for (int i = 0; i < kMaxUnits && unit < 0; ++i) {
    if (DeviceNamesEqual(UnitTable.Units[i].Name, CurrentDeviceName)) unit = i;
  }
  if (unit < 0) {
    for (int i = 0; i < kMaxUnits && unit < 0; ++i) {
      if (UnitTable.Units[i].Name[0] == '\0') unit = i;
    }
    if (unit < 0) return kMsgMaxUnitsInUse;
    CopyDeviceName(UnitTable.Units[unit].Name, CurrentDeviceName);
    ++UnitTable.UnitsInUse;
  }
  if (name != nullptr) CopyDeviceName(name, CurrentDeviceName);
  if (unitOut != nullptr) *unitOut = unit;

  int32_t* slots = UnitTable.ModuleSlots[unit][KindIndex(kind)];
  int32_t* freeSlot = nullptr;
  for (int s = 0; s < kModulesPerUnitAndKind && freeSlot == nullptr; ++s) {
    if (slots[s] == 0) freeSlot = &slots[s];
  }
  if (freeSlot == nullptr) return kSlotsExhausted;
  *freeSlot = key;
  ++UnitTable.ModuleCounts[unit][KindIndex(kind)];
  ++UnitTable.BoundModuleTotal;
  return key;
}

int ReleaseModuleFromUnit(int32_t unit, ModuleKind kind, int32_t key) {
  if (!IsUnitIndex(unit) || !IsModuleKindValue(kind) || key == 0) return kSlotsExhausted;
  BeginRegistryChange();
  int32_t* slots = UnitTable.ModuleSlots[unit][KindIndex(kind)];
  int32_t* slot = nullptr;
  for (int s = 0; s < kModulesPerUnitAndKind && slot == nullptr; ++s) {
    if (slots[s] == key) slot = &slots[s];
  }
  if (slot == nullptr) return kSlotsExhausted;
  *slot = 0;
  --UnitTable.ModuleCounts[unit][KindIndex(kind)];
  --UnitTable.BoundModuleTotal;
  const int32_t* counts = UnitTable.ModuleCounts[unit];
  if (counts[0] + counts[1] + counts[2] == 0) {
    --UnitTable.UnitsInUse;
    // Only the first character: the device selection dialog still reads the
    // rest when it makes up a new name.
    UnitTable.Units[unit].Name[0] = '\0';
  }
  return 0;
}

int EnumerateDevices(int32_t unit, ModuleKind, int32_t, char (*names)[kDeviceNameSize],
                     uint32_t* count, int32_t* index, int32_t fill) {
  WaitCursor cursor;
  const bool idle = CurrentState() == AcquisitionState::Idle;
  if (idle) {
    cursor.Show();
    Driver.PreOpen(0);
    Driver.Close(Driver.Open(kFamilyPrefix));
    int attached = 0;
    Driver.GetDeviceCount(&attached);
    AttachedDeviceCount = attached;
  }
  if (fill == 0 || names == nullptr || count == nullptr) {
    cursor.Restore();
    return 1;
  }
  if (AttachedDeviceCount <= 0) {
    ReturnToIdle();
    *count = 0;
    names[0][0] = '\0';
    cursor.Restore();
    return 0;
  }

  // A unit index outside the table has no name to look for.
  const char* unitName = IsUnitIndex(unit) ? UnitTable.Units[unit].Name : nullptr;
  Listing listing{names};
  if (idle) {
    ListAttachedDevices(listing, unitName);
  } else {
    ListUnitRecords(listing, unit);
  }
  if (unitName != nullptr) CopyDeviceName(CurrentDeviceName, unitName);
  *count = listing.listed;
  if (index != nullptr) *index = listing.matched ? listing.matchIndex : 0;
  cursor.Restore();
  return listing.matched ? 1 : 0;
}

namespace {

// The owner, value and flag cells a claim writes; null where the kind has none.
struct ChannelCells {
  int32_t* owner = nullptr;
  int32_t* value = nullptr;
  int32_t* flags = nullptr;
};

bool FindChannelCells(int32_t unit, ModuleKind kind, int32_t channel, int32_t flags,
                      ChannelCells& cells) {
  if (!IsUnitIndex(unit) || channel < 0) return false;
  switch (kind) {
    case ModuleKind::Analog: {
      if (channel >= kAnalogRows) return false;
      AnalogChannelTable& table = UnitTable.Analog[unit];
      const InputConfiguration configuration = InputConfigurationOf(flags);
      const int slot = configuration == InputConfiguration::SingleEndedHigh ? 1 : 0;
      cells.owner = &table.Owner[channel][static_cast<int>(configuration)];
      cells.value = &table.Gain[channel][slot];
      cells.flags = &table.Flags[channel][slot];
      return true;
    }
    case ModuleKind::Digital: {
      if (channel >= kDigitalLines) return false;
      DigitalLineTable& table = UnitTable.Digital[unit];
      cells.owner = &table.Owner[channel];
      cells.flags = &table.Flags[channel];
      return true;
    }
    case ModuleKind::Counter: {
      if (channel >= kCounters) return false;
      CounterTable& table = UnitTable.Counters[unit];
      cells.owner = &table.Owner[channel];
      cells.value = &table.Setting[channel];
      cells.flags = &table.Flags[channel];
      return true;
    }
  }
  return false;
}

}  // namespace

// A unit, channel, kind or key outside its table is refused with 0 and
// changes nothing, the acquisition state included.
int ClaimChannel(int32_t unit, ModuleKind kind, int32_t key, int32_t channel, int32_t value,
                 int32_t flags) {
  ChannelCells cells;
  if (!IsModuleKey(key) || !FindChannelCells(unit, kind, channel, flags, cells)) return 0;
  BeginRegistryChange();
  *cells.owner = key;
  *cells.flags = flags;
  if (cells.value != nullptr) *cells.value = value;
  return 1;
}

int FreeChannel(int32_t unit, ModuleKind kind, int32_t, int32_t channel, int32_t, int32_t flags) {
  ChannelCells cells;
  if (!FindChannelCells(unit, kind, channel, flags, cells)) return 0;
  BeginRegistryChange();
  *cells.owner = 0;
  *cells.flags = 0;
  if (cells.value != nullptr) *cells.value = 0;
  return 1;
}

int GetChannelTable(int32_t unit, ModuleKind kind, int32_t, int32_t* dst) {
  if (!IsUnitIndex(unit) || dst == nullptr) return 0;
  switch (kind) {
    case ModuleKind::Analog:
      std::memcpy(dst, UnitTable.Analog[unit].Owner, sizeof(UnitTable.Analog[unit].Owner));
      return 1;
    case ModuleKind::Digital:
      std::memcpy(dst, UnitTable.Digital[unit].Owner, sizeof(UnitTable.Digital[unit].Owner));
      return 1;
    case ModuleKind::Counter:
      std::memcpy(dst, UnitTable.Counters[unit].Owner, sizeof(UnitTable.Counters[unit].Owner));
      return 1;
  }
  return 0;
}

void ResetRegistry() {
  UnitTable = UnitTableData{};
  KeptUnitListing.made = false;
  DeviceList = DeviceListData{};
  AttachedDeviceCount = 0;
  std::memset(CurrentDeviceName, 0, sizeof(CurrentDeviceName));
  DeviceSelected = 0;
}
