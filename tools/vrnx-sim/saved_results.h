// Results an earlier run saved, read back for `vrnx-sim plot`: a results
// folder of module CSV files, or a results.h5, into the modules' columns and
// envelopes the plot draws. The files are read row by row, so memory stays
// the same however long the run was. With a window only its samples are
// taken, each stretch of the envelope a column of the plot wide.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recording.h"

namespace vrnxsim {

struct PlotWindow {
  std::optional<double> fromS, toS;
  bool Given() const { return fromS || toS; }
};

struct SavedResults {
  std::string title;  // as the run's own plot has it
  std::vector<ModuleRecording> modules;
  bool any = false;                  // a sample was read
  double firstS = 0.0, lastS = 0.0;  // the earliest and latest sample of any module
};

// A results folder (its module*.csv files, else its results.h5), a
// results.h5 or one module's CSV file. "" when read, else what could not be
// read and why, naming the file.
std::string ReadSavedResults(const std::string& path, const PlotWindow& window,
                             SavedResults& saved);

// --- shared by the readers of each format ----------------------------------
std::string ReadSavedCsv(const std::string& path, const PlotWindow& window, SavedResults& saved);
std::string ReadSavedHdf5(const std::string& path, const PlotWindow& window, SavedResults& saved);

// What the '#' lines (or the HDF5 attributes) say of a module: "module 2:
// Counters (VRNX_FI) on VRNX000001" gives the label, the class and the unit.
bool ReadModuleLine(const std::string& key, const std::string& value, ModuleRecording& m);
// The period of "50.0000 Hz (period 20.000000 ms)" in seconds, 0 if none.
double PeriodOfRateText(const std::string& text);
// The plot's title from the "experiment file" line's text.
std::string TitleOfExperimentFile(const std::string& name);
// Gets the columns' envelopes ready, given the module's sample distance.
void StartSavedModule(ModuleRecording& m, const PlotWindow& window, double distanceS);
// One sample of one column, taken when in the window.
void AddSavedSample(ModuleRecording& m, std::size_t column, double t, float v,
                    const PlotWindow& window, SavedResults& saved);

}  // namespace vrnxsim
