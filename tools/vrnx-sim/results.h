// Where a run's results go and the texts written about it: the output folder
// (staged and renamed, so a folder is either the old results or the new ones),
// the message boxes shown, the summary table and the progress line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "experiment.h"
#include "recording.h"

namespace vrnxsim {

// --- output folder ---------------------------------------------------------
struct Hdf5File;  // results_h5.h
struct SrFile;    // results_sr.h

struct OutputFolder {
  std::string shown;         // the folder as the user named it
  std::string target;        // the same, absolute and normalised
  std::string staging;       // written while the run goes on, beside the target
  std::string old;           // where the previous results wait while the new move in
  bool csv = true;           // a CSV file per module
  Hdf5File* hdf5 = nullptr;  // results.h5, when written
  SrFile* sr = nullptr;      // run.sr, when written
};
// Checks that the target may be replaced (absent, empty, or holding only the
// results of an earlier run, not the current folder or one above it) and
// makes the staging folder, after removing those of runs that died. An error
// text naming the folder and why; a failed write is kept in
// FirstWriteFailure().
std::string PrepareOutputFolder(const std::string& target, OutputFolder& out);
// Puts the complete new results in the target's place and only then removes
// the previous ones. False on a failed write (FirstWriteFailure) or when the
// target gained a user's file meanwhile (said on standard error; the new
// results are left in the staging folder).
bool CommitOutputFolder(const OutputFolder& folder);
void DiscardOutputFolder(const OutputFolder& folder);

// --- message boxes ---------------------------------------------------------
struct ShownMessage {
  std::string title;
  std::string text;
  double experimentTimeS = 0.0;
};
// A message box as a person would read it: title, then its lines indented.
std::string FormatMessage(const ShownMessage& m);

// --- summary ---------------------------------------------------------------
struct RateFigures {
  double requestedPeriodMs = 0.0;
  double achievedPeriodMs = 0.0;  // 0: not configured
  int rateUnit = 0;
  int blockSize = 0;
};
struct Provenance;  // provenance.h

struct SummaryInput {
  std::vector<const ModuleRecording*> modules;
  const Provenance* provenance = nullptr;  // the run's provenance lines, when given
  RateFigures rate;
  std::size_t messagesShown = 0;
  double experimentTimeS = 0.0;
  double calibrationS = 0.0;  // the units' calibration before the inputs' first scan
  double durationS = 0.0;     // the duration asked for; 0: none
  double wallTimeS = 0.0;
  std::string outcome;  // "completed", "stopped on an error", "interrupted"
};
std::string FormatSummary(const SummaryInput& in);
// A signal as the list of units and the '#' lines show it.
std::string DescribeWave(const Wave& w);
// "%1.4f <unit>" of a period, as the extension shows rates.
std::string FormatRate(double periodMs, int rateUnit);

// --- progress line ---------------------------------------------------------
struct Progress {
  bool enabled = false;  // standard error is a terminal and the run not --quiet
  double wallStartS = 0.0;
  double lastDrawS = -1.0;
  bool drawn = false;
};
void StartProgress(Progress& p, bool wanted);
// How far the run is, counted in acquisition blocks of the module furthest
// behind; total 0: not known.
struct ProgressFigures {
  double experimentTimeS = 0.0;
  uint64_t blocksDone = 0;
  uint64_t blocksTotal = 0;
  uint64_t overruns = 0;
};
// Draws from the first cycle on, at most ten times a second: percent done
// and the wall time left.
// Whether the line would be drawn now: it is on and was not drawn in the
// last tenth of a second. The figures need not be worked out otherwise.
bool ProgressDue(const Progress& p);
void UpdateProgress(Progress& p, const ProgressFigures& f);
// The last line of a run that got what it was asked for: 100 % and "done".
void CompleteProgress(Progress& p, ProgressFigures f);
// The line drawn so far is ended, so that a message starts on a line of its
// own; the next update draws it again.
void BreakProgressLine();
void EndProgress(Progress& p);
// The progress line as drawn.
std::string FormatProgress(const ProgressFigures& f, double wallElapsedS);
double WallClockS();

}  // namespace vrnxsim
