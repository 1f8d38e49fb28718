// Code tables that turn a module's stored settings into the values the
// registry records for a claimed channel, and the claim arguments per class.
// Every lookup is bounds-checked: a settings block from a worksheet is outside
// input, so a damaged index never reads past a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Voltage ranges 0..15, thermocouple types 16..25.
inline constexpr uint32_t kVoltageRangeCount = 16;
inline constexpr uint32_t kFirstThermocoupleRange = 16;
inline constexpr uint32_t kRangeIndexCount = 26;
inline constexpr uint32_t kCounterTypeCount = 5;
inline constexpr uint32_t kDebounceCount = 4;

// Indexed by RangeIndex 0..15.
inline constexpr std::array<uint32_t, 16> GainCodeTable = {
    0x08, 0x09, 0x18, 0x00, 0x19, 0x01, 0x1A, 0x10, 0x1B, 0x11, 0x1C, 0x12, 0x1D, 0x13, 0x14, 0x15,
};

// Indexed by RangeIndex - 16 (16..25); "Type N TC" and "Type N28 TC" share 0x280.
inline constexpr std::array<uint32_t, 10> ThermocoupleFlagTable = {
    0x080, 0x100, 0x180, 0x200, 0x280, 0x280, 0x300, 0x380, 0x400, 0x480,
};

// Indexed by CounterType 0..4.
inline constexpr std::array<uint32_t, 5> CounterTypeCodeTable = {
    0x020000, 0x040000, 0x080000, 0x100000, 0x200000,
};

// Indexed by DebounceIndex 0..3.
inline constexpr std::array<uint32_t, 4> DebounceCodeTable = {0, 1, 2, 3};

// Bits 7..10 of an analog channel's flag word hold the thermocouple code.
inline constexpr uint32_t kThermocoupleFlagMask = 0x780;
// Bits 20..22: the sample duration index 0..7.
inline constexpr uint32_t kSampleDurationMask = 0x700000;
inline constexpr uint32_t kSampleDurationShift = 20;
// EdgeFlags: count on the rising edge.
inline constexpr uint32_t kRisingEdgeFlag = 8;
// LineFlags of an output line that starts High.
inline constexpr uint32_t kInitialHighFlag = 0x10;

// Entry `index` of `table`, or nothing when the index lies outside it.
template <typename T, std::size_t N>
constexpr std::optional<T> LookupCode(const std::array<T, N>& table, uint32_t index) {
  if (index >= N) return std::nullopt;
  return table[index];
}

constexpr std::optional<uint32_t> GainCodeFor(uint32_t rangeIndex) {
  return LookupCode(GainCodeTable, rangeIndex);
}
constexpr std::optional<uint32_t> ThermocoupleFlagFor(uint32_t rangeIndex) {
  if (rangeIndex < kFirstThermocoupleRange) return std::nullopt;
  return LookupCode(ThermocoupleFlagTable, rangeIndex - kFirstThermocoupleRange);
}
constexpr std::optional<uint32_t> CounterTypeCodeFor(uint32_t counterType) {
  return LookupCode(CounterTypeCodeTable, counterType);
}
constexpr std::optional<uint32_t> DebounceCodeFor(uint32_t debounceIndex) {
  return LookupCode(DebounceCodeTable, debounceIndex);
}

// The (value, flags) pair handed to ClaimChannel and FreeChannel.
struct ClaimArguments {
  int32_t value;
  int32_t flags;
};

// VRNX_AI: the gain code for a voltage range; for a thermocouple type value 0
// and the type's code OR'ed into the flags (the claim's only: the block keeps
// its flags). Nothing for a RangeIndex above 25.
constexpr std::optional<ClaimArguments> AnalogClaimArguments(uint32_t rangeIndex,
                                                             uint32_t channelFlags) {
  if (auto gain = GainCodeFor(rangeIndex)) {
    return ClaimArguments{static_cast<int32_t>(*gain), static_cast<int32_t>(channelFlags)};
  }
  if (auto tc = ThermocoupleFlagFor(rangeIndex)) {
    return ClaimArguments{0, static_cast<int32_t>(channelFlags | *tc)};
  }
  return std::nullopt;
}

// VRNX_DI and VRNX_DO: value 0, flags LineDirection OR LineFlags.
constexpr ClaimArguments DigitalClaimArguments(uint32_t lineDirection, uint32_t lineFlags) {
  return ClaimArguments{0, static_cast<int32_t>(lineDirection | lineFlags)};
}

// VRNX_FI: value EdgeFlags OR the debounce code, flags the counter type code.
// Nothing for a CounterType above 4 or a DebounceIndex above 3.
constexpr std::optional<ClaimArguments> CounterClaimArguments(uint32_t counterType,
                                                              uint32_t edgeFlags,
                                                              uint32_t debounceIndex) {
  auto type = CounterTypeCodeFor(counterType);
  auto debounce = DebounceCodeFor(debounceIndex);
  if (!type || !debounce) return std::nullopt;
  return ClaimArguments{static_cast<int32_t>(edgeFlags | *debounce), static_cast<int32_t>(*type)};
}

// The claim of a saved place whose setting lies outside its table (a damaged
// or foreign block): the place is still owned, with the gain code or counter
// type left 0. A settings dialog and a load claim such a place alike.
constexpr ClaimArguments AnalogClaimKeepingPlace(uint32_t rangeIndex, uint32_t channelFlags) {
  return AnalogClaimArguments(rangeIndex, channelFlags)
      .value_or(ClaimArguments{0, static_cast<int32_t>(channelFlags)});
}
constexpr ClaimArguments CounterClaimKeepingPlace(uint32_t counterType, uint32_t edgeFlags,
                                                  uint32_t debounceIndex) {
  return CounterClaimArguments(counterType, edgeFlags, debounceIndex)
      .value_or(ClaimArguments{static_cast<int32_t>(edgeFlags), 0});
}

// Defaults written for every channel position at creation.
inline constexpr uint32_t kDefaultRangeIndex = 2;          // "+/- 5.00 V"
inline constexpr uint32_t kDefaultAnalogFlags = 0x700008;  // differential, duration 7
inline constexpr uint32_t kDefaultCounterType = 2;         // "Frequency"
inline constexpr uint32_t kDefaultEdgeFlags = kRisingEdgeFlag;
inline constexpr uint32_t kDefaultDebounceIndex = 0;  // "0 mSec"

static_assert(AnalogClaimArguments(kDefaultRangeIndex, kDefaultAnalogFlags)->value == 0x18);
static_assert(AnalogClaimArguments(17, kDefaultAnalogFlags)->flags == 0x700108);
static_assert(!AnalogClaimArguments(26, 0).has_value());
static_assert(CounterClaimArguments(1, 0, 2)->value == 2);
static_assert(CounterClaimArguments(1, 0, 2)->flags == 0x040000);
static_assert(CounterClaimArguments(kDefaultCounterType, kDefaultEdgeFlags, 0)->value == 8);
static_assert(!CounterClaimArguments(5, 8, 0).has_value());
static_assert(!CounterClaimArguments(0, 8, 4).has_value());
