// The simulated driver's state: units, handles, clock, faults and the call
// log, behind one mutex that every driver and control call holds.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "sim/driver/sim_driver_control.h"
#include "sim/driver/sim_sync.h"

inline constexpr int64_t kSimNever = std::numeric_limits<int64_t>::max();
inline constexpr int kSimMaxUnitsPerHandle = 16;
inline constexpr int kSimMaxScanEntries = 4096;
inline constexpr int kSimDefaultBufferScans = 10000;
inline constexpr size_t kSimCallLogLimit = 100000;

enum class SimEntryKind { Analog, DigitalPort, Counter };

struct SimEntry {
  int32_t entry;
  int32_t gain;
  int32_t flags;
  SimEntryKind kind;
  int unitOrdinal;
  int channel;
};

// The output lines of a unit as they were from a time on.
struct SimOutputChange {
  int64_t timeNs;
  uint32_t state;
  uint32_t mask;
};

struct SimUnit {
  std::string name;
  uint64_t nameHash = 0;
  // The unit is attached while the clock is before goneAtNs.
  int64_t goneAtNs = kSimNever;
  std::array<SimDrvSignal, 30 * 3> analog{};
  std::array<SimDrvLinePattern, 32> lines{};
  std::array<SimDrvCounterInput, 4> counters{};
  int calibrationBaseMs = 1000;
  int calibrationPerEntryMs = 10;
  uint32_t outputState = 0;
  uint32_t outputMask = 0;
  // Output state before the first change still kept, and the changes since,
  // so scans read late still see the lines as they were at their time.
  SimOutputChange outputBase{std::numeric_limits<int64_t>::min(), 0, 0};
  std::vector<SimOutputChange> outputHistory;
};

struct SimHandle {
  std::vector<std::string> devices;  // unit ordinal order
  std::map<int, float> options;
  std::map<int32_t, std::map<int, float>> entryOptions;
  std::vector<SimEntry> scan;
  int64_t periodNs = 0;
  int setupScans = kSimDefaultBufferScans;
  bool transferStarted = false;
  bool arming = false;
  int64_t armedAtNs = 0;  // while arming: when the calibration ends
  bool abortArm = false;
  bool running = false;
  bool overrun = false;
  bool closing = false;  // inside DrvClose's window
  int64_t runStartNs = 0;
  int64_t scansRead = 0;
};

// A unit's analog signals as a prepared read saw them.
struct SimPreparedUnit {
  bool known = false;
  uint64_t nameHash = 0;
  std::array<SimDrvSignal, 30 * 3> analog{};
};

// Values of a handle's scans worked out ahead (SimDrvPrepareScans): good
// while the signals, the run and the scan list are the ones they were for.
struct SimPreparedScans {
  int handle = 0;
  uint64_t signalsVersion = 0;
  int64_t runStartNs = 0;
  int64_t periodNs = 0;
  std::vector<SimEntry> scan;
  std::vector<SimPreparedUnit> units;  // by ordinal
  int64_t firstScan = 0;
  int64_t scans = 0;
  std::vector<float> values;  // scans x scan entries; analog entries only
};

struct SimPreparePiece {
  size_t job;  // into SimDriverState::preparing
  int64_t firstScan;
  int64_t scans;
};

struct SimFault {
  bool active = false;
  int callsLeft = 0;
  int code = 0;
  bool persistent = false;
  // The operation does its work and then answers code: a driver whose answer
  // to a call the extension does not examine means nothing.
  bool afterWork = false;
};

struct SimLoggedCall {
  int64_t sequence;
  std::string operation;
  std::vector<double> args;
  std::string text;
  std::array<std::vector<int32_t>, 3> arrays;
  int result = 0;
};

inline constexpr size_t kSimOperationCount = 22;

struct SimDriverState {
  SimMutex mutex;
  SimCondition changed;  // clock advanced, handle closed, reset, an arm began

  std::vector<SimUnit> units;
  std::map<int, SimHandle> handles;
  int nextHandle = 1;
  int lastOpened = 0;

  bool virtualClock = false;
  int64_t virtualNowNs = 0;
  int64_t realEpochNs = 0;
  double timeFactor = 1.0;
  int armsWaiting = 0;
  uint64_t generation = 0;              // bumped by reset, so waiting arms give up
  int64_t replayArmedAtNs = kSimNever;  // a replayed arm's calibration end, while it waits

  int bufferScans = 0;
  int overrunCode = 44;
  int notFoundCode = 100;
  bool rejectWritesWhileScanning = false;
  bool deviceListHonoursCapacity = true;
  int deviceCountAnswer = -1;  // -1: the attached units

  // DrvClose keeps its handle closing this long (real time, the lock let go)
  // so that a call another thread makes on it meanwhile is seen and counted.
  int closeWindowMs = 0;
  int callsOnClosingHandle = 0;

  std::array<SimFault, kSimOperationCount> faults{};
  std::map<int, std::string> errorTexts;

  std::deque<SimLoggedCall> log;
  int64_t nextSequence = 0;

  // Bumped whenever a unit or an analog signal changes: prepared values of
  // an older version are not used.
  uint64_t signalsVersion = 0;
  std::vector<SimPreparedScans> preparing;  // between SimDrvPrepareScans and ...Done
  std::vector<SimPreparePiece> pieces;
  std::map<int, SimPreparedScans> prepared;  // by handle
};

SimDriverState& SimState();

// The rest take the state with its mutex held.
void ResetSimState(SimDriverState& state);
int64_t NowNs(const SimDriverState& state);
SimUnit* FindUnit(SimDriverState& state, const std::string& name);
bool UnitAttached(const SimUnit& unit, int64_t nowNs);
// A handle being closed counts the call as one on a closing handle.
SimHandle* FindHandle(SimDriverState& state, int handle);
// The earliest time a unit of the handle is (or was) gone; a name the
// simulator does not know counts as gone since ever.
int64_t HandleUnitsGoneAtNs(SimDriverState& state, const SimHandle& handle);
int OperationIndex(const char* operation);  // -1 when unknown

// Starts a log entry for operation (an index of kDriverOperations) and
// returns its sequence number; FinishCall stores the result and returns it.
int64_t BeginCall(SimDriverState& state, int operation, std::vector<double> args,
                  std::string text = {});
SimLoggedCall* LoggedCall(SimDriverState& state, int64_t sequence);
int FinishCall(SimDriverState& state, int64_t sequence, int result);
// The fault code when operation's armed fault fires at this call, else 0.
int FaultFires(SimDriverState& state, int operation);
// The code an operation that has done its work answers: its armed
// after-work fault's when that fires at this call, else 0.
int AnswerAfterWork(SimDriverState& state, int operation);
