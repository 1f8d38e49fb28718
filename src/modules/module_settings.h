// A module's persisted settings block: 656 bytes (VRNX_AI, VRNX_DI, VRNX_DO)
// or 784 bytes (VRNX_FI). The host stores it with the worksheet, so every
// offset below is fixed; both builds are little-endian and lay it out alike.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kSettingsChannels = 16;
inline constexpr std::size_t kChannelNameSize = 24;
inline constexpr std::size_t kUnitNameSize = 64;

// The module's copy of the shared acquisition parameters.
struct SavedParameters {
  float SamplePeriodMs;
  uint32_t BlockSizeSetting;  // 0: the host's uiGlobalBlockSize
  uint32_t AcquisitionFlags;  // bit 0 overrange, bit 1 calibration, bits 2-3 rate unit
  uint32_t CalibrationTimeMs;
};

struct AnalogInputSettings {  // VRNX_AI
  char ChannelName[kSettingsChannels][kChannelNameSize];
  uint32_t ChannelNumber[kSettingsChannels];  // row 1..30; 0 = none
  uint32_t RangeIndex[kSettingsChannels];     // 0..15 voltage, 16..25 thermocouple
  uint32_t ChannelFlags[kSettingsChannels];
  char UnitName[kUnitNameSize];
  SavedParameters Saved;
};

struct DigitalSettings {  // VRNX_DI and VRNX_DO
  char ChannelName[kSettingsChannels][kChannelNameSize];
  uint32_t ChannelNumber[kSettingsChannels];  // line 1..32; 0 = none
  uint32_t LineDirection[kSettingsChannels];  // 0 input, 1 output
  uint32_t LineFlags[kSettingsChannels];      // VRNX_DO: 0x10 initial state High
  char UnitName[kUnitNameSize];
  SavedParameters Saved;
};

struct FrequencyInputSettings {  // VRNX_FI
  char ChannelName[kSettingsChannels][kChannelNameSize];
  uint32_t ChannelNumber[kSettingsChannels];  // counter 1..4; 0 = none
  uint32_t CounterType[kSettingsChannels];    // 0..4
  uint32_t EdgeFlags[kSettingsChannels];      // 8 rising, 0 falling
  uint32_t DebounceIndex[kSettingsChannels];  // 0..3
  uint32_t ChannelSpare[kSettingsChannels];
  char UnitName[kUnitNameSize];
  SavedParameters Saved;
};

static_assert(offsetof(AnalogInputSettings, ChannelName) == 0);
static_assert(offsetof(AnalogInputSettings, ChannelNumber) == 384);
static_assert(offsetof(AnalogInputSettings, RangeIndex) == 448);
static_assert(offsetof(AnalogInputSettings, ChannelFlags) == 512);
static_assert(offsetof(AnalogInputSettings, UnitName) == 576);
static_assert(offsetof(AnalogInputSettings, Saved) == 640);
static_assert(sizeof(AnalogInputSettings) == 656);

static_assert(offsetof(DigitalSettings, ChannelNumber) == 384);
static_assert(offsetof(DigitalSettings, LineDirection) == 448);
static_assert(offsetof(DigitalSettings, LineFlags) == 512);
static_assert(offsetof(DigitalSettings, UnitName) == 576);
static_assert(offsetof(DigitalSettings, Saved) == 640);
static_assert(sizeof(DigitalSettings) == 656);

static_assert(offsetof(FrequencyInputSettings, ChannelNumber) == 384);
static_assert(offsetof(FrequencyInputSettings, CounterType) == 448);
static_assert(offsetof(FrequencyInputSettings, EdgeFlags) == 512);
static_assert(offsetof(FrequencyInputSettings, DebounceIndex) == 576);
static_assert(offsetof(FrequencyInputSettings, ChannelSpare) == 640);
static_assert(offsetof(FrequencyInputSettings, UnitName) == 704);
static_assert(offsetof(FrequencyInputSettings, Saved) == 768);
static_assert(sizeof(FrequencyInputSettings) == 784);

static_assert(offsetof(SavedParameters, SamplePeriodMs) == 0);
static_assert(offsetof(SavedParameters, BlockSizeSetting) == 4);
static_assert(offsetof(SavedParameters, AcquisitionFlags) == 8);
static_assert(offsetof(SavedParameters, CalibrationTimeMs) == 12);
