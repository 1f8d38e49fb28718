// Every key of an experiment file, once: the reader takes the keys each
// object may hold from here, `vrnx-sim schema` prints the JSON Schema made
// from it, and docs/experiment-file.md holds the table made from it.
#pragma once

#include <string>
#include <vector>

namespace vrnxsim {

enum class KeyType { Object, List, Text, Number, Integer, Boolean, Choice, BlockSize };

struct ExperimentKey {
  // The object the key belongs to: "" the file, "units[]" a unit,
  // "units[].analog[]", "signal" (a unit's analog signal and a digital output
  // channel's drive), "modules[]", "channels VRNX_AI" ... "channels VRNX_DO",
  // "acquisition", "host", "run", "user", "user.message_boxes".
  std::string object;
  std::string key;
  KeyType type = KeyType::Text;
  bool required = false;
  std::string defaultText;  // as the doc shows it; empty: none
  std::string unit;
  double min = 0, max = 0;           // Number, Integer; List: entries; Text: max length
  std::vector<std::string> choices;  // Choice
  std::string objectOf;              // Object, List: the object its value (entries) are
  std::string meaning;
};

const std::vector<ExperimentKey>& ExperimentKeys();
// The keys of an object, in the table's order.
std::vector<std::string> KeysOf(const std::string& object);
const ExperimentKey* FindKey(const std::string& object, const std::string& key);

// The JSON Schema (draft 2020-12) of experiment files.
std::string ExperimentSchema();
// The Markdown table of every key, as docs/experiment-file.md holds it.
std::string ExperimentKeyTable();

}  // namespace vrnxsim
