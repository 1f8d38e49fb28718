// What the four module classes share: one descriptor per class with the
// points in which their message handling differs, the settings block read
// through fixed offsets, and the handlers and callbacks written once for all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/engine.h"
#include "host/host_api.h"
#include "host/host_records.h"
#include "modules/module_settings.h"
#include "modules/modules.h"
#include "modules/settings_tables.h"
#include "platform/win32.h"

// Index into ShortClassNames, in registration order.
enum class ModuleClass : int {
  AnalogInput = 0,
  FrequencyInput = 1,
  DigitalInput = 2,
  DigitalOutput = 3
};

struct ModuleFamily {
  ModuleClass moduleClass;
  ModuleKind kind;
  bool channelsAreInputs;  // VRNX_DO: its channels are its inputs
  const char* dialogName;
  const DLGPROC& dialogProc;  // in UserDialogs, handed in by the extension's entry
  int32_t* initialTable;      // the class's InitialChannelTable, owner words
  int placeCount;             // analog rows, counters or lines of a unit
  std::size_t unitNameOffset;
  std::size_t savedOffset;
  uint32_t defaultWord448;  // RangeIndex, CounterType or LineDirection
  uint32_t defaultWord512;  // ChannelFlags, EdgeFlags or LineFlags
};

extern const ModuleFamily AnalogInputFamily;
extern const ModuleFamily FrequencyInputFamily;
extern const ModuleFamily DigitalInputFamily;
extern const ModuleFamily DigitalOutputFamily;

// ---------------------------------------------------------------------------
// Settings block fields by offset (the block is host memory, maybe unaligned).
namespace settings_layout {
inline constexpr std::size_t kChannelName = 0;
inline constexpr std::size_t kChannelNumber = 384;
inline constexpr std::size_t kWord448 = 448;        // RangeIndex, CounterType, LineDirection
inline constexpr std::size_t kWord512 = 512;        // ChannelFlags, EdgeFlags, LineFlags
inline constexpr std::size_t kDebounceIndex = 576;  // VRNX_FI
inline constexpr std::size_t kChannelSpare = 640;   // VRNX_FI
}  // namespace settings_layout

inline uint32_t SettingWord(const uint8_t* block, std::size_t arrayOffset, std::size_t i) {
  return ReadField<uint32_t>(block, arrayOffset + i * sizeof(uint32_t));
}
inline void SetSettingWord(uint8_t* block, std::size_t arrayOffset, std::size_t i, uint32_t v) {
  WriteField<uint32_t>(block, arrayOffset + i * sizeof(uint32_t), v);
}
inline SavedParameters ReadSavedParameters(const ModuleFamily& f, const uint8_t* block) {
  return ReadField<SavedParameters>(block, f.savedOffset);
}
inline void WriteSavedParameters(const ModuleFamily& f, uint8_t* block, const SavedParameters& s) {
  WriteField<SavedParameters>(block, f.savedOffset, s);
}
inline char* UnitNameOf(const ModuleFamily& f, uint8_t* block) {
  return reinterpret_cast<char*>(block + f.unitNameOffset);
}

// The unit word of a module whose restore found no unit record: it names no
// unit, so every engine call through it is refused and it claims nothing.
inline constexpr int32_t kUnboundUnit = -1;

// The module's channel count (outputs, or inputs for VRNX_DO), cut to what
// the per-channel tables hold.
int ChannelCount(const ModuleFamily& f, const ModuleRecord* record);
void SetChannelCount(const ModuleFamily& f, ModuleRecord* record, int n);

// ---------------------------------------------------------------------------
// Settings record (settings_record.cpp)
void WriteDefaultSettings(const ModuleFamily& f, uint8_t* block);
// Claim arguments of channel i from its stored settings; the block is left
// as it is, a thermocouple code OR'ed into the claim only. A stored index
// outside its table still claims the place (settings_tables.h); the line
// direction is the class's.
ClaimArguments ChannelClaimArguments(const ModuleFamily& f, const uint8_t* block, std::size_t i);
// Slot of channel i within its place: the input configuration for analog
// rows, 0 otherwise.
int ChannelSlot(const ModuleFamily& f, const uint8_t* block, std::size_t i);
// Whether place p (0-based) is free for a channel of that slot in the class's
// InitialChannelTable.
bool PlaceIsFree(const ModuleFamily& f, int place, int slot);
// Owner word (place, slot) of the class's InitialChannelTable.
int32_t& PlaceOwner(const ModuleFamily& f, int place, int slot);
// First free place for a channel of that slot, or -1.
int FindFreePlace(const ModuleFamily& f, int slot);

// ---------------------------------------------------------------------------
// Message handling (module_messages.cpp)
int DispatchModuleMessage(const ModuleFamily& f, ModuleRecord* record, int message, int32_t p3,
                          int32_t p4);
int OnCreate(const ModuleFamily& f, int32_t key);
int OnDelete(const ModuleFamily& f, int32_t key);
int OnOpenSettings(const ModuleFamily& f, ModuleRecord* record);
int OnSaveParameters(const ModuleFamily& f, int32_t key);
int OnRestore(const ModuleFamily& f, int32_t key);
int OnPrepareOutput(const ModuleFamily& f, int32_t key, int32_t output);
int OnStart(const ModuleFamily& f, int32_t key);
int OnStop(const ModuleFamily& f, int32_t key);

// Whether a configuration now can only answer 2104 as the echo of an earlier
// one of this preparation that stopped half way (the engine is left
// HardwareDetected): that 2104 must not hide the error that stopped it.
bool ConfigurationStoppedHalfWay();
// To report code c: a message id above 2000, else a driver code.
void ReportCode(int32_t unit, ModuleKind kind, int32_t key, int32_t code);
// Reports a failure that ends the run and asks the host once to stop: the
// report does that itself for every code but 2102, which leaves the
// experiment to the caller.
void ReportRunEnd(int32_t unit, ModuleKind kind, int32_t key, int32_t code);
// GetAcquisitionParameters for a preparation: ModuleBlockSize from the block
// size setting (0 standing for the host's); returns the requested period.
float TakeSharedParameters(const ModuleFamily& f, int32_t unit, int32_t key);
// Message 2105 when the units could not make the requested period; false
// when that leaves the module Failed (its unit had to be replaced).
bool WarnOfChangedRate(const ModuleFamily& f, int32_t unit, int32_t key, float requestedMs);
// Checks the module's unit; offers a replacement when it is missing. False
// when the module is left Failed. On success UnitName holds the name found.
bool CheckModuleUnit(const ModuleFamily& f, ModuleRecord* record, int32_t key);

// ---------------------------------------------------------------------------
// Process callbacks of the input classes (input_delivery.cpp)
enum class SampleConversion { Copy, DigitalLines };
// The host calls the callbacks over and over, mostly to hear that no block
// is ready. That is decided here, inline in each class's callback, with a
// few loads and no stores: the lead asks the driver, the others compare the
// engine's count of fetched blocks with their own.
inline int DeliverInputBlocks(const ModuleFamily& f, ModuleRecord* record,
                              SampleConversion conversion, const char* sourceFile);
// A block may be waiting that the module has not had: into one host data
// block per output.
int HandOutInputBlock(const ModuleFamily& f, ModuleRecord* record, SampleConversion conversion,
                      const char* sourceFile, int scans);
// A fetch answered -1: the run is over. The module stops and asks the host to
// stop its experiment unless the fetch's report did already (HostStopsAsked
// is no longer stopsAskedBefore), so the host is asked once.
int EndRunAfterFetch(uint32_t stopsAskedBefore);
// The callback while the module or the acquisition is not running, or for a
// key outside the engine's map.
int DeliverOutsideRun(const ModuleFamily& f, ModuleRecord* record, SampleConversion conversion,
                      const char* sourceFile);
// HostStopsAsked when the lead began to read its block (host thread only).
extern VRNX_INTERNAL uint32_t StopsAskedBeforeLeadRead;
// Per module key, BlocksFetched when the module last took a block.
extern VRNX_INTERNAL uint32_t BlocksSeen[kMaxModuleKeys];
// Where each output's samples stand in a scan, worked out when the module
// starts and kept for the run.
void PlanHandOut(const ModuleFamily& f, const ModuleRecord* record);
// Whether the module's hand-out was worked out for the current run: it has
// started in it (or delivered in it) already.
bool HandOutPlannedForThisRun(const ModuleRecord* record);
void DrawActivityIndicator(int32_t key, int32_t output, int32_t phase);
int32_t NextActivityPhase(int32_t phase);

inline int DeliverInputBlocks(const ModuleFamily& f, ModuleRecord* record,
                              SampleConversion conversion, const char* sourceFile) {
  const int32_t key = ModuleNumber(record);
  if (ModuleRunState == ModuleRun::Running &&
      EngineState.load(std::memory_order_acquire) == AcquisitionState::Running) {
    // The lead's key was checked when it started the run.
    if (key == LeadModuleKey) {
      int statusResult;
      if (!LeadBlockWaiting(&statusResult)) return 1;
      // Kept in memory, not in a register the callback would save on every
      // poll of every module.
      StopsAskedBeforeLeadRead = HostStopsAsked;
      const int scans = ReadLeadBlock(statusResult);
      if (scans < 0) return EndRunAfterFetch(StopsAskedBeforeLeadRead);
      return scans == 0 ? 1 : HandOutInputBlock(f, record, conversion, sourceFile, scans);
    }
    if (key > 0 && key < kMaxModuleKeys) {
      if (BlocksSeen[key] == BlocksFetched) return 1;
      return HandOutInputBlock(f, record, conversion, sourceFile, RunBlockSize);
    }
  }
  return DeliverOutsideRun(f, record, conversion, sourceFile);
}

// ---------------------------------------------------------------------------
// Digital output (digital_output.cpp)
int PrepareDigitalOutputs(const ModuleFamily& f, int32_t key);
// ModuleError for a refused write.
int32_t MapDigitalWriteResult(int32_t result);
