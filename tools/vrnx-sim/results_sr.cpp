/*
 * Writes a run's samples as one sigrok session, a zip holding a metadata text, one packed stream
 * for the logic channels and one float stream per analog channel. While the run goes on, every
 * channel grows in a part file of its own beside the target, and the zip is made only in CloseSr.
 * OpenSr comes first, then AddSrModule for each module, then AppendSrRows as rows arrive, and
 * CloseSr last. The modules share one sample period, kept in SrFile and set by the first positive
 * one; sample 0 is experiment time 0 for every channel.
 */
#include "results_sr.h"

#include <zip.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

#include "cli.h"

namespace vrnxsim {
namespace {

// What libsigrok's session files have said since 0.4: format 2.
constexpr const char* kSessionVersion = "2";
// A level of exactly this value is high; a NaN fails the comparison and so is stored as low.
constexpr float kLogicHighV = 2.5f;
// Samples of every logic channel packed at a time when the file is made.
constexpr std::size_t kPackSamples = 1 << 14;

static_assert(std::endian::native == std::endian::little,
              "sigrok's analog samples are little-endian float32, written as they are in memory");

bool IsLogicColumn(const ModuleRecording& m, std::size_t column) {
  // A digital output's columns are the drive the host fed it (a level in
  // volts) and the line it left, in turn.
  if (m.moduleClass == "VRNX_DI") return true;
  // Columns count from 0: of four, 0 and 2 are drives and stay analog, 1 and 3 are lines and
  // become logic.
  return m.moduleClass == "VRNX_DO" && column % 2 == 1;
}

// Channel 0 of run.sr gets ".run.sr-1.part". CloseSr passes the number of channels as the index
// for the packed logic stream, so that name cannot meet a channel's.
std::string PartPath(const SrFile& f, std::size_t channel) {
  const std::filesystem::path p(f.path);
  return (p.parent_path() /
          ("." + p.filename().string() + "-" + std::to_string(channel + 1) + ".part"))
      .string();
}

// A part file, written under run.sr's name: a failure names the file the
// user gets, not the part that is gone once the run ends.
bool OpenPart(OutputFile& f, const std::string& partPath, const std::string& srPath) {
  f.path = srPath;
  if (!MayWriteOutput(srPath)) return false;
  f.file = std::fopen(partPath.c_str(), "wb");
  return f.file || NoteWriteFailure(srPath, std::strerror(errno));
}

// Samples of a channel up to `count`: not a number for an analog one, low
// for a logic one, where the module had no sample.
bool PadTo(SrChannel& c, uint64_t count) {
  // Only ever lengthens: a channel already at or past the count is left alone.
  if (c.samples >= count) return true;
  const uint64_t missing = count - c.samples;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The whole gap is built in memory before it is written: a million missing analog samples take 4
  // MB.
  std::string bytes;
  if (c.logic) {
    bytes.assign(missing, '\0');
  } else {
    bytes.resize(missing * sizeof(float));
    for (uint64_t k = 0; k < missing; ++k) std::memcpy(&bytes[k * sizeof(float)], &nan, sizeof nan);
  }
  c.samples = count;
  return WriteOutput(c.part, bytes);
}

// Picks the largest unit that divides the rate exactly, so no digits are lost: 1500000 gives "1500
// kHz" and 1500 gives "1500 Hz".
std::string RateText(uint64_t hz) {
  // sigrok's own spelling: "200 kHz", "50 Hz".
  if (hz % 1000000000 == 0) return std::to_string(hz / 1000000000) + " GHz";
  if (hz % 1000000 == 0) return std::to_string(hz / 1000000) + " MHz";
  if (hz % 1000 == 0) return std::to_string(hz / 1000) + " kHz";
  return std::to_string(hz) + " Hz";
}

// The channels' names must differ: a name a module before had gets the
// module's number.
std::string UniqueName(const SrFile& f, const std::string& name, int number) {
  for (const SrChannel& c : f.channels) {
    if (c.name == name) return name + " (module " + std::to_string(number) + ")";
  }
  return name;
}

// One stream of the packed logic samples, unitsize bytes each, from the
// logic channels' parts.
bool PackLogic(SrFile& f, const std::vector<std::size_t>& logic, uint64_t samples,
               const std::string& path) {
  // Bytes per sample, rounded up: 8 channels take 1, 9 take 2. The metadata's unitsize is worked
  // out the same way and must agree.
  const std::size_t unitSize = (logic.size() + 7) / 8;
  std::vector<std::FILE*> parts;
  bool ok = true;
  for (std::size_t c : logic) {
    std::FILE* in = std::fopen(f.channels[c].partPath.c_str(), "rb");
    if (!in) ok = NoteWriteFailure(f.path, std::strerror(errno));
    // A failed open is pushed as null too; the closing loop skips it.
    parts.push_back(in);
  }
  OutputFile out;
  ok = ok && OpenPart(out, path, f.path);
  std::vector<unsigned char> bits(kPackSamples);
  std::string packed;
  for (uint64_t done = 0; ok && done < samples; done += kPackSamples) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(kPackSamples, samples - done));
    // Cleared for each block, because the bits are only ever set below and those of the block
    // before would remain.
    packed.assign(n * unitSize, '\0');
    for (std::size_t i = 0; i < parts.size() && ok; ++i) {
      if (std::fread(bits.data(), 1, n, parts[i]) != n) {
        ok = NoteWriteFailure(f.path, "cannot read back the samples");
        break;
      }
      for (std::size_t k = 0; k < n; ++k) {
        // Channel i is bit i % 8 of byte i / 8 in its sample. With 10 channels, sample 3 of
        // channel 9 is bit 1 of byte 3 * 2 + 1 = 7.
        if (bits[k]) packed[k * unitSize + i / 8] |= static_cast<char>(1u << (i % 8));
      }
    }
    ok = ok && WriteOutput(out, packed);
  }
  for (std::FILE* in : parts) {
    if (in) std::fclose(in);
  }
  // CloseOutput stands before the && so that the file is closed even when packing has failed.
  if (out.file) ok = CloseOutput(out) && ok;
  return ok;
}

}  // namespace

uint64_t SigrokRateHz(double periodS) {
  // Written as a negation so that a NaN period is caught along with zero and negative ones.
  if (!(periodS > 0)) return 1;
  // Rounded to whole hertz and at least 1: 0.0003 s gives 3333, and 4 s would round to 0 but gives
  // 1.
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(1.0 / periodS)));
}

// Nothing is created yet: only the path is kept, for the part names and for the zip made at the
// end.
bool OpenSr(SrFile& f, const std::string& path) {
  f.path = path;
  return MayWriteOutput(path);
}

bool AddSrModule(SrFile& f, ModuleRecording& m, int number, double periodS) {
  auto module = std::make_unique<SrModule>();
  module->file = &f;
  module->label = "module " + std::to_string(number) + " (" + m.label + ")";
  // With no positive period here the choice is left to the first rows appended.
  if (f.periodS <= 0) f.periodS = periodS;
  bool ok = true;
  for (std::size_t c = 0; c < m.columns.size(); ++c) {
    SrChannel channel;
    channel.logic = IsLogicColumn(m, c);
    const Column& column = m.columns[c];
    channel.name =
        UniqueName(f, channel.logic ? column.name : column.name + " [" + column.unit + "]", number);
    // Taken before the push, so it is the new channel's own index.
    module->column.push_back(f.channels.size());
    f.channels.push_back(std::move(channel));
    SrChannel& added = f.channels.back();
    added.partPath = PartPath(f, f.channels.size() - 1);
    // After a failed open no further part is opened, but the remaining channels are still entered,
    // so a module's columns and its indices stay in step.
    ok = ok && OpenPart(added.part, added.partPath, f.path);
  }
  m.sr = module.get();
  f.modules.push_back(std::move(module));
  return ok;
}

// Each queue in pending must hold at least `rows` samples, the first of them being the next to
// write.
bool AppendSrRows(SrModule& m, const std::vector<std::deque<std::pair<double, float>>>& pending,
                  std::size_t rows, double distanceS) {
  if (rows == 0 || m.leftOut || pending.empty()) return true;
  SrFile& f = *m.file;
  if (f.periodS <= 0) f.periodS = distanceS;
  if (!m.placed) {
    // Its own rate, or the acquisition's: sigrok has one for the file.
    if (std::fabs(distanceS - f.periodS) > 1e-9 * f.periodS) {
      // Not a failure: later calls return at once, and the module's channels stay in the file,
      // filled by CloseSr with NaN or low.
      m.leftOut = true;
      char line[160];
      std::snprintf(line, sizeof line, "%s left out: its samples are %g s apart, the file's %g s",
                    m.label.c_str(), distanceS, f.periodS);
      f.notes.push_back(line);
      return true;
    }
    const double first = pending[0][0].first;
    // A first sample at 0.05 s with a period of 0.001 s lands at index 50, after 50 filler
    // samples. This is done once; later rows are appended straight on, whatever their times.
    const uint64_t at = first > 0 ? static_cast<uint64_t>(std::llround(first / f.periodS)) : 0;
    bool ok = true;
    for (std::size_t c : m.column) ok = PadTo(f.channels[c], at) && ok;
    m.placed = true;
    if (!ok) return false;
  }
  bool ok = true;
  std::string bytes;
  for (std::size_t c = 0; c < m.column.size() && c < pending.size(); ++c) {
    SrChannel& channel = f.channels[m.column[c]];
    bytes.clear();
    for (std::size_t r = 0; r < rows; ++r) {
      const float v = pending[c][r].second;
      if (channel.logic) {
        // One byte per sample for now; PackLogic turns the bytes into bits.
        bytes.push_back(v >= kLogicHighV ? '\1' : '\0');
      } else {
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
    }
    channel.samples += rows;
    ok = WriteOutput(channel.part, bytes) && ok;
  }
  return ok;
}

bool CloseSr(SrFile& f) {
  uint64_t samples = 0;
  for (const SrChannel& c : f.channels) samples = std::max(samples, c.samples);
  bool ok = true;
  for (SrChannel& c : f.channels) {
    ok = PadTo(c, samples) && ok;
    // Closed before PackLogic and libzip open the parts again by path, as samples still buffered
    // would be missing there.
    ok = CloseOutput(c.part) && ok;
  }
  const uint64_t rateHz = SigrokRateHz(f.periodS);
  // A relative error: 0.0003 s gives 3333 * 0.0003 = 0.9999, off by 1e-4, and is noted; 0.001 s
  // gives 1000 Hz and is not.
  if (f.periodS > 0 && std::fabs(static_cast<double>(rateHz) * f.periodS - 1.0) > 1e-6) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "sigrok holds whole hertz: the rate of %.6g Hz is written as %s, so the file's "
                  "time counts samples; the CSV has the times",
                  1.0 / f.periodS, RateText(rateHz).c_str());
    f.notes.push_back(line);
  }

  std::vector<std::size_t> logic, analog;
  for (std::size_t c = 0; c < f.channels.size(); ++c) {
    (f.channels[c].logic ? logic : analog).push_back(c);
  }
  // The logic channels first, numbered from 1; the analog ones after them.
  std::string metadata =
      std::string("# vrnx-sim ") + kVersion + "; sample 0 is experiment time 0\n";
  for (const std::string& n : f.notes) metadata += "# " + n + "\n";
  metadata += "[global]\nsigrok version=0.5.2\n\n[device 1]\n";
  if (!logic.empty()) {
    metadata += "capturefile=logic-1\ntotal probes=" + std::to_string(logic.size()) + "\n";
  }
  metadata += "samplerate=" + RateText(rateHz) + "\n";
  metadata += "total analog=" + std::to_string(analog.size()) + "\n";
  for (std::size_t i = 0; i < logic.size(); ++i) {
    metadata += "probe" + std::to_string(i + 1) + "=" + f.channels[logic[i]].name + "\n";
  }
  for (std::size_t i = 0; i < analog.size(); ++i) {
    // Two logic and three analog channels give probe1, probe2 and analog3 to analog5. The zip
    // entries below use the same numbers, so both must change together.
    metadata +=
        "analog" + std::to_string(logic.size() + i + 1) + "=" + f.channels[analog[i]].name + "\n";
  }
  if (!logic.empty()) metadata += "unitsize=" + std::to_string((logic.size() + 7) / 8) + "\n";

  const std::string packedPath = PartPath(f, f.channels.size());
  if (ok && !logic.empty()) ok = PackLogic(f, logic, samples, packedPath);

  if (ok && MayWriteOutput(f.path)) {
    int error = 0;
    zip_t* zip = zip_open(f.path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
      zip_error_t e;
      zip_error_init_with_code(&e, error);
      ok = NoteWriteFailure(f.path, zip_error_strerror(&e));
      zip_error_fini(&e);
    } else {
      auto add = [&](const std::string& name, zip_source_t* source) {
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
          // libzip takes over a source only when the add succeeds; otherwise it is still ours to
          // free.
          if (source) zip_source_free(source);
          return false;
        }
        return true;
      };
      // The buffers are not copied, and libzip reads them and the part files only in zip_close:
      // metadata and the parts must last until then.
      bool added = add("version", zip_source_buffer(zip, kSessionVersion, 1, 0)) &&
                   add("metadata", zip_source_buffer(zip, metadata.data(), metadata.size(), 0));
      if (!logic.empty()) {
        added = added && add("logic-1-1", zip_source_file(zip, packedPath.c_str(), 0, -1));
      }
      for (std::size_t i = 0; i < analog.size() && added; ++i) {
        added = add("analog-1-" + std::to_string(logic.size() + i + 1) + "-1",
                    zip_source_file(zip, f.channels[analog[i]].partPath.c_str(), 0, -1));
      }
      if (!added) {
        ok = NoteWriteFailure(f.path, zip_strerror(zip));
        zip_discard(zip);
      } else if (zip_close(zip) != 0) {
        ok = NoteWriteFailure(f.path, zip_strerror(zip));
        // A failed zip_close leaves the archive open, so it must be discarded, after its error
        // text has been read.
        zip_discard(zip);
      }
    }
  } else {
    ok = false;
  }
  std::error_code ignored;
  // Done after failures too, so that no parts stay beside the results; the packed one may never
  // have been made.
  for (const SrChannel& c : f.channels) std::filesystem::remove(c.partPath, ignored);
  std::filesystem::remove(packedPath, ignored);
  for (const std::string& n : f.notes) {
    std::fprintf(stderr, "vrnx-sim: %s: %s\n", std::filesystem::path(f.path).filename().c_str(),
                 n.c_str());
  }
  return ok;
}

}  // namespace vrnxsim
