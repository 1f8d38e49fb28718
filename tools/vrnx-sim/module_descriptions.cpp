// The placed modules described from their settings blocks.
#include "module_descriptions.h"

#include <algorithm>
#include <cstring>

#include "modules/settings_tables.h"
#include "results.h"
#include "sim/driver/sim_driver_control.h"

namespace vrnxsim {

namespace {

// Copying into a Block avoids reading the byte vector through a pointer of another type. The bytes
// must hold at least sizeof(Block), as the size is not checked here.
template <typename Block>
Block ReadBlock(const std::vector<uint8_t>& bytes) {
  Block b;
  std::memcpy(&b, bytes.data(), sizeof b);
  return b;
}

// A name that fills its field has no terminating zero; strnlen then stops at the field's end.
std::string Trimmed(const char* s, std::size_t size) { return std::string(s, strnlen(s, size)); }

// The index in kClassNames is taken as the enum value, so the table and ModuleClassId must keep
// the same order. Any other name gives nullopt.
std::optional<ModuleClassId> ClassOf(const std::string& name) {
  for (int i = 0; i < 4; ++i) {
    if (name == kClassNames[i]) return static_cast<ModuleClassId>(i);
  }
  return std::nullopt;
}

std::string AnalogPlace(uint32_t row, uint32_t flags) {
  // Bit 0x8 is tested first and wins: 0x1008 reads as differential, 0x1000 as single-ended high,
  // and 0 as single-ended low.
  const char* input = (flags & 0x8)      ? "differential"
                      : (flags & 0x1000) ? "single-ended high"
                                         : "single-ended low";
  return "row " + std::to_string(row) + " " + input;
}

// An index past the table is shown as a number instead of being read: 9 in a table of 8 texts
// gives "(9)".
template <std::size_t N>
std::string Listed(const char* const (&texts)[N], uint32_t i) {
  return i < N ? texts[i] : "(" + std::to_string(i) + ")";
}

}  // namespace

std::string UnitNameIn(ModuleClassId c, const std::vector<uint8_t>& bytes) {
  switch (c) {
    case ModuleClassId::AnalogInput:
      return Trimmed(ReadBlock<AnalogInputSettings>(bytes).UnitName, kUnitNameSize);
    case ModuleClassId::FrequencyInput:
      return Trimmed(ReadBlock<FrequencyInputSettings>(bytes).UnitName, kUnitNameSize);
    // Digital inputs and outputs share one settings layout, so one branch reads both.
    default:
      return Trimmed(ReadBlock<DigitalSettings>(bytes).UnitName, kUnitNameSize);
  }
}

// The acquisition parameters a module holds: the last bytes of its block.
SavedParameters SavedParametersOf(int number) {
  const std::vector<uint8_t> bytes = simhost::SettingsBlock(number);
  SavedParameters saved{};
  // A block shorter than the parameters leaves them all zero. Otherwise the copy starts sizeof
  // saved bytes before the end, wherever the class's own settings stop.
  if (bytes.size() >= sizeof saved) {
    std::memcpy(&saved, bytes.data() + bytes.size() - sizeof saved, sizeof saved);
  }
  return saved;
}

namespace {

// Columns, places and settings as the module's block holds them.
PlacedModule DescribeModule(const Experiment& e, int number,
                            const std::vector<const Module*>& doEntries, std::size_t& doIndex) {
  PlacedModule p;
  p.number = number;
  // ClassOf's answer is used unchecked, so the caller must pass only modules of a known class.
  p.moduleClass = *ClassOf(simhost::ModuleClass(number));
  ModuleRecord* r = simhost::Module(number);
  const std::vector<uint8_t> bytes = simhost::SettingsBlock(number);
  const bool out = p.moduleClass == ModuleClassId::DigitalOutput;
  // A digital output is counted by its inputs, which the host feeds, and the other classes by
  // their outputs. The clamp also keeps a negative count from turning into a huge size_t.
  p.channels =
      static_cast<std::size_t>(std::clamp(out ? ModuleInputCount(r) : ModuleOutputCount(r), 0, 16));
  std::string name = Trimmed(ModuleName(r), record_layout::kModuleNameSize);
  p.rec.label = name.empty()
                    ? std::string(kClassNames[int(p.moduleClass)]) + " " + std::to_string(number)
                    : name;
  p.rec.moduleClass = kClassNames[int(p.moduleClass)];
  char fileName[64];
  std::snprintf(fileName, sizeof fileName, "module%02d_%s.csv", number, p.rec.moduleClass.c_str());
  p.rec.fileName = fileName;

  const Module* entry = nullptr;
  // Digital outputs are paired with the experiment's entries by order alone. doIndex is the
  // caller's and moves on with each digital output; once the entries run out, entry stays null.
  if (out && doIndex < doEntries.size()) entry = doEntries[doIndex++];
  switch (p.moduleClass) {
    case ModuleClassId::AnalogInput: {
      auto b = ReadBlock<AnalogInputSettings>(bytes);
      p.rec.unit = Trimmed(b.UnitName, kUnitNameSize);
      for (std::size_t i = 0; i < p.channels; ++i) {
        // The 0 stands in for the counter type, which an analog channel lacks. Bits 20 to 22 of
        // the flags pick the duration text: 0x300000 gives index 3.
        Column column{Trimmed(b.ChannelName[i], kChannelNameSize),
                      ChannelUnit(p.moduleClass, int(b.RangeIndex[i]), 0),
                      AnalogPlace(b.ChannelNumber[i], b.ChannelFlags[i]),
                      Listed(kRangeTexts, b.RangeIndex[i]) + ", " +
                          Listed(kDurationTexts, (b.ChannelFlags[i] >> 20) & 7)};
        // The limits as the units clip: what the range claims in the scan.
        if (auto claim = AnalogClaimArguments(b.RangeIndex[i], b.ChannelFlags[i])) {
          // low and high are filled by the call, and clips is true only when it returns 0.
          column.clips =
              SimDrvAnalogLimits(claim->value, claim->flags, &column.low, &column.high) == 0;
        }
        p.rec.columns.push_back(column);
      }
      break;
    }
    case ModuleClassId::FrequencyInput: {
      auto b = ReadBlock<FrequencyInputSettings>(bytes);
      p.rec.unit = Trimmed(b.UnitName, kUnitNameSize);
      for (std::size_t i = 0; i < p.channels; ++i) {
        // Here the range index is the unused argument, passed as 0. Only bit 8 of EdgeFlags
        // decides the edge: 9 is rising, 1 is falling.
        p.rec.columns.push_back({Trimmed(b.ChannelName[i], kChannelNameSize),
                                 ChannelUnit(p.moduleClass, 0, int(b.CounterType[i])),
                                 "counter " + std::to_string(b.ChannelNumber[i]),
                                 Listed(kCounterTypeTexts, b.CounterType[i]) + ", " +
                                     (b.EdgeFlags[i] & 8 ? "rising" : "falling") + ", " +
                                     Listed(kDebounceTexts, b.DebounceIndex[i])});
      }
      break;
    }
    case ModuleClassId::DigitalInput:
    case ModuleClassId::DigitalOutput: {
      auto b = ReadBlock<DigitalSettings>(bytes);
      p.rec.unit = Trimmed(b.UnitName, kUnitNameSize);
      for (std::size_t i = 0; i < p.channels; ++i) {
        std::string channel = Trimmed(b.ChannelName[i], kChannelNameSize);
        std::string place = "line " + std::to_string(b.ChannelNumber[i]);
        if (!out) {
          p.rec.columns.push_back({channel, "V", place, "input"});
          continue;
        }
        // A digital output shows what the host fed it and what the line did.
        Wave drive;
        // This drive stays when the module has no entry or its entry has fewer channels than the
        // placed module.
        drive.kind = WaveKind::Square;
        drive.offset = 2.5;
        drive.amplitude = 2.5;
        std::string from = "the default (no channel of the experiment file matches it)";
        if (entry && i < entry->channels.size()) {
          drive = entry->channels[i].drive;
          // entry points into e.modules, so the subtraction gives its index: the third module's
          // first channel is named modules[2].channels[0].
          from = "modules[" + std::to_string(entry - e.modules.data()) + "].channels[" +
                 std::to_string(i) + "] of the experiment file";
        }
        p.rec.notes.push_back("drive of " + channel + ": " + DescribeWave(drive) + ", from " +
                              from);
        // drives and lines gain one element per channel while the columns gain two, so channel i
        // has its host input in column 2i and its line in column 2i + 1.
        p.drives.push_back(drive);
        p.lines.push_back(static_cast<int>(b.ChannelNumber[i]));
        std::string initial = b.LineFlags[i] ? "starts high" : "starts low";
        p.rec.columns.push_back({channel, "V", place, "host input"});
        p.rec.columns.push_back({channel + " line", "V", place, "unit output, " + initial});
      }
      break;
    }
  }
  InitRecording(p.rec);
  return p;
}

}  // namespace

std::vector<PlacedModule> DescribeModules(const Experiment& e) {
  std::vector<const Module*> doEntries;
  for (const Module& m : e.modules) {
    // The pointers refer to e.modules itself, which DescribeModule needs to work out an entry's
    // index; a copy of the modules would break that.
    if (m.moduleClass == ModuleClassId::DigitalOutput) doEntries.push_back(&m);
  }
  std::size_t doIndex = 0;
  std::vector<PlacedModule> placed;
  for (int n : simhost::ModuleNumbers()) {
    // This test must stay ahead of DescribeModule, which dereferences the class without looking.
    // Modules of other classes are left out, so a position in the result need not match one in the
    // host's list.
    if (ClassOf(simhost::ModuleClass(n)))
      placed.push_back(DescribeModule(e, n, doEntries, doIndex));
  }
  return placed;
}

}  // namespace vrnxsim
