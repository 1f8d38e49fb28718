#include "results_h5.h"

#include <hdf5.h>
#include <hdf5_hl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "cli.h"
#include "durable_file.h"
#include "output_file.h"
#include "provenance.h"

namespace vrnxsim {
namespace {

static_assert(std::is_same_v<hid_t, int64_t>, "HDF5 identifiers are 64-bit");

// Rows per chunk: large enough for few chunks, small enough that a short
// run's file stays small.
constexpr hsize_t kChunkRows = 4096;

bool Failed(const Hdf5File& f, const std::string& what) {
  return NoteWriteFailure(f.path, "HDF5 could not " + what);
}

// A text attribute as h5py, pandas and MATLAB read a string: UTF-8 and of
// variable length (h5py gives str, not bytes).
bool TextAttribute(hid_t object, const std::string& name, const std::string& value) {
  const hid_t type = H5Tcopy(H5T_C_S1);
  if (type < 0) return false;
  bool ok = H5Tset_size(type, H5T_VARIABLE) >= 0 && H5Tset_cset(type, H5T_CSET_UTF8) >= 0;
  const hid_t space = H5Screate(H5S_SCALAR);
  hid_t attribute = -1;
  if (ok && space >= 0)
    attribute = H5Acreate2(object, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
  const char* text = value.c_str();
  ok = ok && attribute >= 0 && H5Awrite(attribute, type, &text) >= 0;
  if (attribute >= 0) H5Aclose(attribute);
  if (space >= 0) H5Sclose(space);
  H5Tclose(type);
  return ok;
}

// A number as a scalar attribute of the file type given (a double or a
// 64-bit integer), so it reads back as a number, not a text.
template <typename T>
bool NumberAttribute(hid_t object, const std::string& name, hid_t fileType, hid_t memoryType,
                     T value) {
  const hid_t space = H5Screate(H5S_SCALAR);
  if (space < 0) return false;
  const hid_t attribute =
      H5Acreate2(object, name.c_str(), fileType, space, H5P_DEFAULT, H5P_DEFAULT);
  const bool ok = attribute >= 0 && H5Awrite(attribute, memoryType, &value) >= 0;
  if (attribute >= 0) H5Aclose(attribute);
  H5Sclose(space);
  return ok;
}
bool DoubleAttribute(hid_t object, const std::string& name, double value) {
  return NumberAttribute(object, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, value);
}
bool IntegerAttribute(hid_t object, const std::string& name, int64_t value) {
  return NumberAttribute(object, name, H5T_STD_I64LE, H5T_NATIVE_INT64, value);
}

// "50.0000 Hz (period 20.000000 ms)", as the '#' lines give a rate: the unit
// the rate was given in and the period; false for any other text.
bool ReadRateLine(const std::string& value, std::string& unit, double& periodMs) {
  const std::size_t space = value.find(' ');
  const std::size_t open = value.find(" (period ");
  if (space == std::string::npos || open == std::string::npos || open <= space) return false;
  unit = value.substr(space + 1, open - space - 1);
  const std::string period = value.substr(open + 9);
  char* end = nullptr;
  periodMs = std::strtod(period.c_str(), &end);
  return end != period.c_str() && std::string(end) == " ms)" && periodMs > 0;
}

// A '#' line as attributes: numbers as numbers, named with their unit as
// the CSV header names a column ("block size [scans]"); any other line as
// its text.
bool LineAttributes(hid_t object, const std::string& key, const std::string& value) {
  std::string unit;
  double periodMs = 0;
  if ((key == "rate requested" || key == "rate achieved") && ReadRateLine(value, unit, periodMs)) {
    const std::string which = key.substr(5);
    return DoubleAttribute(object, key + " [Hz]", 1000.0 / periodMs) &&
           DoubleAttribute(object, "period " + which + " [ms]", periodMs) &&
           (H5Aexists(object, "rate unit") > 0 || TextAttribute(object, "rate unit", unit));
  }
  if (key == "block size" && value.size() > 6 &&
      value.compare(value.size() - 6, 6, " scans") == 0) {
    char* end = nullptr;
    const long long scans = std::strtoll(value.c_str(), &end, 10);
    if (*end == ' ') return IntegerAttribute(object, "block size [scans]", scans);
  }
  return TextAttribute(object, key, value);
}

// The '#' lines "key: value" as attributes named by their key; those of
// the run's provenance are the file's (RootAttributes), not each group's.
bool MetadataAttributes(hid_t object, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::size_t split = line.find(": ");
    std::size_t skip = 2;
    if (split == std::string::npos) split = line.find(' '), skip = 1;
    const std::string key = split == std::string::npos ? line : line.substr(0, split);
    const std::string value = split == std::string::npos ? "" : line.substr(split + skip);
    if (IsProvenanceKey(key)) continue;
    // A key given twice (two "drive of" notes never are) keeps the first.
    if (H5Aexists(object, key.c_str()) > 0) continue;
    if (!LineAttributes(object, key, value)) return false;
  }
  return true;
}

bool RootAttributes(hid_t file, const Provenance& p) {
  bool ok = TextAttribute(file, "vrnx-sim", kVersion) && TextAttribute(file, "commit", kCommit) &&
            TextAttribute(file, "started", p.startedAt) &&
            TextAttribute(file, "command line", p.commandLine) &&
            TextAttribute(file, "experiment file", p.experimentFile) &&
            IntegerAttribute(file, "seed", p.seed);
  if (ok && !p.replayOf.empty()) {
    ok = TextAttribute(file, "replay of", p.replayOf) &&
         TextAttribute(file, "trace sha256", p.replaySha256);
  }
  if (ok && !p.experimentSha256.empty())
    ok = TextAttribute(file, "experiment sha256", p.experimentSha256);
  if (ok && !p.worksheet.empty()) {
    ok = TextAttribute(file, "worksheet", p.worksheet) &&
         TextAttribute(file, "worksheet sha256", p.worksheetSha256);
  }
  return ok;
}

hid_t GrowingDataset(hid_t group, const std::string& name, hid_t fileType) {
  const hsize_t now[1] = {0}, most[1] = {H5S_UNLIMITED}, chunk[1] = {kChunkRows};
  const hid_t space = H5Screate_simple(1, now, most);
  const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
  // The rows only ever grow at the end: a cache of a few chunks, written
  // chunks going first, keeps memory the same for a run of any length and
  // any number of channels (the library's default is 1 MiB per dataset).
  const hid_t access = H5Pcreate(H5P_DATASET_ACCESS);
  hid_t dataset = -1;
  if (space >= 0 && properties >= 0 && access >= 0 && H5Pset_chunk(properties, 1, chunk) >= 0 &&
      H5Pset_chunk_cache(access, 7, 2 * kChunkRows * sizeof(double), 1.0) >= 0) {
    dataset = H5Dcreate2(group, name.c_str(), fileType, space, H5P_DEFAULT, properties, access);
  }
  if (access >= 0) H5Pclose(access);
  if (properties >= 0) H5Pclose(properties);
  if (space >= 0) H5Sclose(space);
  return dataset;
}

// A dataset name from a channel name: HDF5 takes any text but "/" and "."
// alone; a name given twice gets its column number.
std::string DatasetName(const Column& c, std::size_t column,
                        const std::vector<std::string>& taken) {
  std::string name = c.name;
  std::replace(name.begin(), name.end(), '/', '_');
  if (name.empty() || name == "." || name == "time_s")
    name = "channel " + std::to_string(column + 1);
  if (std::find(taken.begin(), taken.end(), name) != taken.end()) {
    name += " (" + std::to_string(column + 1) + ")";
  }
  return name;
}

bool Append(hid_t dataset, hsize_t at, hsize_t count, hid_t memoryType, const void* values) {
  const hsize_t size[1] = {at + count}, start[1] = {at}, length[1] = {count};
  if (H5Dset_extent(dataset, size) < 0) return false;
  const hid_t fileSpace = H5Dget_space(dataset);
  const hid_t memorySpace = H5Screate_simple(1, length, nullptr);
  bool ok = fileSpace >= 0 && memorySpace >= 0 &&
            H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, length, nullptr) >= 0 &&
            H5Dwrite(dataset, memoryType, memorySpace, fileSpace, H5P_DEFAULT, values) >= 0;
  if (memorySpace >= 0) H5Sclose(memorySpace);
  if (fileSpace >= 0) H5Sclose(fileSpace);
  return ok;
}

}  // namespace

bool OpenHdf5(Hdf5File& f, const std::string& path, const Provenance& provenance) {
  f.path = path;
  // The library's own clean-up at exit crashes on a file whose close failed
  // (a full disk); CloseHdf5 cleans up where that is safe.
  H5dont_atexit();
  // Failures are reported as vrnx-sim's own, not printed by the library.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  if (!MayWriteOutput(path)) return false;
  f.file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (f.file < 0) return Failed(f, "create the file");
  return RootAttributes(f.file, provenance) || Failed(f, "write the file's attributes");
}

bool AddHdf5Module(Hdf5File& f, ModuleRecording& m, const std::vector<std::string>& metadata) {
  if (f.file < 0 || !MayWriteOutput(f.path)) return false;
  auto module = std::make_unique<Hdf5Module>();
  module->file = &f;
  std::string name = m.fileName;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0)
    name.resize(name.size() - 4);
  module->group = H5Gcreate2(f.file, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  if (module->group < 0) return Failed(f, "create the group " + name);
  std::vector<std::string> lines = metadata;
  lines.insert(lines.end(), m.notes.begin(), m.notes.end());
  if (!MetadataAttributes(module->group, lines) ||
      !TextAttribute(module->group, "label", m.label) ||
      !TextAttribute(module->group, "class", m.moduleClass)) {
    return Failed(f, "write the attributes of " + name);
  }
  module->time = GrowingDataset(module->group, "time_s", H5T_IEEE_F64LE);
  // time_s is the channels' dimension scale: h5py's dims[0][0] and MATLAB
  // find each sample's time from the channel itself.
  if (module->time < 0 || !TextAttribute(module->time, "unit", "s") ||
      H5DSset_scale(module->time, "time_s") < 0) {
    return Failed(f, "create " + name + "/time_s");
  }
  std::vector<std::string> taken;
  for (std::size_t c = 0; c < m.columns.size(); ++c) {
    const Column& column = m.columns[c];
    taken.push_back(DatasetName(column, c, taken));
    const hid_t dataset = GrowingDataset(module->group, taken.back(), H5T_IEEE_F32LE);
    module->channels.push_back(dataset);
    if (dataset < 0 || !TextAttribute(dataset, "unit", column.unit) ||
        !TextAttribute(dataset, "place", column.place) ||
        !TextAttribute(dataset, "setting", column.setting) ||
        !TextAttribute(dataset, "csv column", HeaderCell(column)) ||
        H5DSattach_scale(dataset, module->time, 0) < 0) {
      return Failed(f, "create " + name + "/" + taken.back());
    }
  }
  m.hdf5 = module.get();
  f.modules.push_back(std::move(module));
  return true;
}

bool AppendHdf5Rows(Hdf5Module& m, const ModuleRecording& recording, std::size_t rows) {
  const auto& pending = recording.pending;
  m.blocks = recording.blocks;
  m.samples = recording.samples;
  m.clipped.assign(recording.columns.size(), -1);
  for (std::size_t c = 0; c < recording.columns.size() && c < recording.clipped.size(); ++c) {
    if (recording.columns[c].clips) m.clipped[c] = static_cast<int64_t>(recording.clipped[c]);
  }
  if (rows == 0 || pending.empty()) return true;
  Hdf5File& f = *m.file;
  if (f.file < 0 || !MayWriteOutput(f.path)) return false;
  std::vector<double> times(rows);
  for (std::size_t r = 0; r < rows; ++r) times[r] = pending[0][r].first;
  bool ok = Append(m.time, m.rows, rows, H5T_NATIVE_DOUBLE, times.data());
  std::vector<float> values(rows);
  for (std::size_t c = 0; ok && c < pending.size() && c < m.channels.size(); ++c) {
    for (std::size_t r = 0; r < rows; ++r) values[r] = pending[c][r].second;
    ok = Append(m.channels[c], m.rows, rows, H5T_NATIVE_FLOAT, values.data());
  }
  m.rows += rows;
  return ok || Failed(f, "write rows");
}

bool CloseHdf5(Hdf5File& f) {
  if (f.file < 0) return false;
  // A run whose write failed is discarded: the file's space is given back
  // first, so that the library can write out the chunks and metadata it
  // still holds and close (on a full disk it crashed at exit, or leaked).
  if (FirstWriteFailure()) {
    void* handle = nullptr;
    if (H5Fget_vfd_handle(f.file, H5P_DEFAULT, &handle) >= 0 && handle != nullptr) {
      const int truncated = ftruncate(*static_cast<int*>(handle), 0);
      (void)truncated;
    }
  }
  bool ok = true;
  for (const auto& m : f.modules) {
    for (std::size_t c = 0; c < m->channels.size() && c < m->blocks.size(); ++c) {
      const hid_t d = m->channels[c];
      if (d < 0 || !MayWriteOutput(f.path)) continue;
      ok = IntegerAttribute(d, "blocks", static_cast<int64_t>(m->blocks[c])) &&
           IntegerAttribute(d, "samples", static_cast<int64_t>(m->samples[c])) &&
           (m->clipped[c] < 0 || IntegerAttribute(d, "clipped", m->clipped[c])) && ok;
    }
    for (hid_t d : m->channels) ok = (d < 0 || H5Dclose(d) >= 0) && ok;
    ok = (m->time < 0 || H5Dclose(m->time) >= 0) && ok;
    ok = (m->group < 0 || H5Gclose(m->group) >= 0) && ok;
  }
  f.modules.clear();
  // Closing writes what the library still holds: a full disk may show here.
  const bool may = MayWriteOutput(f.path);
  const bool closed = H5Fclose(f.file) >= 0;
  f.file = -1;
  ok = closed && may && ok;
  // Only a library whose files all closed can be cleaned up.
  if (closed) H5close();
  if (ok && !SyncFileAt(f.path)) return NoteWriteFailure(f.path, std::strerror(errno));
  return ok || Failed(f, "finish the file");
}

}  // namespace vrnxsim
