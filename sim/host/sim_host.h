// The simulated host application: the window that answers the extension's
// name lookups, the host variables and functions, the module table and
// records, the data blocks, the accounting of everything the host lends,
// experiments and worksheets. One host exists at a time (its functions are
// plain procedures without context, as the real host's are).
//
// Rules the host checks, as a real one relies on them: every block handed
// out comes back, nothing is written past a block, every freed block was
// allocated. A broken rule is recorded in Recording::violations.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/abi.h"
#include "host/host_api.h"
#include "host/host_records.h"
#include "platform/win32.h"

namespace simhost {

inline constexpr int kMaxModules = 128;  // module numbers 1..127; 0 is never used
// The most samples a data block can state (its count is 16 bits).
inline constexpr uint32_t kMaxBlockSamples = 0xFFFF;

// The host's own menu bar, so that the extension's popup at position 3 has
// neighbours.
inline constexpr const char* kMainMenuPopups[] = {"&File", "&Edit", "&View", "&Window", "&Help"};

struct HostOptions {
  std::string missingName;          // a variable or function name the host does not know
  bool zeroFlagValues = false;      // the seven flag and format values answer 0
  int refuseDllVariable = 0;        // the n-th "DefineDllVariable" (1-based) answers 0
  bool refuseDllModule = false;     // "DefineDllModule" answers 0
  std::string refuseClassName;      // "RegisterModuleClass" answers 0 for this class
  int refuseClassRegistration = 0;  // ... or for the n-th call (1-based)
  uint32_t globalBlockSize = 10;    // uiGlobalBlockSize
  int32_t animation = 0;            // bAnimation
  char decimalSeparator = '.';      // DezTrenn
  // An output's block holds as many samples as its block-size word says (at
  // most kMaxBlockSamples); a block larger than this is refused (no block,
  // and a broken rule).
  uint32_t maxBlockSamples = kMaxBlockSamples;
};

struct Lookup {
  UINT message;  // 30000 variable, 30001 function
  std::string name;
  intptr_t answer;
};

struct DllVariable {
  std::string name;
  void* address;
  int32_t size;
  bool accepted;
};

// What "RegisterModuleClass" was given, copied while the descriptor lived.
struct RegisteredClass {
  std::array<uint8_t, sizeof(ModuleClassDescriptor)> bytes;  // the descriptor as passed
  ModuleClassDescriptor descriptor;                          // the same, typed
  std::string className;
  std::array<char, 13> shortName;  // the whole 13-byte buffer
  std::array<char, 39> longName;   // the whole 39-byte buffer
  std::string helpFile;
  bool accepted;
};

struct InternalError {
  std::string text;
  std::string location;
  int32_t line;
};

struct SizeChange {
  int module;
  int32_t inputs;
  int32_t outputs;
};

struct DefaultAction {
  int module;
  int message;
  int32_t p3;
  int32_t p4;
};

// Everything the host saw, in order.
struct Recording {
  std::vector<Lookup> lookups;
  // Host functions called, by name: the first kMaxCalls of them, so that a
  // long run does not keep one entry per block; the rest are only counted.
  static constexpr std::size_t kMaxCalls = 100000;
  std::vector<std::string> calls;
  uint64_t callsNotKept = 0;
  std::vector<DllVariable> dllVariables;
  std::vector<RegisteredClass> classes;
  std::map<int32_t, HostMenuRoutineFn> menuEntries;  // registered routines by command id
  std::vector<InternalError> internalErrors;
  std::vector<SizeChange> sizeChanges;
  std::vector<DefaultAction> defaultActions;
  std::vector<HGDIOBJ> deletedObjects;  // "DeleteStackedObject" arguments
  int stopRequests = 0;                 // "StopExperiment" calls
  std::vector<std::string> violations;  // rules of the host the extension broke
};

// Memory and fonts lent through the host functions.
struct Accounting {
  size_t outstandingBlocks = 0;
  size_t outstandingBytes = 0;
  size_t allocations = 0;
  size_t outstandingFonts = 0;
  size_t fontsCreated = 0;
};

// One filled output block as the host received it.
struct DeliveredBlock {
  double startTime;
  double sampleDistance;
  std::vector<float> samples;
};

// Samples an input of a module receives, in blocks of blockSamples.
struct InputSource {
  std::vector<float> samples;               // the list, or
  std::function<float(uint64_t)> waveform;  // sample n of an endless signal
  uint64_t waveformSamples = 0;             // 0: endless
  uint16_t blockSamples = 10;
  double sampleDistance = 0.1;  // seconds, written into each block
};

// Creates the host window, its menu and variables. False when a host exists.
bool Create(const HostOptions& options = {});
// Deletes every module (102), unloads the extension if loaded, destroys the
// window. Accounting and recording stay readable until the next Create.
void Destroy();

HWND Window();
HMENU MainMenu();
HINSTANCE Instance();
const HostOptions& Options();
const Recording& Record();
const Accounting& Memory();
void ClearRecording();

// Loads the extension as the real host does (LoadLibraryA, which calls
// DllMain) and calls SetupDlabDLL with the host window; its result, or -1
// when the library or its entries are missing.
int LoadExtension(const std::string& file);
// FinishDlabDLL's result and FreeLibrary; -1 when nothing is loaded.
int UnloadExtension();
// For an extension linked into the process: start and finish entries.
using SetupEntry = int(WINAPI*)(HWND);
using FinishEntry = int(WINAPI*)(int);
int StartLinkedExtension(SetupEntry setup, FinishEntry finish);
// The loaded library; null when none is loaded or it is linked in.
HMODULE ExtensionModule();
// The extension file next to the running program.
std::string ExtensionNextToProgram();

// The host variables it keeps current in the extension's declared storage.
void SetGlobalBlockSize(uint32_t samples);
void SetAnimation(int32_t on);
bool ExperimentIsRunning();

// Runs the routine registered for a menu command, as choosing it does; the
// routine's result, or -1 when none is registered.
int ChooseMenuCommand(int32_t command);

// ---------------------------------------------------------------------------
// Modules
struct CreatedModule {
  int number;  // 0: refused (no such class, table full, or 101 answered 0)
  int result;  // the answer to message 101
};
// Creates a module of a registered class and sends it 101. A refused module
// is taken off the table again, without 102.
CreatedModule CreateModule(const std::string& className, int32_t inputs = 0, int32_t outputs = 0);
// A module whose settings block is given (a pasted copy): record built,
// block copied in, 105 sent. Its answer, or -1 when refused before sending.
CreatedModule RestoreModule(const std::string& className, const std::vector<uint8_t>& settings,
                            int32_t inputs, int32_t outputs);
// Sends 102 and frees the module; false for an unknown number.
bool DeleteModule(int number);
// Sends any message to a module (103 opens its settings dialog); the answer,
// or -1 for an unknown number.
int SendModuleMessage(int number, int message, int32_t p3 = 0, int32_t p4 = 0);
std::vector<int> ModuleNumbers();  // ascending
ModuleRecord* Module(int number);  // null for an unknown number
std::string ModuleClass(int number);
std::vector<uint8_t> SettingsBlock(int number);
OutputChannelRecord* OutputChannel(int number, int output);
ChannelRunRecord* ChannelRun(int number, int channel);

// Output blocks: what each output delivered; whether the host has a block
// for it (true by default).
const std::vector<DeliveredBlock>& Delivered(int number, int output);
// Hands over the blocks delivered since the last call and forgets them, for
// a reader that writes them away as they come.
std::vector<DeliveredBlock> TakeDelivered(int number, int output);
void SetOutputBlockAvailable(int number, int output, bool available);
// Input blocks for a module's input (a digital output module's channels).
void SetInputSource(int number, int input, InputSource source);
uint64_t InputSamplesConsumed(int number, int input);

// ---------------------------------------------------------------------------
// Experiments
struct ExperimentOptions {
  uint64_t cycles = 0;           // rounds of process callbacks; 0: no limit
  double durationS = 0.0;        // on the host's clock; 0: no limit
  double advanceClockMs = 0.0;   // moved on the driver's virtual clock after each round
  uint64_t maxCycles = 1000000;  // a safety stop, whatever else is set
  std::function<bool()> until;   // checked after every round: true ends the run
};

struct MessageAnswer {
  int module;
  int32_t index;  // output index of 201; 0 otherwise
  int result;
};

struct ExperimentResult {
  std::vector<MessageAnswer> prepared;  // 201 answers
  std::vector<MessageAnswer> started;   // 106 answers
  std::vector<MessageAnswer> stopped;   // 107 answers
  uint64_t cycles = 0;
  uint64_t callbackZeroAnswers = 0;  // process callbacks that answered 0
  bool stopRequested = false;        // ended by "StopExperiment"
};

// 201 for every output of every module, 106 to every module, the process
// callbacks round robin until a limit or "StopExperiment", 107 to every
// module. bExperimentIsRunning is 1 from before the first 201 to after the
// last 107.
ExperimentResult RunExperiment(const ExperimentOptions& options);
// Experiment time in seconds, as "CurrentExperimentTime" answers.
double ExperimentTime();

// ---------------------------------------------------------------------------
// Time passing for the host: its Sleep calls, the time a user takes to answer
// a message box, the pauses between cycles. On the driver's virtual clock a
// wait moves that clock as a real one would pass, stopping at the end of a
// calibration until the extension's arming thread has gone on from there.
enum class HostClock {
  Real,             // the driver's clock is real: a wait is a wait
  Virtual,          // the virtual clock moves at once
  VirtualRealTime,  // the virtual clock moves in step with the wall clock
};
// Natively the platform's Sleep then passes its time so too (Real: it waits).
void UseClock(HostClock clock);
HostClock CurrentClock();
// Lets the extension's threads run until each has ended or waits for a
// calibration still to come (bounded in real time).
void SettleThreads();
// Passes time up to timeMs of the driver's clock, or only up to the end of a
// calibration on the way; the driver's time reached.
double PassTimeUntil(double timeMs);
void PassTime(double ms);

// ---------------------------------------------------------------------------
// Worksheets. Text file, one line each:
//   VRNX-WORKSHEET 1
//   MODULE <number> <class name> <inputs> <outputs>
//   NAME <26 hex digits: the 13 bytes of the module name>
//   DESCRIPTION <82 hex digits: the 41 bytes of the module description>
//   SETTINGS <size> <2 x size hex digits>
//   END                                   (after each module's three lines)
// Save sends 104 to every module first. Load checks the whole file before it
// changes anything, then deletes the current modules (102), rebuilds the
// saved ones under their numbers and sends 105 to each. Both return an empty
// text on success, else what was wrong.
std::string SaveWorksheet(const std::string& path);
// The text SaveWorksheet writes (it sends 104 to every module as well), for
// a caller that writes the file itself.
std::string FormatWorksheet();
std::string LoadWorksheet(const std::string& path, std::vector<MessageAnswer>* restored = nullptr);

}  // namespace simhost
