// The run as one sigrok session file, run.sr, which PulseView and sigrok-cli
// open: a zip of a version, a metadata file naming the channels and the
// sample rate, and each channel's samples. Analog channels hold float32
// values and are named with their unit ("sine [V]", as sigrok keeps no
// unit of its own); digital input lines and the digital outputs' lines are
// logic channels, high from 2.5 V. Sample k is experiment time k over the
// rate: a module whose first row comes later starts at the sample nearest
// its time, the samples before it not a number (analog) or low (logic).
// While the run goes on each channel's samples go to a part file of their
// own beside run.sr, so memory stays the same however long the run; the zip
// is made of them at the end.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recording.h"

namespace vrnxsim {

struct SrFile;

struct SrChannel {
  std::string name;  // as sigrok shows it
  bool logic = false;
  std::string partPath;  // where its samples wait; a failure names run.sr
  OutputFile part;
  uint64_t samples = 0;
};

struct SrModule {
  SrFile* file = nullptr;
  std::string label;                // "module 2 (Counters)"
  std::vector<std::size_t> column;  // per column of the recording: its channel in the file
  bool placed = false;              // the first row has its sample index
  bool leftOut = false;
};

struct SrFile {
  std::string path;
  double periodS = 0.0;  // the acquisition's: the file's sample distance
  std::vector<SrChannel> channels;
  std::vector<std::unique_ptr<SrModule>> modules;
  std::vector<std::string> notes;  // said on standard error when closed, and in the metadata
};

// Each is false on a failure, kept as a failed write (FirstWriteFailure).
bool OpenSr(SrFile& f, const std::string& path);
// The module's channels, at the acquisition's period (0: not configured,
// the first module's own then). Sets m.sr; `number` names the module.
bool AddSrModule(SrFile& f, ModuleRecording& m, int number, double periodS);
// The first `rows` complete rows of `pending` (one queue per column), whose
// samples are `distanceS` apart.
bool AppendSrRows(SrModule& m, const std::vector<std::deque<std::pair<double, float>>>& pending,
                  std::size_t rows, double distanceS);
// Writes run.sr from the parts and removes them; says the notes.
bool CloseSr(SrFile& f);

// The rate as sigrok holds it: whole hertz, at least 1.
uint64_t SigrokRateHz(double periodS);

}  // namespace vrnxsim
