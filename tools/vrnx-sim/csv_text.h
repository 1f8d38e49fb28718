// The text of the CSV rows, formatted with std::to_chars straight into the
// recording's buffer: time stamps as "%.6f" writes them, samples as the
// shortest text that reads back as the same float.
#pragma once

#include <span>
#include <string>

namespace vrnxsim {

void AppendTime(std::string& text, double seconds);
void AppendSample(std::string& text, float value);
// One row: the time stamp, then the samples, comma-separated, and a newline.
void AppendRow(std::string& text, double timeS, std::span<const float> samples);

}  // namespace vrnxsim
