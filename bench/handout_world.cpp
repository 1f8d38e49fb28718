/*
 * Runs an analog experiment on one block of known scans and moves that block in four ways: through
 * the process callbacks, by a bare gather, by a gather with host calls, and by memcpy. The
 * constructor works out a scan column, a sample pointer, a channel and a run record per output, in
 * parallel vectors that the moves and checks share. A measurement calls StartCounting, repeats one
 * move and then calls that move's check. StartCounting overwrites the destinations, so samples
 * left by an earlier move cannot satisfy a check.
 */
#include "handout_world.h"

#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "host/dll_variables.h"
#include "host/host_api.h"
#include "host/host_records.h"
#include "instant_driver.h"
#include "modules/modules.h"

namespace bench {

namespace {

constexpr float kPeriodMs = 100.0f;
constexpr int kUnitsAtMost = 16;
constexpr uint32_t kRowsPerModuleAtMost = 15;

// The pattern value of scan h at position p: exact in a float for every
// buffer measured (at most 10000 scans of 480 entries, below 2^24).
float PatternValue(std::size_t h, std::size_t stride, std::size_t p) {
  // With 480 positions a scan, scan 2 at position 5 holds 2 * 480 + 5 = 965, the element's own
  // index in the buffer, so a sample from a wrong scan or column shows.
  return static_cast<float>(h * stride + p);
}

// One output's samples: the copy loop of both gathers.
inline void GatherColumn(const float* src, std::size_t stride, std::size_t count, uint8_t* out) {
  for (std::size_t j = 0; j < count; ++j) {
    // The destination is a byte pointer into a block, and memcpy of one float asks nothing of its
    // alignment.
    std::memcpy(out + j * sizeof(float), src + j * stride, sizeof(float));
  }
}

}  // namespace

void BareStridedGather(const float* scans, std::size_t stride, std::size_t count,
                       const std::size_t* columns, uint8_t* const* dst, std::size_t outputs) {
  for (std::size_t i = 0; i < outputs; ++i) GatherColumn(scans + columns[i], stride, count, dst[i]);
}

void HostCallsGather(const float* scans, std::size_t stride, std::size_t count,
                     const std::size_t* columns, OutputChannelRecord* const* outputs,
                     std::size_t n) {
  // Each output must have a block with room for count samples, as the pointer is used unchecked.
  // Giving a block back before asking for the next lets the bench's functions guess the next
  // output instead of searching.
  for (std::size_t i = 0; i < n; ++i) {
    DataBlock* blk =
        HostFunction<HostGetCurrentOutputBlockFn>(kFn_GetCurrentOutputBlock)(outputs[i]);
    GatherColumn(scans + columns[i], stride, count,
                 reinterpret_cast<uint8_t*>(blk) + record_layout::kBlockSamples);
    HostFunction<HostReleaseOutputBlockFn>(kFn_ReleaseOutputBlock)(outputs[i]);
  }
}

HandOutWorld::HandOutWorld(int channels, uint32_t block) : block_(block) {
  // Modules of up to 15 rows each, two to a unit, as the largest worksheet.
  int units = 1;
  uint32_t rows = static_cast<uint32_t>(channels);
  int modulesPerUnit = 1;
  // 480 channels give 480 / 30 = 16 units of two modules. 100 channels give 3 units, which hold
  // only 90, and are refused.
  if (channels > 16) {
    modulesPerUnit = 2;
    rows = kRowsPerModuleAtMost;
    units = channels / static_cast<int>(2 * rows);
    if (units * 2 * static_cast<int>(rows) != channels || units > kUnitsAtMost) {
      error_ = "no layout for that many channels";
      return;
    }
  }
  for (int u = 1; u <= units; ++u) world_.AddUnit(UnitName(u));
  for (int u = 1; u <= units; ++u) {
    for (int m = 0; m < modulesPerUnit; ++m) {
      std::vector<uint32_t> r;
      for (uint32_t k = 0; k < rows; ++k) r.push_back(1 + static_cast<uint32_t>(m) * rows + k);
      world_.Restore("VRNX_AI", AnalogBlock(UnitName(u), r, {kPeriodMs, block}),
                     static_cast<int32_t>(rows));
    }
  }
  bAnimation = 0;
  // The scan map, scan length and scan buffer read below belong to the running acquisition, so the
  // start comes first.
  if (!world_.Start(true)) {
    error_ = world_.Error();
    return;
  }

  blocks_ = std::make_unique<BenchBlocks>();
  for (std::size_t m = 0; m < world_.Modules().size(); ++m) {
    ModuleRecord* record = world_.Record(static_cast<int>(m));
    // Sized to the block measured, because the largest, 10000 scans, exceeds the default capacity.
    blocks_->AddOutputs(record, block);
    // A module's outputs take consecutive scan positions from entry.first: if that is 15, output 3
    // is read from column 18.
    const ScanMapEntry entry = ScanMap[world_.Modules()[m]];
    for (int32_t i = 0; i < ModuleOutputCount(record); ++i) {
      columns_.push_back(static_cast<std::size_t>(entry.first + i));
      runs_.push_back(ModuleChannelRun(record, static_cast<std::size_t>(i)));
    }
  }
  blocks_->Install();
  // A second pass, after every module has its slots, so that the pointers kept are those of the
  // finished set of blocks.
  for (std::size_t m = 0, o = 0; m < world_.Modules().size(); ++m) {
    const ModuleRecord* record = world_.Record(static_cast<int>(m));
    for (int32_t i = 0; i < ModuleOutputCount(record); ++i, ++o) {
      // The host hands out its blocks once; the bench's stay put.
      auto* b = const_cast<DataBlock*>(blocks_->OutputBlock(record, i));
      samples_.push_back(reinterpret_cast<uint8_t*>(b) + record_layout::kBlockSamples);
      outputs_.push_back(ModuleOutputChannel(record, static_cast<std::size_t>(i)));
    }
  }

  stride_ = static_cast<std::size_t>(ScanLength);
  float* buffer = ScanBuffer.load();
  // The pattern and the memcpy cover whole scans, so the scan may hold no entry that is not an
  // output; otherwise the moves would differ in size.
  if (buffer == nullptr || stride_ != columns_.size()) {
    error_ = "the scan does not hold every output once";
    return;
  }
  for (std::size_t h = 0; h < block; ++h) {
    for (std::size_t p = 0; p < stride_; ++p) buffer[h * stride_ + p] = PatternValue(h, stride_, p);
  }
  scans_ = buffer;
  copy_.assign(static_cast<std::size_t>(block) * stride_, 0.0f);
  AnswerTransfersAtOnce(static_cast<int>(block));
  // One untimed cycle proves that the columns worked out above match what the callbacks deliver,
  // before anything is measured.
  if (Cycle() != 0) error_ = "a callback refused the first block";
  if (error_.empty()) error_ = CheckSamples();
  if (error_.empty()) error_ = world_.Problems();
}

HandOutWorld::~HandOutWorld() {
  AnswerTransfersFromDriver();
  // Puts the host's own block functions back before world_ is destroyed and sends its stop
  // messages.
  blocks_.reset();
}

void HandOutWorld::AnswerNoneWaiting() { AnswerTransfersAtOnce(0); }

void HandOutWorld::Gather() {
  BareStridedGather(scans_, stride_, block_, columns_.data(), samples_.data(), columns_.size());
}

void HandOutWorld::GatherWithHostCalls() {
  HostCallsGather(scans_, stride_, block_, columns_.data(), outputs_.data(), columns_.size());
}

void HandOutWorld::CopySameBytes() {
  std::memcpy(copy_.data(), scans_, copy_.size() * sizeof(float));
}

void HandOutWorld::StartCounting() {
  deliveredAtStart_.clear();
  for (const ChannelRunRecord* run : runs_) deliveredAtStart_.push_back(SamplesDelivered(run));
  // Bytes of 0xFF make each float a NaN, which compares unequal to every pattern value, so a
  // sample never written is caught. The copy gets -1 for the same purpose, as the pattern is never
  // negative.
  for (uint8_t* s : samples_) std::memset(s, 0xFF, block_ * sizeof(float));
  std::fill(copy_.begin(), copy_.end(), -1.0f);
  blocks_->ClearCount();
}

std::string HandOutWorld::CheckSamples() const {
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    for (std::size_t j = 0; j < block_; ++j) {
      float v;
      std::memcpy(&v, samples_[i] + j * sizeof(float), sizeof v);
      if (v != PatternValue(j, stride_, columns_[i])) {
        return "output " + std::to_string(i) + " sample " + std::to_string(j) +
               " is not its column's value";
      }
    }
  }
  return {};
}

std::string HandOutWorld::CheckHandOut(uint64_t cycles) const {
  // With no cycles the blocks still hold the NaN fill, so only the counts are checked, and they
  // must not have moved.
  if (cycles != 0) {
    if (const std::string s = CheckSamples(); !s.empty()) return s;
  }
  if (blocks_->Released() != cycles * columns_.size()) return "not every block came back";
  const double distanceS = ActualPeriodMs / 1000.0;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const uint32_t delivered = SamplesDelivered(runs_[i]);
    if (delivered - deliveredAtStart_[i] != cycles * block_) {
      return "output " + std::to_string(i) + " missed samples";
    }
    if (cycles == 0) continue;
    const auto* b = reinterpret_cast<const DataBlock*>(samples_[i] - record_layout::kBlockSamples);
    // The start time is that of the block's first sample, hence the samples delivered before it.
    // With 300 delivered, blocks of 100 and a 100 ms period, the last block starts 200 * 0.1 = 20
    // s after the first scan.
    const double startS = static_cast<double>(static_cast<uint32_t>(StartTimeMs.load())) / 1000.0 +
                          ScanOffsetMs / 1000.0 +
                          static_cast<double>(delivered - block_) * distanceS;
    // The doubles are compared exactly, so the order of operations above matters: regrouping the
    // sum could change its last bit and fail a correct stamp.
    if (BlockSampleCount(b) != block_ || BlockStartTime(b) != startS ||
        BlockSampleDistance(b) != distanceS) {
      return "output " + std::to_string(i) + " has a wrong count or time stamp";
    }
  }
  return world_.Problems();
}

std::string HandOutWorld::CheckGather() const { return CheckSamples(); }

std::string HandOutWorld::CheckFloor(uint64_t cycles) const {
  // Samples are checked even for a count of 0, so at least one gather must have run since
  // StartCounting.
  if (const std::string s = CheckSamples(); !s.empty()) return s;
  return blocks_->Released() == cycles * columns_.size() ? std::string()
                                                         : "not every block came back";
}

std::string HandOutWorld::CheckCopy() const {
  for (std::size_t k = 0; k < copy_.size(); ++k) {
    // Splits the flat index back into scan and position: with a stride of 480, element 965 is scan
    // 2, position 5.
    if (copy_[k] != PatternValue(k / stride_, stride_, k % stride_)) return "the copy differs";
  }
  return {};
}

}  // namespace bench
