// A results.h5 as vrnx-sim writes it: a group per module with `time_s` and
// a dataset per channel, the '#' lines as attributes.
#include <hdf5.h>

#include <algorithm>
#include <cstdint>

#include "saved_results.h"

namespace vrnxsim {
namespace {

// Rows read at a time: the file's chunk size, so memory stays flat.
constexpr hsize_t kRowsAtOnce = 4096;

// A text attribute, variable-length (as vrnx-sim writes them) or fixed, or
// "" when it is not there or holds no text.
std::string TextAttribute(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return "";
  const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
  if (attribute < 0) return "";
  std::string text;
  const hid_t type = H5Aget_type(attribute);
  if (type >= 0 && H5Tget_class(type) == H5T_STRING && H5Tis_variable_str(type) > 0) {
    const hid_t memoryType = H5Tcopy(H5T_C_S1);
    char* value = nullptr;
    if (memoryType >= 0 && H5Tset_size(memoryType, H5T_VARIABLE) >= 0 &&
        H5Tset_cset(memoryType, H5Tget_cset(type)) >= 0 &&
        H5Aread(attribute, memoryType, &value) >= 0 && value != nullptr) {
      text = value;
      H5free_memory(value);
    }
    if (memoryType >= 0) H5Tclose(memoryType);
  } else if (type >= 0 && H5Tget_class(type) == H5T_STRING) {
    text.resize(H5Tget_size(type));
    if (H5Aread(attribute, type, text.data()) < 0) text.clear();
    text.resize(std::min(text.size(), text.find('\0')));
  }
  if (type >= 0) H5Tclose(type);
  H5Aclose(attribute);
  return text;
}

// A number attribute, or 0 when it is not there or holds no number.
double NumberAttribute(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return 0.0;
  const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
  if (attribute < 0) return 0.0;
  double value = 0.0;
  const hid_t type = H5Aget_type(attribute);
  const H5T_class_t kind = type >= 0 ? H5Tget_class(type) : H5T_NO_CLASS;
  if ((kind == H5T_FLOAT || kind == H5T_INTEGER) &&
      H5Aread(attribute, H5T_NATIVE_DOUBLE, &value) < 0) {
    value = 0.0;
  }
  if (type >= 0) H5Tclose(type);
  H5Aclose(attribute);
  return value;
}

struct Names {
  std::vector<std::string> names;
};
herr_t CollectName(hid_t, const char* name, const H5L_info_t*, void* data) {
  static_cast<Names*>(data)->names.push_back(name);
  return 0;
}
std::vector<std::string> Links(hid_t group) {
  Names n;
  hsize_t at = 0;
  H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &at, CollectName, &n);
  return n.names;
}

// The module's attributes: "label", "class", "module N" and the rate.
struct ModuleAttributes {
  ModuleRecording* m = nullptr;
  double periodS = 0.0;
};
herr_t ReadModuleAttribute(hid_t group, const char* name, const H5A_info_t*, void* data) {
  auto* a = static_cast<ModuleAttributes*>(data);
  const std::string key = name, value = TextAttribute(group, name);
  ReadModuleLine(key, value, *a->m);
  if (key == "period achieved [ms]") a->periodS = NumberAttribute(group, name) / 1000.0;
  return 0;
}

// A dataset's values from `at`, `count` of them.
bool ReadRows(hid_t dataset, hid_t memoryType, hsize_t at, hsize_t count, void* into) {
  const hid_t fileSpace = H5Dget_space(dataset);
  const hsize_t start[1] = {at}, length[1] = {count};
  const hid_t memorySpace = H5Screate_simple(1, length, nullptr);
  const bool ok =
      fileSpace >= 0 && memorySpace >= 0 &&
      H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, length, nullptr) >= 0 &&
      H5Dread(dataset, memoryType, memorySpace, fileSpace, H5P_DEFAULT, into) >= 0;
  if (memorySpace >= 0) H5Sclose(memorySpace);
  if (fileSpace >= 0) H5Sclose(fileSpace);
  return ok;
}

hsize_t RowsOf(hid_t dataset) {
  const hid_t space = H5Dget_space(dataset);
  hsize_t rows = 0;
  if (space >= 0 && H5Sget_simple_extent_ndims(space) == 1) {
    H5Sget_simple_extent_dims(space, &rows, nullptr);
  }
  if (space >= 0) H5Sclose(space);
  return rows;
}

std::string ReadModule(hid_t file, const std::string& path, const std::string& groupName,
                       const PlotWindow& window, SavedResults& saved) {
  const std::string where = path + ": " + groupName;
  const hid_t group = H5Gopen2(file, groupName.c_str(), H5P_DEFAULT);
  if (group < 0) return where + ": not a group of a module";
  ModuleRecording m;
  m.fileName = groupName + ".csv";
  m.label = TextAttribute(group, "label");
  m.moduleClass = TextAttribute(group, "class");
  ModuleAttributes attributes;
  attributes.m = &m;
  hsize_t at = 0;
  H5Aiterate2(group, H5_INDEX_NAME, H5_ITER_INC, &at, ReadModuleAttribute, &attributes);
  if (saved.title.empty()) {
    if (const std::string name = TextAttribute(file, "experiment file"); !name.empty()) {
      saved.title = TitleOfExperimentFile(name);
    }
  }
  // The channels in the order of their columns: the datasets were made one
  // after another, so their object headers lie in the file in that order
  // (the group keeps its links by name only).
  struct Channel {
    haddr_t address;
    std::string name;
  };
  std::vector<Channel> channels;
  for (const std::string& name : Links(group)) {
    if (name == "time_s") continue;
    H5O_info_t info;
    if (H5Oget_info_by_name(group, name.c_str(), &info, H5P_DEFAULT) < 0 ||
        info.type != H5O_TYPE_DATASET) {
      continue;
    }
    channels.push_back({info.addr, name});
  }
  std::sort(channels.begin(), channels.end(),
            [](const Channel& a, const Channel& b) { return a.address < b.address; });
  const hid_t time = H5Dopen2(group, "time_s", H5P_DEFAULT);
  std::vector<hid_t> datasets;
  std::string err;
  if (time < 0) err = where + ": has no time_s";
  for (const Channel& c : channels) {
    const hid_t d = H5Dopen2(group, c.name.c_str(), H5P_DEFAULT);
    if (d < 0) {
      err = where + "/" + c.name + ": cannot be read";
      break;
    }
    datasets.push_back(d);
    Column column;
    column.name = c.name;
    column.unit = TextAttribute(d, "unit");
    column.place = TextAttribute(d, "place");
    column.setting = TextAttribute(d, "setting");
    // The channel's own name, as its CSV column has it (a dataset's name
    // is changed where HDF5 would not take it).
    const std::string cell = TextAttribute(d, "csv column");
    const std::string suffix = " [" + column.unit + "]";
    if (cell.ends_with(suffix)) column.name = cell.substr(0, cell.size() - suffix.size());
    m.columns.push_back(column);
  }
  if (err.empty()) {
    const hsize_t rows = RowsOf(time);
    for (hid_t d : datasets) {
      if (RowsOf(d) != rows) err = where + ": its channels have not as many rows as time_s";
    }
    double periodS = attributes.periodS;
    if (periodS <= 0 && rows >= 2) {
      double first[2];
      if (ReadRows(time, H5T_NATIVE_DOUBLE, 0, 2, first)) periodS = first[1] - first[0];
    }
    StartSavedModule(m, window, periodS);
    std::vector<double> times(kRowsAtOnce);
    std::vector<float> values(kRowsAtOnce);
    for (hsize_t from = 0; err.empty() && from < rows; from += kRowsAtOnce) {
      const hsize_t n = std::min(kRowsAtOnce, rows - from);
      if (!ReadRows(time, H5T_NATIVE_DOUBLE, from, n, times.data())) {
        err = where + "/time_s: cannot be read";
        break;
      }
      for (std::size_t c = 0; c < datasets.size(); ++c) {
        if (!ReadRows(datasets[c], H5T_NATIVE_FLOAT, from, n, values.data())) {
          err = where + "/" + channels[c].name + ": cannot be read";
          break;
        }
        for (hsize_t k = 0; k < n; ++k) AddSavedSample(m, c, times[k], values[k], window, saved);
      }
    }
  }
  for (hid_t d : datasets) H5Dclose(d);
  if (time >= 0) H5Dclose(time);
  H5Gclose(group);
  if (err.empty()) saved.modules.push_back(std::move(m));
  return err;
}

}  // namespace

std::string ReadSavedHdf5(const std::string& path, const PlotWindow& window, SavedResults& saved) {
  // Failures are said as vrnx-sim's own, not printed by the library.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  if (H5Fis_hdf5(path.c_str()) <= 0) {
    return path + ": neither a results folder, a module's CSV file nor an HDF5 file";
  }
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file < 0) return path + ": HDF5 cannot open it";
  std::string err;
  if (H5Aexists(file, "vrnx-sim") <= 0) {
    err = path + ": an HDF5 file vrnx-sim did not write (it has no \"vrnx-sim\" attribute)";
  }
  for (const std::string& name : err.empty() ? Links(file) : std::vector<std::string>{}) {
    err = ReadModule(file, path, name, window, saved);
    if (!err.empty()) break;
  }
  H5Fclose(file);
  return err;
}

}  // namespace vrnxsim
