// Locale-independent reading and writing of decimal numbers: std::from_chars
// and std::to_chars never look at the process locale.
#include "engine/decimal_text.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

double ParseDecimalText(const char* text) {
  if (text == nullptr) return 0.0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = *text == '-';
  // from_chars takes a minus but no plus.
  if (*text == '+' || *text == '-') ++text;
  if (*text == '+' || *text == '-') return 0.0;
  double value = 0.0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, value, std::chars_format::general);
  if (stop == text) return 0.0;
  // Out of range from_chars leaves the value alone; atof gives the infinity
  // or the zero the digits lean to.
  if (error == std::errc::result_out_of_range) {
    const char* e = std::strpbrk(text, "eE");
    bool tiny = e != nullptr && e < stop && e[1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

void FormatFourDecimals(double value, char* out, size_t size) {
  if (size == 0) return;
  char text[400];  // the widest double in fixed notation with four decimals
  auto [stop, error] =
      std::to_chars(text, text + sizeof(text) - 1, value, std::chars_format::fixed, 4);
  size_t length = error == std::errc() ? static_cast<size_t>(stop - text) : 0;
  if (length >= size) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}
