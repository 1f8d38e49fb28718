#include "results_h5.h"

#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "cli.h"
#include "durable_file.h"
#include "output_file.h"

namespace vrnxsim {
namespace {

static_assert(std::is_same_v<hid_t, int64_t>, "HDF5 identifiers are 64-bit");

// Rows per chunk: large enough for few chunks, small enough that a short
// run's file stays small.
constexpr hsize_t kChunkRows = 4096;

bool Failed(const Hdf5File& f, const std::string& what) {
  return NoteWriteFailure(f.path, "HDF5 could not " + what);
}

// A text attribute, UTF-8, as h5py, pandas and MATLAB read it.
bool TextAttribute(hid_t object, const std::string& name, const std::string& value) {
  const hid_t type = H5Tcopy(H5T_C_S1);
  if (type < 0) return false;
  bool ok = H5Tset_size(type, std::max<std::size_t>(value.size(), 1)) >= 0 &&
            H5Tset_cset(type, H5T_CSET_UTF8) >= 0 && H5Tset_strpad(type, H5T_STR_NULLPAD) >= 0;
  const hid_t space = H5Screate(H5S_SCALAR);
  hid_t attribute = -1;
  if (ok && space >= 0)
    attribute = H5Acreate2(object, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
  ok = ok && attribute >= 0 && H5Awrite(attribute, type, value.empty() ? "" : value.data()) >= 0;
  if (attribute >= 0) H5Aclose(attribute);
  if (space >= 0) H5Sclose(space);
  H5Tclose(type);
  return ok;
}

// The '#' lines "key: value" as attributes named by their key; "vrnx-sim
// 0.2.0" as "vrnx-sim" = "0.2.0".
bool MetadataAttributes(hid_t object, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::size_t split = line.find(": ");
    std::size_t skip = 2;
    if (split == std::string::npos) split = line.find(' '), skip = 1;
    const std::string key = split == std::string::npos ? line : line.substr(0, split);
    const std::string value = split == std::string::npos ? "" : line.substr(split + skip);
    // A key given twice (two "drive of" notes never are) keeps the first.
    if (H5Aexists(object, key.c_str()) > 0) continue;
    if (!TextAttribute(object, key, value)) return false;
  }
  return true;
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

bool OpenHdf5(Hdf5File& f, const std::string& path) {
  f.path = path;
  // The library's own clean-up at exit crashes on a file whose close failed
  // (a full disk); CloseHdf5 cleans up where that is safe.
  H5dont_atexit();
  // Failures are reported as vrnx-sim's own, not printed by the library.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  if (!MayWriteOutput(path)) return false;
  f.file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (f.file < 0) return Failed(f, "create the file");
  return (TextAttribute(f.file, "vrnx-sim", kVersion) &&
          TextAttribute(f.file, "commit", kCommit)) ||
         Failed(f, "write the file's attributes");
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
  if (module->time < 0 || !TextAttribute(module->time, "unit", "s")) {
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
        !TextAttribute(dataset, "csv column", HeaderCell(column))) {
      return Failed(f, "create " + name + "/" + taken.back());
    }
  }
  m.hdf5 = module.get();
  f.modules.push_back(std::move(module));
  return true;
}

bool AppendHdf5Rows(Hdf5Module& m, const std::vector<std::deque<std::pair<double, float>>>& pending,
                    std::size_t rows) {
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
