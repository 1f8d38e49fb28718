/*
 * Enters an experiment's settings by operating the host's own dialogs. Both public functions queue
 * a handler, then trigger the dialog, and the handler reports back through local variables it
 * captures by reference. For a module, ActInModuleDialog makes the channels one after another and
 * MakeChannel sets the controls of each; ModuleSession carries the progress over when the dialog
 * must be closed and opened again. After the last session CheckStored compares the module's
 * settings block with the experiment. Failures come back as an ExperimentError naming the field by
 * its path in the experiment.
 */
#include "settings_user.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "modules/module_settings.h"
#include "platform/automation.h"
#include "sim/host/sim_host.h"

namespace vrnxsim {
namespace {

// The frame every module dialog shares.
constexpr int kModuleNameField = 23018;
constexpr int kModuleDescriptionField = 23019;
constexpr int kMoreChannelsArrow = 23001;
constexpr int kFirstChannelButton = 23002;
constexpr int kChannelNameField = 23021;
// Channel button and arrow states (their window word).
constexpr WORD kChannelShown = 1;
// HasChannel takes this state and kChannelShown alike as a button that has a channel.
constexpr WORD kChannelOfModule = 2;
constexpr WORD kMoreArrowDisabled = 3;

// The classes' own controls.
constexpr int kSingleEndedRadio = 27003;
constexpr int kDifferentialRadio = 27004;
constexpr int kAnalogInputList = 27007;
constexpr int kRangeList = 27008;
constexpr int kDurationList = 27009;
constexpr int kRisingEdgeRadio = 27010;
constexpr int kFallingEdgeRadio = 27011;
constexpr int kCounterTypeList = 27012;
constexpr int kDebounceList = 27013;
constexpr int kCounterList = 27014;
constexpr int kInitialLowRadio = 27015;
constexpr int kInitialHighRadio = 27016;
constexpr int kLineList = 27017;

// The acquisition settings dialog.
constexpr int kBlockSizeField = 27101;
constexpr int kRateUnitBox = 27102;
constexpr int kRateField = 27104;
constexpr int kUseGlobalBlockSizeCheck = 27105;
constexpr int kContinuousCalibrationCheck = 27108;
constexpr int kOverrangeProtectionCheck = 27109;

// Indexed by the number of the ModuleClassId, as are kPlaceKeys and the kPlaceLists in
// MakeChannel. The order of all three has to follow the enumeration.
constexpr const char* kModuleTemplates[] = {"VRNX_AI_DIALOG", "VRNX_FI_DIALOG", "VRNX_DI_DIALOG",
                                            "VRNX_DO_DIALOG"};
constexpr const char* kPlaceKeys[] = {"row", "counter", "line", "line"};
constexpr uint32_t kAnalogInputFlags[] = {0x8, 0x0, 0x1000};  // by kInputTexts index
// Both flags of the table above together, 0x8 | 0x1000. Masking with both lets CheckStored
// recognise input 1, whose flag is 0, by neither bit being set.
constexpr uint32_t kAnalogConfigurationBits = 0x1008;

// Paths count from 0, so the second channel of the first module is "modules[0].channels[1]".
std::string ModulePath(std::size_t index) { return "modules[" + std::to_string(index) + "]"; }
std::string ChannelPath(std::size_t index, std::size_t channel) {
  return ModulePath(index) + ".channels[" + std::to_string(channel) + "]";
}

// The entry of the dialog's place list that stands for the channel's place.
std::string PlaceText(ModuleClassId cls, const Channel& c) {
  // Indexed by the channel's input, where 0 is differential: row 3 with input 2 is listed as "3
  // H", with input 0 as plain "3".
  constexpr const char* kSuffixes[] = {"", " L", " H"};
  return std::to_string(c.place) + (cls == ModuleClassId::AnalogInput ? kSuffixes[c.input] : "");
}

// Digital input and output modules share the unit's lines.
int PlaceFamily(ModuleClassId cls) { return cls == ModuleClassId::DigitalOutput ? 2 : int(cls); }

// Expects channels of modules in the same place family on the same unit; EarlierHolder makes sure
// of both. On one analog row only the pair of inputs 1 and 2 can live side by side.
bool PlacesClash(ModuleClassId cls, const Channel& a, const Channel& b) {
  if (a.place != b.place) return false;
  if (cls != ModuleClassId::AnalogInput) return true;
  // A row used differentially leaves neither single input free.
  return a.input == 0 || b.input == 0 || a.input == b.input;
}

// The channel of the experiment made before this one that holds its place.
std::optional<std::string> EarlierHolder(const Experiment& e, std::size_t index,
                                         std::size_t channel) {
  const Module& m = e.modules[index];
  const Channel& c = m.channels[channel];
  // The module itself is included, since two of its own channels may ask for the same place.
  for (std::size_t k = 0; k <= index; ++k) {
    const Module& other = e.modules[k];
    if (other.unit != m.unit || PlaceFamily(other.moduleClass) != PlaceFamily(m.moduleClass))
      continue;
    // Modules before this one count in full, but in the module itself only the channels ahead of
    // this one do. Otherwise the channel would be found to clash with itself.
    const std::size_t before = k == index ? channel : other.channels.size();
    for (std::size_t j = 0; j < before; ++j) {
      if (PlacesClash(m.moduleClass, c, other.channels[j])) return ChannelPath(k, j);
    }
  }
  return std::nullopt;
}

// A missing control gives 0, which is none of the button states, so HasChannel reads it as no
// channel.
WORD WindowWordOf(HWND dialog, int id) {
  HWND control = automation::Control(dialog, id);
  return control ? automation::WindowWord(control, 0) : 0;
}

bool HasChannel(HWND dialog, std::size_t channel) {
  const WORD state = WindowWordOf(dialog, kFirstChannelButton + static_cast<int>(channel));
  return state == kChannelShown || state == kChannelOfModule;
}

bool Checked(HWND dialog, int id) {
  HWND control = automation::Control(dialog, id);
  return control && automation::CheckState(control) == BST_CHECKED;
}

// Puts an automatic check box into the wanted state the way a user does.
bool SetCheck(HWND dialog, int id, bool on) {
  // A click toggles the box, so it is made only when the state differs. The state is then read
  // again, because a click alone does not prove that the dialog took it.
  if (Checked(dialog, id) != on) automation::ClickControl(dialog, id);
  return Checked(dialog, id) == on;
}

bool PickEntry(HWND dialog, int id, const std::string& text) {
  return automation::Pick(automation::Control(dialog, id), text);
}

// Keeps an error message short: nine entries show the first eight followed by ", ...".
std::string Listed(const std::vector<std::string>& entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size() && i < 8; ++i) text += (i ? ", " : "") + entries[i];
  if (entries.size() > 8) text += ", ...";
  return entries.empty() ? "nothing" : text;
}

// One module dialog session; several when the more-channels arrow runs out
// of places that another configuration still has (the dialog is then taken
// with OK and opened again, as a user would).
struct ModuleSession {
  const Experiment& e;
  std::size_t index;
  // Kept from one session to the next, so channels already taken with OK are not made again.
  std::size_t next = 0;  // the first channel not made yet
  // Set by ActInModuleDialog when it needs another session; MakeModuleSettings clears it before
  // each one.
  bool reopen = false;
  std::optional<ExperimentError> error;
};

// Expects the channel's button to be pressed already, since the controls act on the channel the
// dialog shows. Returns the first setting that could not be made and leaves closing the dialog to
// the caller.
std::optional<ExperimentError> MakeChannel(HWND dialog, const ModuleSession& s,
                                           std::size_t channel) {
  const Module& m = s.e.modules[s.index];
  const Channel& c = m.channels[channel];
  const std::string path = ChannelPath(s.index, channel);
  auto pick = [&](int id, const std::string& text, const char* field) {
    return PickEntry(dialog, id, text)
               ? std::nullopt
               : std::optional<ExperimentError>(
                     ExperimentError{path + "." + field,
                                     "\"" + text + "\" cannot be chosen in the settings dialog"});
  };
  std::optional<ExperimentError> failed;
  switch (m.moduleClass) {
    case ModuleClassId::AnalogInput:
      // The configuration first: switching it moves the channel's input.
      automation::ClickControl(dialog, c.input == 0 ? kDifferentialRadio : kSingleEndedRadio);
      break;
    case ModuleClassId::FrequencyInput:
      automation::ClickControl(dialog, c.risingEdge ? kRisingEdgeRadio : kFallingEdgeRadio);
      break;
    case ModuleClassId::DigitalInput:
      break;
    case ModuleClassId::DigitalOutput:
      automation::ClickControl(dialog, c.initialHigh ? kInitialHighRadio : kInitialLowRadio);
      break;
  }
  constexpr int kPlaceLists[] = {kAnalogInputList, kCounterList, kLineList, kLineList};
  const int placeList = kPlaceLists[int(m.moduleClass)];
  const std::string place = PlaceText(m.moduleClass, c);
  if (!PickEntry(dialog, placeList, place)) {
    const std::string field = path + "." + kPlaceKeys[int(m.moduleClass)];
    // An entry may be absent because an earlier channel took the place. Naming that channel tells
    // the user more than the list of what is left, which is given only when no holder is found.
    if (auto holder = EarlierHolder(s.e, s.index, channel)) {
      return ExperimentError{field, "cannot be set in the settings dialog: " + *holder +
                                        " holds that place on " + m.unit};
    }
    return ExperimentError{
        field, "cannot be set in the settings dialog: \"" + place +
                   "\" is not offered (it offers " +
                   Listed(automation::Entries(automation::Control(dialog, placeList))) + ")"};
  }
  if (m.moduleClass == ModuleClassId::AnalogInput) {
    if ((failed = pick(kRangeList, kRangeTexts[c.range], "range"))) return failed;
    if ((failed = pick(kDurationList, kDurationTexts[c.duration], "duration"))) return failed;
  } else if (m.moduleClass == ModuleClassId::FrequencyInput) {
    if ((failed = pick(kCounterTypeList, kCounterTypeTexts[c.counterType], "type"))) return failed;
    if ((failed = pick(kDebounceList, kDebounceTexts[c.debounce], "debounce"))) return failed;
  }
  // An empty name in the experiment leaves the dialog's own name standing, and CheckStored then
  // accepts whatever name is stored.
  if (!c.name.empty() &&
      !automation::Type(automation::Control(dialog, kChannelNameField), c.name)) {
    return ExperimentError{path + ".name", "cannot be typed into the settings dialog"};
  }
  return std::nullopt;
}

// Works through the channels from s.next on, and closes the dialog on each way out: with Cancel
// after an error, otherwise with OK.
void ActInModuleDialog(HWND dialog, ModuleSession& s) {
  const Module& m = s.e.modules[s.index];
  auto fail = [&](ExperimentError error) {
    s.error = std::move(error);
    automation::ClickControl(dialog, IDCANCEL);
  };
  auto press = [&](int id) { automation::ClickMouse(automation::Control(dialog, id)); };
  // The module's name and description are typed in the first session only; a reopened dialog
  // starts with s.next above 0.
  if (s.next == 0) {
    if (!m.name.empty()) automation::Type(automation::Control(dialog, kModuleNameField), m.name);
    if (!m.description.empty()) {
      automation::Type(automation::Control(dialog, kModuleDescriptionField), m.description);
    }
  }
  // Counts for this session alone, and so tells whether closing and opening the dialog again could
  // make a difference.
  bool changed = false;
  for (; s.next < m.channels.size(); ++s.next) {
    const std::size_t i = s.next;
    // A channel the dialog already has is only selected and set, not added.
    if (!HasChannel(dialog, i)) {
      // A new channel takes the first free place of the channel before it,
      // so that one is shown when the arrow is pressed.
      press(kFirstChannelButton + static_cast<int>(i) - 1);
      // Reopening is asked for only after a channel was made in this session. In a fresh session
      // with the arrow disabled it would change nothing, so the code goes on to press the arrow
      // and reports the failure below. This is what keeps the sessions from repeating without
      // progress.
      if (changed && WindowWordOf(dialog, kMoreChannelsArrow) == kMoreArrowDisabled) {
        s.reopen = true;
        break;
      }
      press(kMoreChannelsArrow);
      // Whether the arrow added a channel shows only in the state of the new button.
      if (!HasChannel(dialog, i)) {
        return fail({ModulePath(s.index) + ".channels",
                     "channel " + std::to_string(i) +
                         " cannot be added in the settings dialog: no place like that of the "
                         "channel before it is free on " +
                         m.unit});
      }
    }
    // Selects the channel, so that the controls MakeChannel sets belong to it.
    press(kFirstChannelButton + static_cast<int>(i));
    if (auto error = MakeChannel(dialog, s, i)) return fail(*error);
    changed = true;
  }
  // Also reached when a reopen is wanted: OK keeps the channels made so far, where Cancel would
  // drop them.
  automation::ClickControl(dialog, IDOK);
}

// What OK left in the block, against the file: a dialog that took a choice
// but stored another is not trusted either.
std::optional<ExperimentError> CheckStored(int number, const Experiment& e, std::size_t index) {
  const Module& m = e.modules[index];
  const ModuleRecord* record = simhost::Module(number);
  const std::vector<uint8_t> bytes = simhost::SettingsBlock(number);
  const bool out = m.moduleClass == ModuleClassId::DigitalOutput;
  // The record counts a digital output module's channels as its inputs, since data flows into it;
  // the other classes are counted by their outputs.
  const int count = out ? ModuleInputCount(record) : ModuleOutputCount(record);
  if (count != static_cast<int>(m.channels.size())) {
    return ExperimentError{ModulePath(index) + ".channels",
                           "the settings dialog kept " + std::to_string(count) + " channel(s)"};
  }
  for (std::size_t j = 0; j < m.channels.size(); ++j) {
    const Channel& c = m.channels[j];
    std::optional<std::string> wrong;
    auto expect = [&](bool same, const char* field) {
      // Only the first difference is kept, so the order of the expect calls decides which field is
      // reported.
      if (!same && !wrong) wrong = field;
    };
    auto sameName = [&](const char(&stored)[kChannelNameSize]) {
      // A stored name that fills its array may have no terminating zero, so the length is bounded
      // by the array's size.
      return c.name.empty() || std::string(stored, strnlen(stored, kChannelNameSize)) == c.name;
    };
    switch (m.moduleClass) {
      case ModuleClassId::AnalogInput: {
        AnalogInputSettings b;
        std::memcpy(&b, bytes.data(), sizeof b);
        expect(b.ChannelNumber[j] == uint32_t(c.place), "row");
        expect((b.ChannelFlags[j] & kAnalogConfigurationBits) == kAnalogInputFlags[c.input],
               "input");
        expect(b.RangeIndex[j] == uint32_t(c.range), "range");
        // The duration's index lies in bits 20 to 22 of the flags: 0x500000 shifted right by 20
        // and masked with 7 gives 5.
        expect(((b.ChannelFlags[j] >> 20) & 7) == uint32_t(c.duration), "duration");
        expect(sameName(b.ChannelName[j]), "name");
        break;
      }
      case ModuleClassId::FrequencyInput: {
        FrequencyInputSettings b;
        std::memcpy(&b, bytes.data(), sizeof b);
        expect(b.ChannelNumber[j] == uint32_t(c.place), "counter");
        expect(b.CounterType[j] == uint32_t(c.counterType), "type");
        // The whole word is compared, so any bit besides the rising edge's 8 counts as a
        // difference too.
        expect(b.EdgeFlags[j] == (c.risingEdge ? 8u : 0u), "edge");
        expect(b.DebounceIndex[j] == uint32_t(c.debounce), "debounce");
        expect(sameName(b.ChannelName[j]), "name");
        break;
      }
      case ModuleClassId::DigitalInput:
      case ModuleClassId::DigitalOutput: {
        DigitalSettings b;
        std::memcpy(&b, bytes.data(), sizeof b);
        expect(b.ChannelNumber[j] == uint32_t(c.place), "line");
        // Digital inputs share this block layout but have no initial level, so the bit is compared
        // for outputs only.
        if (out) expect(((b.LineFlags[j] & 0x10) != 0) == c.initialHigh, "initial");
        expect(sameName(b.ChannelName[j]), "name");
        break;
      }
    }
    if (wrong) {
      return ExperimentError{ChannelPath(index, j) + "." + *wrong,
                             "is not what the settings dialog stored"};
    }
  }
  return std::nullopt;
}

// The rate as a user types it: the shortest text that reads back as the same
// number, with the host's decimal comma if it has one.
std::string RateText(double rate, char decimalSeparator) {
  char text[32];
  // to_chars writes no terminating zero, so one byte is held back for it. The shortest form of a
  // double takes at most 24 characters and fits.
  auto result = std::to_chars(text, text + sizeof text - 1, rate);
  *result.ptr = '\0';
  std::string typed = text;
  if (decimalSeparator == ',') {
    // to_chars writes a point whatever the locale is: 0.5 becomes "0,5" for a host with a decimal
    // comma.
    for (char& ch : typed) ch = ch == '.' ? ',' : ch;
  }
  return typed;
}

}  // namespace

// `number` is the module's number in the host and `index` its position in the experiment; the two
// are used side by side and must mean the same module.
std::optional<ExperimentError> MakeModuleSettings(int number, const Experiment& e,
                                                  std::size_t index) {
  const Module& m = e.modules[index];
  const std::string expected = kModuleTemplates[int(m.moduleClass)];
  ModuleSession s{e, index, 0, false, std::nullopt};
  // Each session makes at least one channel or ends with an error.
  for (std::size_t session = 0; session <= m.channels.size(); ++session) {
    bool ran = false;
    s.reopen = false;
    // Queued before the message that opens the dialog, because the handler has to be waiting when
    // it appears. `ran` and `s` are read as soon as SendModuleMessage returns.
    automation::QueueDialogHandler([&](HWND dialog, const std::string& templateName) {
      // Another dialog is cancelled and leaves `ran` false, so it is reported like one that did
      // not open.
      if (templateName != expected) {
        automation::ClickControl(dialog, IDCANCEL);
        return;
      }
      ran = true;
      ActInModuleDialog(dialog, s);
    });
    simhost::SendModuleMessage(number, 103);
    if (!ran) {
      return ExperimentError{ModulePath(index), "its settings dialog did not open"};
    }
    if (s.error) return s.error;
    // The stored block is compared only after the last session, when all channels should be in it.
    if (!s.reopen) return CheckStored(number, e, index);
  }
  return ExperimentError{ModulePath(index) + ".channels",
                         "cannot all be added in the settings dialog"};
}

std::optional<ExperimentError> MakeAcquisitionSettings(const Experiment& e) {
  const Acquisition& a = e.acquisition;
  const double periodMs = RequestedPeriodMs(a);
  // Written as a negated range so that a period that is not a number is refused as well: both
  // comparisons are false for it.
  if (!(periodMs >= kShortestPeriodMs && periodMs <= kLongestPeriodMs)) {
    return ExperimentError{"acquisition.rate", kDialogRateRefusal};
  }
  std::optional<ExperimentError> error;
  bool ran = false;
  automation::QueueDialogHandler([&](HWND dialog, const std::string& templateName) {
    if (templateName != "VRNX_ACQ_CON_DIALOG") {
      automation::ClickControl(dialog, IDCANCEL);
      return;
    }
    ran = true;
    // Cancelling at the first refusal keeps the dialog from storing a half-entered set of options.
    auto refuse = [&](const char* field, const std::string& what) {
      error = ExperimentError{std::string("acquisition.") + field,
                              what + " cannot be set in the acquisition settings dialog"};
      automation::ClickControl(dialog, IDCANCEL);
    };
    // The unit first: the dialog reads a typed rate in the unit it shows.
    if (!PickEntry(dialog, kRateUnitBox, kRateUnitTexts[a.rateUnit])) {
      return refuse("rate_unit", kRateUnitTexts[a.rateUnit]);
    }
    const std::string rate = RateText(a.rate, e.host.decimalSeparator);
    if (!automation::Type(automation::Control(dialog, kRateField), rate)) {
      return refuse("rate", rate);
    }
    // A block size of 0 means the global one. For 256 the box is cleared first, and then "256" is
    // typed into the module's own field.
    if (!SetCheck(dialog, kUseGlobalBlockSizeCheck, a.blockSize == 0)) {
      return refuse("block_size", "\"global\"");
    }
    if (a.blockSize != 0 && !automation::Type(automation::Control(dialog, kBlockSizeField),
                                              std::to_string(a.blockSize))) {
      return refuse("block_size", std::to_string(a.blockSize));
    }
    if (!SetCheck(dialog, kOverrangeProtectionCheck, a.overrangeProtection)) {
      return refuse("overrange_protection", "the option");
    }
    if (!SetCheck(dialog, kContinuousCalibrationCheck, a.continuousCalibration)) {
      return refuse("continuous_calibration", "the option");
    }
    automation::ClickControl(dialog, IDOK);
  });
  simhost::ChooseMenuCommand(4991);
  // Tested before `error`, which is also empty when the handler did not run and would pass for
  // success.
  if (!ran) return ExperimentError{"acquisition", "the acquisition settings dialog did not open"};
  return error;
}

}  // namespace vrnxsim
