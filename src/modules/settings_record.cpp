// The settings block of the four classes: defaults, the claim arguments of a
// channel and the search for a free place in the class's ownership copy.
#include <cstdio>
#include <cstring>

#include "host/extension.h"
#include "modules/module_family.h"

using namespace settings_layout;

int ChannelCount(const ModuleFamily& f, const ModuleRecord* record) {
  int32_t n = f.channelsAreInputs ? ModuleInputCount(record) : ModuleOutputCount(record);
  if (n < 0) return 0;
  return n > static_cast<int32_t>(kSettingsChannels) ? static_cast<int>(kSettingsChannels) : n;
}

void SetChannelCount(const ModuleFamily& f, ModuleRecord* record, int n) {
  if (f.channelsAreInputs) {
    SetModuleInputCount(record, n);
  } else {
    SetModuleOutputCount(record, n);
  }
}

void WriteDefaultSettings(const ModuleFamily& f, uint8_t* block) {
  const char* shortName = ShortClassNames[static_cast<int>(f.moduleClass)];
  for (std::size_t i = 0; i < kSettingsChannels; ++i) {
    char name[kChannelNameSize] = {};
    std::snprintf(name, sizeof name, "%.12s %u", shortName, static_cast<unsigned>(i));
    std::memcpy(block + kChannelName + i * kChannelNameSize, name, sizeof name);
    SetSettingWord(block, kChannelNumber, i, 0);
    SetSettingWord(block, kWord448, i, f.defaultWord448);
    SetSettingWord(block, kWord512, i, f.defaultWord512);
    if (f.kind == ModuleKind::Counter) {
      SetSettingWord(block, kDebounceIndex, i, kDefaultDebounceIndex);
      SetSettingWord(block, kChannelSpare, i, 0);
    }
  }
}

ClaimArguments ChannelClaimArguments(const ModuleFamily& f, const uint8_t* block, std::size_t i) {
  const uint32_t word448 = SettingWord(block, kWord448, i);
  const uint32_t word512 = SettingWord(block, kWord512, i);
  switch (f.kind) {
    case ModuleKind::Analog:
      // The thermocouple code goes into the claim only, as the settings
      // dialog claims it: stored back at a load, it made the next save of a
      // block the dialog had written differ from the one before.
      return AnalogClaimKeepingPlace(word448, word512);
    case ModuleKind::Digital:
      // The class says which way its lines go, not a stored (perhaps
      // damaged) LineDirection: an input line marked "output" would get no
      // port in the scan.
      return DigitalClaimArguments(f.defaultWord448,
                                   word512 & ~static_cast<uint32_t>(kDigitalOutputFlag));
    case ModuleKind::Counter:
      return CounterClaimKeepingPlace(word448, word512, SettingWord(block, kDebounceIndex, i));
  }
  return ClaimArguments{0, 0};
}

int ChannelSlot(const ModuleFamily& f, const uint8_t* block, std::size_t i) {
  if (f.kind != ModuleKind::Analog) return 0;
  return static_cast<int>(
      InputConfigurationOf(static_cast<int32_t>(SettingWord(block, kWord512, i))));
}

int32_t& PlaceOwner(const ModuleFamily& f, int place, int slot) {
  const int width = f.kind == ModuleKind::Analog ? kAnalogConfigurations : 1;
  return f.initialTable[place * width + slot];
}

bool PlaceIsFree(const ModuleFamily& f, int place, int slot) {
  if (place < 0 || place >= f.placeCount) return false;
  if (f.kind != ModuleKind::Analog) return PlaceOwner(f, place, 0) == 0;
  // A differential input uses the whole row; a single-ended input shares it
  // with the other single-ended input but never with a differential one.
  switch (static_cast<InputConfiguration>(slot)) {
    case InputConfiguration::Differential:
      return PlaceOwner(f, place, 0) == 0 && PlaceOwner(f, place, 1) == 0 &&
             PlaceOwner(f, place, 2) == 0;
    case InputConfiguration::SingleEndedLow:
      return PlaceOwner(f, place, 0) == 0 && PlaceOwner(f, place, 1) == 0;
    case InputConfiguration::SingleEndedHigh:
      return PlaceOwner(f, place, 0) == 0 && PlaceOwner(f, place, 2) == 0;
  }
  return false;
}

int FindFreePlace(const ModuleFamily& f, int slot) {
  for (int p = 0; p < f.placeCount; ++p) {
    if (PlaceIsFree(f, p, slot)) return p;
  }
  return -1;
}
