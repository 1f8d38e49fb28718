// The simulated units: set-up from the experiment, drive values, line states.
#include "simulated_units.h"

#include <cmath>
#include <random>

#include "sim/driver/sim_driver_control.h"

namespace vrnxsim {

namespace {

constexpr double kPi = 3.14159265358979323846;

int DriverWaveform(WaveKind k) {
  constexpr int kTable[] = {SIMDRV_CONSTANT, SIMDRV_SINE,  SIMDRV_SQUARE,      SIMDRV_TRIANGLE,
                            SIMDRV_SAWTOOTH, SIMDRV_NOISE, SIMDRV_THERMOCOUPLE};
  return kTable[static_cast<int>(k)];
}

}  // namespace

void SetUpUnits(const Experiment& e) {
  SimDrvReset();
  // Both speeds run on the virtual clock, moved from event to event as a real
  // one passes them: "fast" at once, "realtime" in step with the wall clock.
  SimDrvUseVirtualClock(1);
  for (const Unit& u : e.units) {
    SimDrvAddUnit(u.name.c_str(), 1);
    SimDrvSetCalibrationTime(u.name.c_str(), u.calibrationTimeMs, 0);
    for (const AnalogSignal& a : u.analog) {
      SimDrvSignal s{DriverWaveform(a.wave.kind), a.wave.amplitude,        a.wave.offset,
                     a.wave.frequencyHz,          a.wave.phaseDeg / 360.0, e.seed};
      SimDrvSetAnalogSignal(u.name.c_str(), a.row, a.input, &s);
    }
    for (const LinePattern& l : u.lines) {
      constexpr int kKinds[] = {SIMDRV_LINE_CONSTANT, SIMDRV_LINE_SQUARE, SIMDRV_LINE_COUNTING};
      SimDrvLinePattern p{kKinds[static_cast<int>(l.kind)], l.high ? 1 : 0,
                          l.kind == LineKind::Square ? 1000.0 / l.frequencyHz : 0.0};
      SimDrvSetLinePattern(u.name.c_str(), l.line, &p);
    }
    for (const CounterInput& c : u.counters) {
      SimDrvCounterInput in{c.frequencyHz, c.duty, 0.0};
      SimDrvSetCounterInput(u.name.c_str(), c.counter, &in);
    }
  }
}

// The value a digital output's input gets at time t.
double DriveValue(const Wave& w, double t, uint64_t k, uint32_t seed) {
  double x = w.frequencyHz * t + w.phaseDeg / 360.0;
  x -= std::floor(x);
  switch (w.kind) {
    case WaveKind::Constant:
      return w.offset;
    case WaveKind::Sine:
      return w.offset + w.amplitude * std::sin(2 * kPi * x);
    case WaveKind::Square:
      return w.offset + (x < w.duty ? w.amplitude : -w.amplitude);
    case WaveKind::Triangle:
      return w.offset + w.amplitude * (x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4);
    case WaveKind::Sawtooth:
      return w.offset + w.amplitude * (2 * x - 1);
    case WaveKind::Noise: {
      std::mt19937 g(seed ^ static_cast<uint32_t>(k * 2654435761u));
      return w.offset + w.amplitude * (std::uniform_real_distribution<double>(-1, 1)(g));
    }
    case WaveKind::Heating:
      return w.offset + w.amplitude * (1 - std::exp(-w.frequencyHz * t));
  }
  return 0.0;
}

uint32_t LineStates(const std::string& unit) {
  uint32_t state = 0, mask = 0;
  SimDrvGetDigitalOutputs(unit.c_str(), &state, &mask);
  return state;
}

}  // namespace vrnxsim
