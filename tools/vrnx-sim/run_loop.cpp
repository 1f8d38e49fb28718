// How a run steps its clock: one host cycle after another, each followed by
// the clock moved to the next event.
#include "run_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "block_collection.h"
#include "host_session.h"
#include "interrupt_signals.h"
#include "parallel.h"
#include "run_clock.h"
#include "run_limits.h"
#include "run_setup.h"
#include "sim/driver/sim_driver_control.h"
#include "sim/host/sim_host.h"
#include "simulated_units.h"
#include "timed_faults.h"
#include "trace_commands.h"
#include "user.h"

namespace vrnxsim {

namespace {

// Feeds a digital output's inputs every sample due by now, in step with the
// experiment clock, and records each with the line it left.
void FeedDigitalOutput(PlacedModule& p, ModuleProcessCallbackFn cb, const Experiment& e,
                       const RunTimes& times, int stopsBefore, uint64_t& blocks,
                       uint64_t& samples) {
  const double dt = NsToMs(times.periodNs) / 1000.0;
  const int64_t now = DriverNowNs();
  while (simhost::Record().stopRequests == stopsBefore &&
         DigitalOutputWants(p, simhost::InputSamplesConsumed(p.number, 0), dt) &&
         times.startNs + static_cast<int64_t>(simhost::InputSamplesConsumed(p.number, 0) + 1) *
                             times.periodNs <=
             now) {
    const uint64_t k = simhost::InputSamplesConsumed(p.number, 0);
    if (cb(simhost::Module(p.number)) == 0 || simhost::InputSamplesConsumed(p.number, 0) == k)
      break;
    const uint32_t state = LineStates(p.rec.unit);
    const double t = static_cast<double>(k) * dt;
    for (std::size_t i = 0; i < p.channels; ++i) {
      const float in = static_cast<float>(DriveValue(p.drives[i], t, k, e.seed));
      const int line = p.lines[i];
      const float level = line >= 1 && line <= 32 && (state >> (line - 1)) & 1 ? 5.0f : 0.0f;
      AddBlock(p.rec, 2 * i, t, dt, std::span<const float>(&in, 1));
      AddBlock(p.rec, 2 * i + 1, t, dt, std::span<const float>(&level, 1));
    }
    blocks += 1;
    samples += p.channels;
  }
  FlushRows(p.rec);
}

// The units' signals are worked out this many blocks ahead at a time, so
// that the pool gets them seldom and in large pieces.
constexpr uint64_t kBlocksAhead = 32;
// Waking the pool's threads costs more than formatting this many values on
// the main thread; each thread woken gets about kValuesPerHelper of them.
constexpr std::size_t kValuesForThePool = 16384;
constexpr std::size_t kValuesPerHelper = 16384;
// About what the driver puts in one piece of signals.
constexpr std::size_t kValuesPerSignalPiece = 1024;
// Blocks taken are held until this many values wait (or a file's rows are
// due), so that the pool gets them in pieces worth waking it for.
constexpr std::size_t kBatchValues = std::size_t{1} << 16;
// A module with this many values waiting has its rows formatted in pieces
// of kValuesPerPiece; one with fewer is one piece.
constexpr std::size_t kSplitValues = 32768;
constexpr std::size_t kValuesPerPiece = 8192;

bool Recorded(const PlacedModule& p) { return p.moduleClass != ModuleClassId::DigitalOutput; }

// The blocks taken and not recorded yet, and one job of the pool: the
// modules' rows and the units' next signals.
struct Batch {
  std::size_t heldValues = 0;
  enum class Kind { Module, Envelope, Rows, Signals };
  struct Piece {
    Kind kind;
    std::size_t module;
    std::size_t first = 0;  // Envelope: the column; Rows: the first row; Signals: the piece
    std::size_t last = 0;   // Rows: past the last row
    std::size_t text = 0;   // Rows: its text
  };
  // A module whose rows are formatted in pieces: their texts in order.
  struct Split {
    std::size_t module, firstText, endText, rows;
  };
  std::vector<Piece> pieces;
  std::vector<Split> splits;
  std::vector<std::string> texts;
};

// The pieces of one module: the whole module when it has little, else its
// blocks recorded here and its envelopes and rows in pieces.
void AddModulePieces(std::vector<PlacedModule>& placed, std::size_t k, Batch& b) {
  PlacedModule& p = placed[k];
  const std::size_t held = TakenSamples(p, 0, p.taken.size());
  if (held < kSplitValues) {
    b.pieces.push_back({Batch::Kind::Module, k});
    return;
  }
  RecordTaken(p);
  for (std::size_t c = 0; c < p.rec.pending.size(); ++c) {
    b.pieces.push_back({Batch::Kind::Envelope, k, c});
  }
  const std::size_t rows = CompleteRows(p.rec);
  const std::size_t step =
      std::max<std::size_t>(1, kValuesPerPiece / std::max<std::size_t>(1, p.rec.pending.size()));
  Batch::Split split{k, b.splits.empty() ? 0 : b.splits.back().endText, 0, rows};
  split.endText = split.firstText;
  if (p.rec.file.file) {
    for (std::size_t first = p.rec.formattedRows; first < rows; first += step) {
      b.pieces.push_back(
          {Batch::Kind::Rows, k, first, std::min(rows, first + step), split.endText++});
    }
  }
  b.splits.push_back(split);
}

// Records the blocks held when record, and works out the signals' pieces,
// in one job of the pool; then writes the rows as they come.
void RecordAndPrepare(std::vector<PlacedModule>& placed, bool record, int signals, Batch& b) {
  b.pieces.clear();
  b.splits.clear();
  std::size_t values = static_cast<std::size_t>(signals) * kValuesPerSignalPiece;
  if (record) {
    for (std::size_t k = 0; k < placed.size(); ++k) {
      if (Recorded(placed[k])) AddModulePieces(placed, k, b);
    }
    values += b.heldValues;
  }
  for (int s = 0; s < signals; ++s) {
    b.pieces.push_back({Batch::Kind::Signals, 0, static_cast<std::size_t>(s)});
  }
  const std::size_t texts = b.splits.empty() ? 0 : b.splits.back().endText;
  if (b.texts.size() < texts) b.texts.resize(texts);
  for (std::size_t t = 0; t < texts; ++t) b.texts[t].clear();
  RunInParallel(
      b.pieces.size(),
      [&](std::size_t k) {
        const Batch::Piece& piece = b.pieces[k];
        PlacedModule& p = placed[piece.module];
        switch (piece.kind) {
          case Batch::Kind::Module:
            RecordTaken(p);
            FormatRows(p.rec);
            break;
          case Batch::Kind::Envelope:
            FeedEnvelope(p.rec, piece.first);
            break;
          case Batch::Kind::Rows: {
            // Formatted apart from the other pieces' strings: the lengths
            // of neighbouring strings share a cache line.
            std::string text;
            std::vector<float> row;
            text.swap(b.texts[piece.text]);
            FormatRowRange(p.rec, piece.first, piece.last, row, text);
            b.texts[piece.text].swap(text);
            break;
          }
          case Batch::Kind::Signals:
            SimDrvPrepareScansPiece(static_cast<int>(piece.first));
            break;
        }
      },
      values < kValuesForThePool ? 0 : values / kValuesPerHelper);
  if (signals > 0) SimDrvPrepareScansDone();
  if (!record) return;
  for (const Batch::Split& s : b.splits) {
    ModuleRecording& m = placed[s.module].rec;
    for (std::size_t t = s.firstText; t < s.endText; ++t) m.text += b.texts[t];
    m.formattedRows = s.rows;
  }
  for (PlacedModule& p : placed) {
    if (!Recorded(p)) continue;
    ForgetTaken(p);
    FlushRows(p.rec);
  }
  b.heldValues = 0;
}

// One host cycle: every module's process callback, then what they delivered
// into the recordings. True when the extension asked the host to stop.
bool RunCycle(const Experiment& e, std::vector<PlacedModule>& placed, const RunTimes& times,
              int blockScans, int aheadScans, int stopsBefore, Batch& batch, uint64_t& blocks,
              uint64_t& samples) {
  for (PlacedModule& p : placed) {
    ModuleProcessCallbackFn cb = CallbackOf(p.number);
    if (!cb) continue;
    if (p.moduleClass != ModuleClassId::DigitalOutput) {
      cb(simhost::Module(p.number));
    } else {
      FeedDigitalOutput(p, cb, e, times, stopsBefore, blocks, samples);
    }
    if (simhost::Record().stopRequests != stopsBefore) break;
  }
  const uint64_t samplesBefore = samples;
  for (PlacedModule& p : placed) TakeBlocks(p, blocks, samples);
  batch.heldValues += static_cast<std::size_t>(samples - samplesBefore);
  // The rows' text is most of a cycle's cost: once enough blocks wait, the
  // modules are recorded and formatted side by side, a module with many
  // rows in pieces; they are written in turn, as before. Meanwhile the
  // units' signals of the next blocks are worked out, so that the reads of
  // the next cycles only copy them.
  const int signals =
      ReplayDrivesTheRun() ? 0 : SimDrvPrepareScans(std::max(blockScans, 1), aheadScans);
  bool record =
      batch.heldValues >= kBatchValues || (signals > 0 && batch.heldValues >= kValuesForThePool);
  // A file whose rows are due gets them, and is handed to the system, in
  // the cycle it would have without the holding.
  for (const PlacedModule& p : placed) {
    if (!record && Recorded(p)) record = FlushDue(p.rec);
  }
  RecordAndPrepare(placed, record, signals, batch);
  return simhost::Record().stopRequests != stopsBefore;
}

// The next moment anything comes by time alone: a calibration ends, a block
// is complete, a unit goes, a drive sample is due, a timed fault. kNoEvent
// when nothing ever will.
int64_t NextEventNs(const std::vector<PlacedModule>& placed, const std::vector<TimedFault>& timed,
                    const RunTimes& times, int blockSize, int stopsBefore) {
  const int64_t now = DriverNowNs();
  int64_t next = kNoEvent;
  auto consider = [&](int64_t at) {
    if (at > now) next = std::min(next, at);
  };
  const double transfer = SimDrvNextTransferEventMs(blockSize);
  if (transfer >= 0) consider(std::llround(transfer * 1e6));
  if (simhost::Record().stopRequests == stopsBefore) {
    for (const PlacedModule& p : placed) {
      if (p.moduleClass != ModuleClassId::DigitalOutput || p.channels == 0) continue;
      const uint64_t k = simhost::InputSamplesConsumed(p.number, 0);
      if (!DigitalOutputWants(p, k, NsToMs(times.periodNs) / 1000.0)) continue;
      consider(times.startNs +
               static_cast<int64_t>(simhost::InputSamplesConsumed(p.number, 0) + 1) *
                   times.periodNs);
    }
  }
  for (const TimedFault& f : timed) {
    if (!f.done) consider(f.atNs);
  }
  return next;
}

// In real time the clock moves in steps of at most this, so an interrupt is
// seen at once; the steps between events change nothing.
constexpr int64_t kRealTimeStepNs = 50000000;

// Stopped while the units calibrate, the extension refuses the stop with a
// message box every tenth of a second until the calibration is over, and only
// then stops. The run has ended whatever it measured, so the host waits for
// the calibration itself and stops the modules after it, without the boxes.
void LetCalibrationEnd(bool realTime) {
  simhost::SettleThreads();
  bool told = false;
  for (;;) {
    const double endMs = SimDrvCalibrationEndMs();
    const double nowMs = SimDrvNowMs();
    if (endMs < 0 || endMs <= nowMs) return;
    if (realTime && !told) {
      std::fprintf(stderr,
                   "vrnx-sim: the modules stop when the units' calibration ends, in %.1f s\n",
                   (endMs - nowMs) / 1000.0);
      told = true;
    }
    if (!(simhost::PassTimeUntil(endMs) > nowMs)) return;  // a clock that does not move
  }
}

// What stays fixed while the loop goes.
struct LoopPlan {
  RunTimes times;
  int stopsBefore = 0;  // the extension's stop requests before the run
  double t0 = 0.0;      // the host's experiment time at the start
  bool realTime = false;
  int blockSetting = 0;   // the acquisition's block size, or the host's
  double periodMs = 0.0;  // the achieved scan period, else the requested one
  uint64_t sampleLimit = 0;
  uint64_t blockScans = 1;
  uint64_t blocksTotal = 0;  // the run's length in blocks; 0 unknown
};

// The clock chosen and started on; the faults are armed from here.
LoopPlan StartPlan(const Experiment& e) {
  LoopPlan plan;
  plan.stopsBefore = simhost::Record().stopRequests;
  plan.t0 = simhost::ExperimentTime();
  plan.realTime = e.run.speed == Speed::RealTime;
  simhost::UseClock(plan.realTime ? simhost::HostClock::VirtualRealTime
                                  : simhost::HostClock::Virtual);
  plan.times.startNs = DriverNowNs();
  plan.blockSetting = e.acquisition.blockSize ? e.acquisition.blockSize : e.host.globalBlockSize;
  return plan;
}

// The period, the run's end and, for a "samples" run, its deadline, once the
// modules gave their outputs the achieved period and block size.
void CompletePlan(const Experiment& e, const RunOutcome& o, LoopPlan& plan) {
  RunTimes& times = plan.times;
  plan.periodMs = o.achievedPeriodMs > 0 ? o.achievedPeriodMs : RequestedPeriodMs(e.acquisition);
  times.periodNs = std::max<int64_t>(1, std::llround(plan.periodMs * 1e6));
  if (e.run.durationS) {
    times.endNs = times.startNs + std::llround(*e.run.durationS * 1e9);
    times.deadlineNs = DurationDeadlineNs(e, times.endNs, plan.periodMs, o.blockSize);
  }
  if (e.run.samples)
    times.deadlineNs = SampleDeadlineNs(e, times.startNs, plan.periodMs, o.blockSize);
  plan.sampleLimit = static_cast<uint64_t>(e.run.samples.value_or(0));
  // The run's length in blocks of the module furthest behind.
  plan.blockScans = static_cast<uint64_t>(std::max(o.blockSize, 1));
  plan.blocksTotal =
      plan.sampleLimit > 0 ? (plan.sampleLimit + plan.blockScans - 1) / plan.blockScans
      : e.run.durationS    ? static_cast<uint64_t>(std::ceil(
                                 std::max(0.0, *e.run.durationS * 1000.0 - CalibrationMs(e)) /
                                 (plan.periodMs * static_cast<double>(plan.blockScans))))
                           : 0;
}

// 106 to every module. Results that cannot be written end the run before
// any module starts: stopped while it calibrates, the extension would
// refuse with a message.
void StartModules(std::vector<PlacedModule>& placed, RunOutcome& o) {
  for (PlacedModule& p : placed) {
    if (FirstWriteFailure()) break;
    o.started.push_back(simhost::SendModuleMessage(p.number, 106) != 0);
    if (!o.started.back()) o.startRefused = true;
  }
}

// 107 to every module, and the experiment no longer running.
void StopModules(std::vector<PlacedModule>& placed) {
  for (PlacedModule& p : placed) simhost::SendModuleMessage(p.number, 107);
  SetExperimentRunning(0);
}

// Before a cycle: an interrupt, a failed write or a replay at its end.
bool EndsBeforeCycle(RunOutcome& o) {
  if (gInterrupted.load() != 0) {
    o.interrupted = true;
    return true;
  }
  if (FirstWriteFailure()) return true;
  return ReplayedRunEnded();
}

// The samples of the output furthest behind, recorded or taken to be;
// UINT64_MAX when none records.
uint64_t FewestSamples(const std::vector<PlacedModule>& placed) {
  uint64_t fewest = UINT64_MAX;
  for (const PlacedModule& p : placed) {
    if (!p.rec.samples.empty()) fewest = std::min(fewest, p.rec.samples[0] + TakenSamples(p, 0, 1));
  }
  return fewest;
}

// After a cycle: the duration over, the samples asked for come, or their
// deadline passed without them.
bool EndsAfterCycle(const Experiment& e, const std::vector<PlacedModule>& placed,
                    const LoopPlan& plan, int64_t now, uint64_t fewest, RunOutcome& o) {
  // The duration's end: once the block holding it has come, cut there.
  if (e.run.durationS && now >= plan.times.endNs && !ReplayDrivesTheRun() &&
      (InputsDeliveredUntil(placed, o.started, *e.run.durationS) ||
       CalibratingPast(plan.times.endNs)))
    return true;
  if (now >= plan.times.deadlineNs && !ReplayDrivesTheRun() && e.run.durationS) return true;
  if (!ReplayDrivesTheRun() && plan.sampleLimit > 0 && fewest != UINT64_MAX &&
      fewest >= plan.sampleLimit)
    return true;
  if (now >= plan.times.deadlineNs && !ReplayDrivesTheRun()) {
    o.samplesShort = true;
    return true;
  }
  return false;
}

ProgressFigures ProgressNow(const LoopPlan& plan, uint64_t fewest) {
  uint64_t overrunCount = 0;
  for (const ShownMessage& m : MessagesShown()) {
    overrunCount += m.text.find("Buffer overrun") != std::string::npos;
  }
  return ProgressFigures{simhost::ExperimentTime() - plan.t0,
                         fewest == UINT64_MAX ? 0 : fewest / plan.blockScans, plan.blocksTotal,
                         overrunCount};
}

void ShowProgress(Progress& progress, const LoopPlan& plan, uint64_t fewest) {
  // The figures scan every message shown: only for a line to be drawn.
  if (ProgressDue(progress)) UpdateProgress(progress, ProgressNow(plan, fewest));
}

// The scans worked out ahead at a time: kBlocksAhead blocks, but none past
// the run's end where it is known.
int AheadScans(const LoopPlan& plan, uint64_t fewest) {
  uint64_t ahead = kBlocksAhead * plan.blockScans;
  const uint64_t total = plan.blocksTotal * plan.blockScans;
  if (total > 0 && fewest != UINT64_MAX) ahead = std::min(ahead, total - std::min(total, fewest));
  return static_cast<int>(std::min<uint64_t>(ahead, INT32_MAX));
}

// The time the clock moves to next; kNoEvent ends the run.
int64_t NextStepNs(const std::vector<PlacedModule>& placed, const std::vector<TimedFault>& timed,
                   const LoopPlan& plan, int64_t now, RunOutcome& o) {
  // The arming thread first gets where it waits, so its calibration is seen.
  simhost::SettleThreads();
  int64_t next = NextEventNs(placed, timed, plan.times, o.blockSize, plan.stopsBefore);
  if (ReplayDrivesTheRun()) {
    next = ReplayNextEventNs(next, now, kNoEvent);
  } else {
    if (next == kNoEvent && plan.sampleLimit > 0) {
      // No acquisition, no drive, no fault to come: the samples never will.
      o.samplesShort = true;
      return kNoEvent;
    }
    if (now < plan.times.endNs) next = std::min(next, plan.times.endNs);
    next = std::min(next, plan.times.deadlineNs);
  }
  if (next == kNoEvent) return kNoEvent;
  return plan.realTime ? std::min(next, now + kRealTimeStepNs) : next;
}

void MoveClockTo(int64_t next, int64_t now) {
  simhost::PassTimeUntil(NsToMs(next));
  // Days into a run a millisecond double no longer holds every nanosecond:
  // the clock still gets past the event.
  if (DriverNowNs() <= now) SimDrvAdvanceClock(NsToMs(next - now));
}

// Host cycles, each followed by the clock moved to the next event, until
// the run ends.
void RunCycles(const Experiment& e, std::vector<PlacedModule>& placed,
               std::vector<TimedFault>& timed, const LoopPlan& plan, Progress& progress,
               RunOutcome& o, uint64_t& blocks, uint64_t& samples) {
  Batch batch;
  for (;;) {
    if (EndsBeforeCycle(o)) return;
    FireTimedFaults(timed, plan.periodMs, plan.blockSetting);
    if (RunCycle(e, placed, plan.times, o.blockSize, AheadScans(plan, FewestSamples(placed)),
                 plan.stopsBefore, batch, blocks, samples)) {
      o.stopRequested = true;
      return;
    }
    const int64_t now = DriverNowNs();
    const uint64_t fewest = FewestSamples(placed);
    if (EndsAfterCycle(e, placed, plan, now, fewest, o)) return;
    ShowProgress(progress, plan, fewest);
    const int64_t next = NextStepNs(placed, timed, plan, now, o);
    if (next == kNoEvent) return;
    MoveClockTo(next, now);
  }
}

}  // namespace

RunOutcome RunExperimentLoop(const Experiment& e, std::vector<PlacedModule>& placed,
                             const OutputFolder& folder, const std::vector<std::string>& metadata,
                             Progress& progress) {
  RunOutcome o;
  LoopPlan plan = StartPlan(e);
  std::vector<TimedFault> timed = ArmFaults(e, plan.times.startNs, plan.blockSetting);
  SetExperimentRunning(1);
  PrepareOutputs(placed, plan.blockSetting, o);
  if (o.blockTooLarge) {
    StopModules(placed);
    return o;
  }
  CompletePlan(e, o, plan);
  SetRunLimits(e, placed);
  SetDriveSources(e, placed, plan.periodMs);
  OpenRecordings(e, placed, folder, metadata, o);
  StartModules(placed, o);

  uint64_t blocks = 0, samples = 0;
  RunCycles(e, placed, timed, plan, progress, o, blocks, samples);
  if (!ReplayDrivesTheRun()) LetCalibrationEnd(plan.realTime);
  StopModules(placed);
  for (PlacedModule& p : placed) {
    CollectBlocks(p, blocks, samples);
    CloseCsv(p.rec);
  }
  o.experimentTimeS = simhost::ExperimentTime() - plan.t0;
  if (!o.interrupted && !o.stopRequested && !o.samplesShort && !o.startRefused &&
      !FirstWriteFailure())
    CompleteProgress(progress, ProgressNow(plan, FewestSamples(placed)));
  EndProgress(progress);
  return o;
}

}  // namespace vrnxsim
