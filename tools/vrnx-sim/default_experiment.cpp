/*
 * Holds the built-in experiment as JSON text and parses it into an Experiment on request. The same
 * text is what a user gets as a starting file, so it has to stay readable as well as valid. Its
 * modules refer to the unit's inputs by number: row, counter and line in a channel name the
 * entries under "analog", "counters" and "lines", so the two halves have to be changed together.
 * At 50 Hz, 4 s make 200 scan periods, or 20 blocks of 10.
 */
#include "default_experiment.h"

#include "experiment.h"

namespace vrnxsim {

// One unit with something on every kind of input, so that a first run shows
// every module class at work.
const char* const kDefaultExperimentJson = R"({
  "seed": 1,
  "units": [
    {
      "name": "VRNX000001",
      "calibration_time_ms": 100,
      "analog": [
        {"row": 1, "input": "differential", "signal": {"kind": "sine", "amplitude": 2.0, "frequency_hz": 1.0}},
        {"row": 2, "input": "differential", "signal": {"kind": "square", "amplitude": 4.0, "frequency_hz": 2.0}},
        {"row": 3, "input": "differential", "signal": {"kind": "heating", "offset": 22.0, "amplitude": 60.0, "frequency_hz": 0.8}},
        {"row": 4, "input": "single-ended low", "signal": {"kind": "noise", "offset": 0.2, "amplitude": 0.05}}
      ],
      "lines": [
        {"line": 1, "frequency_hz": 10.0},
        {"line": 2, "frequency_hz": 5.0},
        {"line": 3, "frequency_hz": 2.0, "start": "high"},
        {"line": 4, "level": "high"}
      ],
      "counters": [
        {"counter": 1, "frequency_hz": 100.0, "duty": 0.5},
        {"counter": 2, "frequency_hz": 40.0, "duty": 0.25}
      ]
    }
  ],
  "modules": [
    {
      "class": "VRNX_AI", "name": "Analog", "description": "Four analog inputs",
      "channels": [
        {"name": "sine", "row": 1, "range": "+/- 5.00 V", "input": "differential"},
        {"name": "square", "row": 2, "range": "+/- 10.0 V", "input": "differential"},
        {"name": "temperature", "row": 3, "range": "Type K TC", "input": "differential"},
        {"name": "noise", "row": 4, "range": "+/- 1.00 V", "input": "single-ended low", "duration": "20 mSec"}
      ]
    },
    {
      "class": "VRNX_FI", "name": "Counters", "description": "Frequency and duty cycle",
      "channels": [
        {"name": "frequency", "counter": 1, "type": "Frequency"},
        {"name": "duty", "counter": 2, "type": "% High"}
      ]
    },
    {
      "class": "VRNX_DI", "name": "Lines in", "description": "Four digital input lines",
      "channels": [
        {"name": "line1", "line": 1}, {"name": "line2", "line": 2},
        {"name": "line3", "line": 3}, {"name": "line4", "line": 4}
      ]
    },
    {
      "class": "VRNX_DO", "name": "Line out", "description": "A line driven by a square wave",
      "channels": [
        {"name": "out9", "line": 9, "initial": "low",
         "drive": {"kind": "square", "offset": 2.5, "amplitude": 2.5, "frequency_hz": 1.0}}
      ]
    }
  ],
  "acquisition": {"rate": 50, "rate_unit": "Hz", "block_size": 10,
                  "overrange_protection": true, "continuous_calibration": false},
  "host": {"global_block_size": 10, "decimal_separator": "."},
  "run": {"duration_s": 4.0, "speed": "fast"}
}
)";

// Parses the text anew on each call and takes the experiment out without looking at the result
// first. The JSON above therefore has to satisfy ParseExperiment at all times: after an edit to
// it, or a stricter rule in the parser, check that it still parses, since there is no fallback
// here.
Experiment DefaultExperiment() { return *ParseExperiment(kDefaultExperimentJson).experiment; }

}  // namespace vrnxsim
