#include "csv_text.h"

#include <charconv>

namespace vrnxsim {

namespace {

// Longer than any float or fixed-point double ("%.6f" of the largest double
// is 316 characters): to_chars never runs short.
constexpr std::size_t kNumberChars = 400;

template <typename... Format>
void AppendNumber(std::string& text, Format... format) {
  char number[kNumberChars];
  const std::to_chars_result r = std::to_chars(number, number + sizeof number, format...);
  text.append(number, r.ec == std::errc{} ? r.ptr : number);
}

}  // namespace

void AppendTime(std::string& text, double seconds) {
  AppendNumber(text, seconds, std::chars_format::fixed, 6);
}

void AppendSample(std::string& text, float value) { AppendNumber(text, value); }

void AppendRow(std::string& text, double timeS, std::span<const float> samples) {
  AppendTime(text, timeS);
  for (float v : samples) {
    text.push_back(',');
    AppendSample(text, v);
  }
  text.push_back('\n');
}

}  // namespace vrnxsim
