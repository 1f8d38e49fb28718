// Before the modules start: their outputs prepared (201), the digital
// outputs' drives set and the recordings opened.
#pragma once

#include <string>
#include <vector>

#include "experiment.h"
#include "module_descriptions.h"
#include "output_file.h"
#include "run_loop.h"

namespace vrnxsim {

// 201 to every output of the input modules; the achieved period and the
// block size as the modules gave them to their outputs.
void PrepareOutputs(std::vector<PlacedModule>& placed, int blockSetting, RunOutcome& o);
// The host feeds each digital output's inputs one sample a scan period, so
// the line can be read after every sample.
void SetDriveSources(const Experiment& e, std::vector<PlacedModule>& placed, double periodMs);
// The CSV files and the HDF5 groups, each headed by the run's metadata.
void OpenRecordings(const Experiment& e, std::vector<PlacedModule>& placed,
                    const OutputFolder& folder, const std::vector<std::string>& metadata,
                    const RunOutcome& o);

}  // namespace vrnxsim
