// The records the extension shares with the host: the module class
// descriptor, the module record, the output channel record, the channel run
// record and the data block. On the 32-bit build every offset is the host's;
// the native 64-bit build widens only the pointer slots (and moves what
// follows them), nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config/abi.h"
#include "platform/win32.h"

// Gives the extension access to memory laid out by the host, by byte offset instead of by member.
// Only the class descriptor is a real struct, filled by the extension and passed to the host; the
// other records stay incomplete types, so code reaches them through pointers and the accessors
// below. A module record leads to its output channels, settings, instance data and channel run
// records, while data blocks come from host calls. The accessors combine an offset from
// record_layout with ReadField or WriteField and check neither pointers nor indexes, so callers
// must pass live records and valid channel numbers.
struct ModuleRecord;         // host-owned, reached through the accessors below
struct OutputChannelRecord;  // host-owned, one per module output
struct ChannelRunRecord;     // host-owned, one per module channel

using ModuleMessageHandlerFn = int(VRNX_CDECL*)(ModuleRecord* record, int message, int32_t p3,
                                                int32_t p4);
using ModuleProcessCallbackFn = int(VRNX_CDECL*)(ModuleRecord* record);

// ---------------------------------------------------------------------------
// Module class descriptor: 180 bytes on the 32-bit build.
struct ModuleClassDescriptor {
  HINSTANCE hInstance;
  const char* ClassName;
  // Taken from the class table in class_registration.cpp: 784 for VRNX_FI, 656 for the other three
  // classes.
  int32_t InstanceSize;
  int32_t CountA;
  int32_t CountB;
  int32_t ClassId;
  // Points into ShortClassNames, which has static storage, so the text outlives the descriptor
  // that RegisterModuleClass builds on its stack. LongClassName works the same way.
  char* ShortClassName;
  char* LongClassName;
  int32_t HelpContext;
  const char* HelpFile;
  // Left at the 0 that RegisterModuleClass writes over the whole descriptor first. It has to stay,
  // since it keeps SmallBitmap at offset 44.
  int32_t Reserved40;
  HBITMAP SmallBitmap;
  HBITMAP LargeBitmap;
  ModuleMessageHandlerFn MessageHandler;
  ModuleProcessCallbackFn ProcessCallback;
  // Fills the descriptor up to its full size, 60 + 120 = 180 bytes on the 32-bit build, and is
  // passed as zeros.
  uint8_t Reserved60[120];
};

#if VRNX_POINTER_IS_32BIT
// Checked on the 32-bit build only, because 8-byte pointers shift the members. ClassName, for
// instance, sits at 4 here but at 8 with 64-bit pointers.
static_assert(offsetof(ModuleClassDescriptor, hInstance) == 0);
static_assert(offsetof(ModuleClassDescriptor, ClassName) == 4);
static_assert(offsetof(ModuleClassDescriptor, InstanceSize) == 8);
static_assert(offsetof(ModuleClassDescriptor, CountA) == 12);
static_assert(offsetof(ModuleClassDescriptor, CountB) == 16);
static_assert(offsetof(ModuleClassDescriptor, ClassId) == 20);
static_assert(offsetof(ModuleClassDescriptor, ShortClassName) == 24);
static_assert(offsetof(ModuleClassDescriptor, LongClassName) == 28);
static_assert(offsetof(ModuleClassDescriptor, HelpContext) == 32);
static_assert(offsetof(ModuleClassDescriptor, HelpFile) == 36);
static_assert(offsetof(ModuleClassDescriptor, Reserved40) == 40);
static_assert(offsetof(ModuleClassDescriptor, SmallBitmap) == 44);
static_assert(offsetof(ModuleClassDescriptor, LargeBitmap) == 48);
static_assert(offsetof(ModuleClassDescriptor, MessageHandler) == 52);
static_assert(offsetof(ModuleClassDescriptor, ProcessCallback) == 56);
static_assert(offsetof(ModuleClassDescriptor, Reserved60) == 60);
static_assert(sizeof(ModuleClassDescriptor) == 180);
#endif

// ---------------------------------------------------------------------------
// Byte offsets. Fields that follow pointer slots move on the native build.
namespace record_layout {
inline constexpr std::size_t kPointerSize = sizeof(void*);

// ModuleRecord
inline constexpr std::size_t kWindow = 0;
// The window handle before it takes 4 or 8 bytes from offset 0, so 8 is clear of it on both builds
// and this offset needs no adjustment.
inline constexpr std::size_t kModuleNumber = 8;
// The name ends at 40 + 13 = 53, exactly where the description starts. A 14th byte written to the
// name would overwrite the description's first character.
inline constexpr std::size_t kModuleName = 40;  // 13 bytes
inline constexpr std::size_t kModuleNameSize = 13;
inline constexpr std::size_t kModuleDescription = 53;  // 41 bytes
inline constexpr std::size_t kModuleDescriptionSize = 41;
// Not a multiple of 4, like kOutputCount, so an int32_t pointer to it would be misaligned. Go
// through ReadField and WriteField.
inline constexpr std::size_t kInputCount = 118;
inline constexpr std::size_t kOutputCount = 826;
inline constexpr std::size_t kOutputChannels = 896;  // 16 pointers
inline constexpr std::size_t kMaxChannels = 16;
// Follows the 16 output pointers: 896 + 16 * 4 = 960 with 32-bit pointers, 896 + 16 * 8 = 1024
// with 64-bit ones. The offsets below build on this one and move with it.
inline constexpr std::size_t kSettingsBlock = kOutputChannels + kMaxChannels * kPointerSize;
inline constexpr std::size_t kInstanceData = kSettingsBlock + kPointerSize;
inline constexpr std::size_t kChannelRunRecords = kInstanceData + kPointerSize;  // 16 pointers
// 968 + 16 * 4 = 1032 bytes on the 32-bit build, 1040 + 16 * 8 = 1168 on the 64-bit one.
inline constexpr std::size_t kModuleRecordSize = kChannelRunRecords + kMaxChannels * kPointerSize;

// OutputChannelRecord
inline constexpr std::size_t kOutputBlockSize = 0;       // u32 samples per block
// Directly after the 4-byte block size, so this double is not 8-byte aligned.
inline constexpr std::size_t kOutputSampleDistance = 4;  // double, seconds
inline constexpr std::size_t kOutputConnectionX = 826;   // int32
inline constexpr std::size_t kOutputConnectionY = 838;   // int32
inline constexpr std::size_t kOutputChannelRecordSize = 848;

// ChannelRunRecord
inline constexpr std::size_t kSamplesDelivered = 0;  // u32 (VRNX_DO: LastOutputState)
inline constexpr std::size_t kActivityPhase = 12;    // int32
inline constexpr std::size_t kChannelRunRecordSize = 16;

// Data block
inline constexpr std::size_t kBlockStartTime = 6;        // double, seconds
// The block header is packed without gaps: start time 6 to 13, sample distance 14 to 21, count 22
// to 23, samples from 24.
inline constexpr std::size_t kBlockSampleDistance = 14;  // double, seconds
// 16 bits wide, so one block can state at most 65535 samples, although the output's block size
// field has 32 bits.
inline constexpr std::size_t kBlockSampleCount = 22;     // u16
inline constexpr std::size_t kBlockSamples = 24;         // float[]

#if VRNX_POINTER_IS_32BIT
// Ties the computed offsets to the fixed 32-bit layout, so a change to kMaxChannels or to the
// order of the pointer fields stops the build.
static_assert(kSettingsBlock == 960);
static_assert(kInstanceData == 964);
static_assert(kChannelRunRecords == 968);
#endif
}  // namespace record_layout

// ---------------------------------------------------------------------------
// Unaligned little-endian field access; the host packs its records.
template <typename T>
inline T ReadField(const void* base, std::size_t offset) {
  T value;
  // Copying bytes works at any alignment and avoids reading through a pointer of the wrong type. T
  // has to be trivially copyable, and its size decides how many bytes are read.
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return value;
}

template <typename T>
inline void WriteField(void* base, std::size_t offset, T value) {
  // Writes sizeof(T) bytes, with T deduced from the value if it is not given. The setters
  // therefore name T: a plain int passed for a double field would otherwise change only 4 of its 8
  // bytes.
  std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(T));
}

// ModuleRecord fields
inline HWND ModuleWindow(const ModuleRecord* r) {
  return ReadField<HWND>(r, record_layout::kWindow);
}
inline int32_t ModuleNumber(const ModuleRecord* r) {
  return ReadField<int32_t>(r, record_layout::kModuleNumber);
}
// Returns a pointer into the host's record, not a copy. Writers must keep text and terminator
// within kModuleNameSize bytes, and the pointer is valid only as long as the record.
inline char* ModuleName(ModuleRecord* r) {
  return reinterpret_cast<char*>(r) + record_layout::kModuleName;
}
inline char* ModuleDescription(ModuleRecord* r) {
  return reinterpret_cast<char*>(r) + record_layout::kModuleDescription;
}
inline int32_t ModuleInputCount(const ModuleRecord* r) {
  return ReadField<int32_t>(r, record_layout::kInputCount);
}
// Changes the stored number only and does not call the host's ChangeModuleSize.
inline void SetModuleInputCount(ModuleRecord* r, int32_t n) {
  WriteField<int32_t>(r, record_layout::kInputCount, n);
}
inline int32_t ModuleOutputCount(const ModuleRecord* r) {
  return ReadField<int32_t>(r, record_layout::kOutputCount);
}
inline void SetModuleOutputCount(ModuleRecord* r, int32_t n) {
  WriteField<int32_t>(r, record_layout::kOutputCount, n);
}
// i must be below kMaxChannels. On the 32-bit build i = 2 reads offset 904, but i = 16 would read
// 960, the settings pointer, and return it as a channel.
inline OutputChannelRecord* ModuleOutputChannel(const ModuleRecord* r, std::size_t i) {
  return ReadField<OutputChannelRecord*>(
      r, record_layout::kOutputChannels + i * record_layout::kPointerSize);
}
inline uint8_t* ModuleSettingsBlock(const ModuleRecord* r) {
  return ReadField<uint8_t*>(r, record_layout::kSettingsBlock);
}
// Must be non-null before ModuleUnit is called, since that reads the first word through it at
// once.
inline int32_t* ModuleInstanceData(const ModuleRecord* r) {
  return ReadField<int32_t*>(r, record_layout::kInstanceData);
}
// The module's unit number: first word of its instance data.
inline int32_t ModuleUnit(const ModuleRecord* r) { return *ModuleInstanceData(r); }
// The same limit of 16 applies; a larger index reads past the end of the module record.
inline ChannelRunRecord* ModuleChannelRun(const ModuleRecord* r, std::size_t i) {
  return ReadField<ChannelRunRecord*>(
      r, record_layout::kChannelRunRecords + i * record_layout::kPointerSize);
}

// OutputChannelRecord fields
inline void SetOutputBlockSize(OutputChannelRecord* o, uint32_t n) {
  WriteField<uint32_t>(o, record_layout::kOutputBlockSize, n);
}
inline uint32_t OutputBlockSize(const OutputChannelRecord* o) {
  return ReadField<uint32_t>(o, record_layout::kOutputBlockSize);
}
inline void SetOutputSampleDistance(OutputChannelRecord* o, double s) {
  WriteField<double>(o, record_layout::kOutputSampleDistance, s);
}
inline double OutputSampleDistance(const OutputChannelRecord* o) {
  return ReadField<double>(o, record_layout::kOutputSampleDistance);
}
inline int32_t OutputConnectionX(const OutputChannelRecord* o) {
  return ReadField<int32_t>(o, record_layout::kOutputConnectionX);
}
inline int32_t OutputConnectionY(const OutputChannelRecord* o) {
  return ReadField<int32_t>(o, record_layout::kOutputConnectionY);
}

// ChannelRunRecord fields
inline uint32_t SamplesDelivered(const ChannelRunRecord* c) {
  return ReadField<uint32_t>(c, record_layout::kSamplesDelivered);
}
inline void SetSamplesDelivered(ChannelRunRecord* c, uint32_t n) {
  WriteField<uint32_t>(c, record_layout::kSamplesDelivered, n);
}
inline int32_t ActivityPhase(const ChannelRunRecord* c) {
  return ReadField<int32_t>(c, record_layout::kActivityPhase);
}
inline void SetActivityPhase(ChannelRunRecord* c, int32_t p) {
  WriteField<int32_t>(c, record_layout::kActivityPhase, p);
}

// Data block fields
struct DataBlock;  // host-owned
inline double BlockStartTime(const DataBlock* b) {
  return ReadField<double>(b, record_layout::kBlockStartTime);
}
inline void SetBlockStartTime(DataBlock* b, double t) {
  WriteField<double>(b, record_layout::kBlockStartTime, t);
}
inline double BlockSampleDistance(const DataBlock* b) {
  return ReadField<double>(b, record_layout::kBlockSampleDistance);
}
inline void SetBlockSampleDistance(DataBlock* b, double d) {
  WriteField<double>(b, record_layout::kBlockSampleDistance, d);
}
inline uint16_t BlockSampleCount(const DataBlock* b) {
  return ReadField<uint16_t>(b, record_layout::kBlockSampleCount);
}
// The parameter is already 16 bits wide, so a larger count is reduced before the call: 65536
// arrives as 0 and 70000 as 4464. Callers limit the count first.
inline void SetBlockSampleCount(DataBlock* b, uint16_t n) {
  WriteField<uint16_t>(b, record_layout::kBlockSampleCount, n);
}
// Sample j lies at 24 + 4 * j, so j = 10 is read from offset 64. j is not compared with
// BlockSampleCount; the caller's loop has to keep within it.
inline float BlockSample(const DataBlock* b, std::size_t j) {
  return ReadField<float>(b, record_layout::kBlockSamples + j * sizeof(float));
}
// Stores the value without touching the sample count, which has to be set separately. The block
// must have room for index j.
inline void SetBlockSample(DataBlock* b, std::size_t j, float v) {
  WriteField<float>(b, record_layout::kBlockSamples + j * sizeof(float), v);
}
