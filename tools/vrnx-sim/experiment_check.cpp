/*
 * Sums up a parsed experiment in one line of text: the units, the modules and the channels of all
 * modules together, each noun singular or plural as its number needs.
 */
#include "experiment_check.h"

namespace vrnxsim {

std::string CheckedText(const Experiment& e, const std::string& source) {
  std::size_t channels = 0;
  for (const Module& m : e.modules) channels += m.channels.size();
  auto count = [](std::size_t n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
  };
  return source + ": an experiment file of " + count(e.units.size(), "unit") + " and " +
         count(e.modules.size(), "module") + " (" + count(channels, "channel") + ")\n";
}

}  // namespace vrnxsim
