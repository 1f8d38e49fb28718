/*
 * Edits the parsed JSON tree of the experiment and hands its dumped text to ParseExperiment, which
 * judges the values. Only a repeated key, or a name that matches nothing, is refused here. Modules
 * are narrowed before channels, so a channel name is looked up only in the modules that remain.
 * Sections of an unexpected type stay as they are and reach ParseExperiment unchanged.
 */
#include "overrides.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

namespace vrnxsim {
namespace {

using nlohmann::json;

bool Listed(const std::vector<std::string>& names, const json& item) {
  const auto name = item.find("name");
  return name != item.end() && name->is_string() &&
         std::find(names.begin(), names.end(), name->get<std::string>()) != names.end();
}

std::string NamesIn(const json& items) {
  std::string list;
  for (const json& item : items) {
    const auto name = item.is_object() ? item.find("name") : item.end();
    if (name != item.end() && name->is_string()) {
      list += (list.empty() ? "\"" : ", \"") + name->get<std::string>() + "\"";
    }
  }
  return list.empty() ? "none is named" : list;
}

// Keeps the listed modules (or channels) of `items`; the first name that
// names none of them, if any.
std::optional<std::string> Keep(json& items, const std::vector<std::string>& names, json& kept) {
  // All names are checked before kept is touched, so on a miss the caller can still list the names
  // in items.
  for (const std::string& n : names) {
    bool found = false;
    for (const json& item : items) found = found || (item.is_object() && Listed({n}, item));
    if (!found) return n;
  }
  kept = json::array();
  // Walking items, not names, keeps the file's order and makes a name given twice harmless.
  for (const json& item : items) {
    if (item.is_object() && Listed(names, item)) kept.push_back(item);
  }
  return std::nullopt;
}

ParseResult Refused(const char* option, const std::string& message) {
  ParseResult r;
  r.error = {option, message};
  return r;
}

}  // namespace

ParseResult ParseWithOverrides(std::string_view text, const Overrides& o) {
  const bool any = o.timeS || o.samples || o.rateHz || o.periodMs || o.blockSize ||
                   !o.modules.empty() || !o.channels.empty();
  // The text is rewritten below, which would drop a key given twice.
  if (std::optional<ExperimentError> repeated = RepeatedKey(text)) {
    ParseResult r;
    r.error = *repeated;
    return r;
  }
  // The last two arguments make bad text give a discarded value instead of an exception, and let
  // the file hold comments.
  json root = json::parse(text.begin(), text.end(), nullptr, false, true);
  // A file that does not read is reported as the file's own error.
  if (!any || root.is_discarded() || !root.is_object()) return ParseExperiment(text);

  // A missing or null section becomes an empty object; one of another type is returned as it is,
  // so callers test is_object() before writing.
  auto object = [&root](const char* key) -> json& {
    json& j = root[key];
    if (j.is_null()) j = json::object();
    return j;
  };
  if (o.timeS || o.samples) {
    json& run = object("run");
    if (run.is_object()) {
      // The file's other way of giving the run's length must go: with samples 1000 in the file and
      // timeS 2, only duration_s 2 is left.
      run.erase(o.timeS ? "samples" : "duration_s");
      if (o.timeS) run["duration_s"] = *o.timeS;
      if (o.samples) run["samples"] = *o.samples;
    }
  }
  if (o.rateHz || o.periodMs || o.blockSize) {
    json& a = object("acquisition");
    if (a.is_object()) {
      // Rate and unit are replaced together, or a file's mSec would apply to a number in Hz.
      if (o.rateHz) a["rate"] = *o.rateHz, a["rate_unit"] = "Hz";
      if (o.periodMs) a["rate"] = *o.periodMs, a["rate_unit"] = "mSec";
      if (o.blockSize) a["block_size"] = *o.blockSize;
    }
  }
  json* modules =
      root.contains("modules") && root["modules"].is_array() ? &root["modules"] : nullptr;
  if (modules && !o.modules.empty()) {
    json kept;
    if (const std::optional<std::string> missing = Keep(*modules, o.modules, kept)) {
      return Refused("--modules", "no module is named \"" + *missing + "\"; the modules are " +
                                      NamesIn(*modules));
    }
    *modules = kept;
  }
  if (modules && !o.channels.empty()) {
    json all = json::array(), kept = json::array();
    for (json& m : *modules) {
      // Skipped modules never reach kept, so they drop out, as do those left with no listed
      // channel.
      if (!m.is_object() || !m.contains("channels") || !m["channels"].is_array()) continue;
      json channels = json::array();
      for (const json& c : m["channels"]) {
        all.push_back(c);
        if (c.is_object() && Listed(o.channels, c)) channels.push_back(c);
      }
      m["channels"] = channels;
      if (!channels.empty()) kept.push_back(m);
    }
    // Checked only after the loop, since a name may belong to any of the modules.
    for (const std::string& n : o.channels) {
      bool found = false;
      for (const json& c : all) found = found || (c.is_object() && Listed({n}, c));
      if (!found) {
        return Refused("--channels",
                       "no channel " + std::string(o.modules.empty() ? "" : "of --modules ") +
                           "is named \"" + n + "\"; the channels are " + NamesIn(all));
      }
    }
    *modules = kept;
  }
  return ParseExperiment(root.dump());
}

}  // namespace vrnxsim
