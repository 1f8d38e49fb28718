// Where a run ends: exactly the samples or the duration asked for. The
// recordings cut their last block; the run goes on until the block holding
// the end has come.
#pragma once

#include <cstdint>
#include <vector>

#include "experiment.h"
#include "module_descriptions.h"

namespace vrnxsim {

// Each recording told what to keep: the samples stamped before run.duration_s,
// at most run.samples per column.
void SetRunLimits(const Experiment& e, std::vector<PlacedModule>& placed);

// Whether every started input module has delivered its blocks up to untilS
// (the block holding it included), so no sample before it is still to come.
bool InputsDeliveredUntil(const std::vector<PlacedModule>& placed, const std::vector<bool>& started,
                          double untilS);

// Whether the units are still calibrating at endNs, on the driver's clock:
// then no input sample comes before it.
bool CalibratingPast(int64_t endNs);

// Whether the digital output p is still to be fed its sample k.
bool DigitalOutputWants(const PlacedModule& p, uint64_t k, double periodS);

// The longest calibration of the experiment's units, in milliseconds.
int CalibrationMs(const Experiment& e);

// A "duration" run whose last block has not come by then never will: the
// calibration and a block past the end, twice over, and a second.
int64_t DurationDeadlineNs(const Experiment& e, int64_t endNs, double periodMs, int blockSize);

// A "samples" run that has not got them by then never will: the calibration,
// the blocks they take and one more, twice over, and a second.
int64_t SampleDeadlineNs(const Experiment& e, int64_t startNs, double periodMs, int blockSize);

}  // namespace vrnxsim
