/*
 * Builds the lines that record how a run was made, and the pieces they are written from: a local
 * timestamp, a SHA-256 in hex and a command line that a shell can read back. ProvenanceLines puts
 * ready-made strings from a Provenance in a fixed order and escapes the file names itself. The
 * hash runs Compress over each 64-byte block, carrying eight words of state from one to the next.
 * Nothing is kept between calls.
 */
#include "provenance.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace vrnxsim {
namespace {

// SHA-256 as FIPS 180-4 gives it; vrnx-sim links no crypto library for the
// one hash of a small file.
constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined; the callers use 2 to 25.
uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one block into h, which carries the hash so far. Exactly 64 bytes are read from block, so
// the caller pads a shorter end first.
void Compress(std::array<uint32_t, 8>& h, const unsigned char* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Big-endian on any host: bytes 61 62 63 80 become 0x61626380. Widening to uint32_t first
    // keeps a high byte from being shifted into an int's sign bit.
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
           uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    // Sums wrap modulo 2^32, as the hash requires; unsigned arithmetic makes that well defined.
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = k + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                        kRoundConstants[i] + w[i];
    const uint32_t t2 =
        (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable takes its neighbour's old value before that neighbour is
    // overwritten, and e needs d before d becomes c.
    k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  const uint32_t out[8] = {a, b, c, d, e, f, g, k};
  for (int i = 0; i < 8; ++i) h[i] += out[i];
}

// A word is left as it is when a shell reads it as itself.
bool PlainWord(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    // strchr also finds the terminating zero of its list, hence the separate test for a zero byte.
    if (std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+%@",
                    c) == nullptr ||
        c == '\0') {
      return false;
    }
  }
  return true;
}

// A file name holding a line break would end its '#' line early.
std::string OneLine(const std::string& text) {
  std::string out;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
  // characters.
  for (unsigned char c : text) {
    char escaped[8];
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// Gives local time with its UTC offset, or an empty string when strftime cannot format it.
std::string IsoLocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return "";
  // strftime gives "+0100"; ISO 8601's extended form, as the date uses, is "+01:00".
  std::string s = text;
  if (s.size() >= 5) s.insert(s.size() - 2, ":");
  return s;
}

std::string Sha256Hex(std::string_view bytes) {
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  for (; at + 64 <= bytes.size(); at += 64) Compress(h, data + at);
  // The last bytes, a 1 bit, zeros and the length in bits fill one or two blocks.
  unsigned char tail[128] = {};
  const std::size_t rest = bytes.size() - at;
  // Between 0 and 63 bytes are left. With none, the copy is skipped, as data may be null for an
  // empty view.
  if (rest > 0) std::memcpy(tail, data + at, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8-byte length need nine bytes: 55 left over still fit one block (55 + 1
  // + 8 = 64), 56 need a second.
  const std::size_t tailSize = rest < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  // The length goes big-endian into the last eight bytes; for a 3-byte input the final byte is 24.
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (std::size_t b = 0; b < tailSize; b += 64) Compress(h, tail + b);
  char hex[65];
  // Each call writes eight digits and a zero that the next call overwrites; the last zero lands in
  // hex[64].
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 8 * i, 9, "%08x", static_cast<unsigned>(h[i]));
  return std::string(hex, 64);
}

// Joins the words with single spaces, each in the lightest quoting that keeps it intact: bare,
// '...' or $'...'. An empty word is not plain and comes out as '', so it still counts as an
// argument.
std::string ShellLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) {
    if (!line.empty()) line += ' ';
    if (PlainWord(a)) {
      line += a;
      continue;
    }
    // A control character would break the line the provenance is written
    // on: such a word is written as $'...' with escapes, as bash reads it.
    bool control = false;
    for (unsigned char c : a) control = control || c < 0x20 || c == 0x7f;
    if (!control) {
      line += '\'';
      // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and reopens
      // them: it's becomes 'it'\''s'.
      for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
      line += '\'';
      continue;
    }
    line += "$'";
    for (unsigned char c : a) {
      char escaped[8];
      if (c == '\'' || c == '\\') {
        line += '\\', line += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7f) {
        // Always two digits, the most bash reads after \x, so a digit that follows in the word
        // stays separate.
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        line += escaped;
      } else {
        line += static_cast<char>(c);
      }
    }
    line += '\'';
  }
  return line;
}

// startedAt and commandLine go in unescaped, so they must already be single lines, as IsoLocalTime
// and ShellLine produce.
std::vector<std::string> ProvenanceLines(const Provenance& p) {
  std::vector<std::string> lines = {
      std::string("vrnx-sim: ") + kVersion + ", commit " + kCommit,
      "started: " + p.startedAt,
      "command line: " + p.commandLine,
  };
  // The trace hash depends on replayOf, not on its own value, so a replay with an empty hash still
  // gets its line.
  if (!p.replayOf.empty()) {
    lines.push_back("replay of: " + OneLine(p.replayOf));
    lines.push_back("trace sha256: " + p.replaySha256);
  }
  lines.push_back("experiment file: " + OneLine(p.experimentFile));
  if (!p.experimentSha256.empty()) lines.push_back("experiment sha256: " + p.experimentSha256);
  if (!p.worksheet.empty()) {
    lines.push_back("worksheet: " + OneLine(p.worksheet));
    lines.push_back("worksheet sha256: " + p.worksheetSha256);
  }
  lines.push_back("seed: " + std::to_string(p.seed));
  return lines;
}

// The key must equal a whole entry, case included; a prefix does not match.
bool IsProvenanceKey(std::string_view key) {
  for (const char* k : kProvenanceKeys) {
    if (key == k) return true;
  }
  return false;
}

}  // namespace vrnxsim
