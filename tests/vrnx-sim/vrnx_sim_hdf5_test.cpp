// results.h5 read back through the HDF5 C API, against the CSV files of the
// same run: every time stamp and sample, the attributes, the layout.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <hdf5_hl.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vrnx_sim_process.h"

using namespace vrnxsim_test;
namespace fs = std::filesystem;

namespace {

// A text attribute as vrnx-sim writes every one: a UTF-8 string of variable
// length; anything else is shown as what it is.
std::string TextAttribute(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return "(none)";
  const hid_t a = H5Aopen(object, name, H5P_DEFAULT);
  const hid_t type = H5Aget_type(a);
  std::string value = "(not a UTF-8 variable-length string)";
  if (H5Tget_class(type) == H5T_STRING && H5Tis_variable_str(type) > 0 &&
      H5Tget_cset(type) == H5T_CSET_UTF8) {
    char* text = nullptr;
    H5Aread(a, type, &text);
    value = text ? text : "(null)";
    H5free_memory(text);
  }
  H5Tclose(type);
  H5Aclose(a);
  return value;
}

// A numeric attribute read as a double; NaN when it is missing or no number.
double NumberAttribute(hid_t object, const char* name, H5T_class_t expected) {
  if (H5Aexists(object, name) <= 0) return std::nan("");
  const hid_t a = H5Aopen(object, name, H5P_DEFAULT);
  const hid_t type = H5Aget_type(a);
  double value = std::nan("");
  if (H5Tget_class(type) == expected) H5Aread(a, H5T_NATIVE_DOUBLE, &value);
  H5Tclose(type);
  H5Aclose(a);
  return value;
}

// Meant for datasets of one dimension, as the extent is stored in a single number. HDF5 converts
// to memoryType and fills the vector with raw values, so memoryType must describe T, as
// H5T_NATIVE_FLOAT does float.
template <typename T>
std::vector<T> ReadAll(hid_t dataset, hid_t memoryType) {
  const hid_t space = H5Dget_space(dataset);
  hsize_t size = 0;
  H5Sget_simple_extent_dims(space, &size, nullptr);
  H5Sclose(space);
  std::vector<T> values(size);
  if (size > 0) H5Dread(dataset, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
  return values;
}

// The names come in ascending order, so the result does not depend on the order in which the
// members were created.
std::vector<std::string> Members(hid_t group) {
  H5G_info_t info{};
  H5Gget_info(group, &info);
  std::vector<std::string> names;
  for (hsize_t i = 0; i < info.nlinks; ++i) {
    char name[256] = {};
    H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT);
    names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(VrnxSimHdf5, ResultsFileHoldsEverySampleAndTimeOfTheCsv) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(f, {"run", "--format", "both", "--time", "1.5", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto csvFiles = CsvFiles(f.path() + "/vrnx-out");
  ASSERT_EQ(csvFiles.size(), 4u);
  const hid_t file =
      H5Fopen((f.path() + "/vrnx-out/results.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  std::vector<std::string> groups = Members(file);
  ASSERT_EQ(groups.size(), 4u);
  for (const auto& [name, text] : csvFiles) {
    const Csv csv = ReadCsv(text);
    const std::string stem = name.substr(0, name.size() - 4);
    ASSERT_EQ(H5Lexists(file, stem.c_str(), H5P_DEFAULT), 1) << stem;
    const hid_t group = H5Gopen2(file, stem.c_str(), H5P_DEFAULT);
    // The '#' lines of the CSV file, as attributes: texts as texts, the
    // numbers in them as numbers; the provenance is the file's, not the group's.
    EXPECT_EQ(TextAttribute(group, "units"), csv.Meta("units")) << stem;
    EXPECT_EQ(TextAttribute(group, "rate unit"), "Hz") << stem;
    EXPECT_EQ(csv.Meta("rate requested"), "50.0000 Hz (period 20.000000 ms)");
    EXPECT_EQ(NumberAttribute(group, "rate requested [Hz]", H5T_FLOAT), 50.0) << stem;
    EXPECT_EQ(NumberAttribute(group, "period requested [ms]", H5T_FLOAT), 20.0) << stem;
    EXPECT_EQ(NumberAttribute(group, "rate achieved [Hz]", H5T_FLOAT), 50.0) << stem;
    EXPECT_EQ(NumberAttribute(group, "period achieved [ms]", H5T_FLOAT), 20.0) << stem;
    EXPECT_EQ(csv.Meta("block size"), "10 scans");
    EXPECT_EQ(NumberAttribute(group, "block size [scans]", H5T_INTEGER), 10.0) << stem;
    for (const char* key : {"seed", "started", "command line", "vrnx-sim"}) {
      EXPECT_EQ(H5Aexists(group, key), 0) << stem << " " << key;
    }

    const hid_t time = H5Dopen2(group, "time_s", H5P_DEFAULT);
    const std::vector<double> t = ReadAll<double>(time, H5T_NATIVE_DOUBLE);
    EXPECT_EQ(H5DSis_scale(time), 1) << stem;
    EXPECT_EQ(TextAttribute(time, "unit"), "s") << stem;
    // Chunked and growing: written a block at a time.
    const hid_t properties = H5Dget_create_plist(time);
    EXPECT_EQ(H5Pget_layout(properties), H5D_CHUNKED);
    H5Pclose(properties);
    const hid_t space = H5Dget_space(time);
    hsize_t now = 0, most = 0;
    H5Sget_simple_extent_dims(space, &now, &most);
    EXPECT_EQ(most, H5S_UNLIMITED);
    H5Sclose(space);
    H5Dclose(time);
    const std::vector<double> csvTime = csv.Column("time_s");
    ASSERT_EQ(t.size(), csvTime.size()) << stem;
    ASSERT_GT(t.size(), 20u) << stem;
    // The CSV holds time to the microsecond and samples to 7 digits.
    for (std::size_t i = 0; i < t.size(); ++i) ASSERT_NEAR(t[i], csvTime[i], 5e-7) << stem << i;

    std::size_t channels = 0;
    for (const std::string& member : Members(group)) {
      if (member == "time_s") continue;
      const hid_t dataset = H5Dopen2(group, member.c_str(), H5P_DEFAULT);
      const std::string column = TextAttribute(dataset, "csv column");
      const std::vector<float> v = ReadAll<float>(dataset, H5T_NATIVE_FLOAT);
      const std::vector<double> csvValues = csv.Column(column);
      ASSERT_EQ(v.size(), csvValues.size()) << stem << " " << member << " as " << column;
      for (std::size_t i = 0; i < v.size(); ++i) {
        ASSERT_NEAR(v[i], csvValues[i], 5e-7 * std::fabs(v[i]) + 1e-30) << member << " " << i;
      }
      EXPECT_EQ(column, member + " [" + TextAttribute(dataset, "unit") + "]");
      // The summary's counts, as numbers: every sample delivered is a row here.
      EXPECT_EQ(NumberAttribute(dataset, "samples", H5T_INTEGER), double(v.size())) << member;
      EXPECT_GE(NumberAttribute(dataset, "blocks", H5T_INTEGER), 1.0) << member;
      EXPECT_EQ(H5Aexists(dataset, "clipped"), stem == "module01_VRNX_AI" ? 1 : 0) << member;
      // Every channel has its module's time_s as the scale of its one dimension.
      const hid_t scale = H5Dopen2(group, "time_s", H5P_DEFAULT);
      EXPECT_EQ(H5DSis_attached(dataset, scale, 0), 1) << stem << " " << member;
      EXPECT_EQ(H5DSget_num_scales(dataset, 0), 1) << stem << " " << member;
      H5Dclose(scale);
      H5Dclose(dataset);
      ++channels;
    }
    EXPECT_EQ(channels + 1, csv.header.size()) << stem;
    H5Gclose(group);
  }
  // The run's provenance, as the CSV files' '#' lines have it.
  const Csv first = ReadCsv(csvFiles.begin()->second);
  EXPECT_EQ(TextAttribute(file, "vrnx-sim") + ", commit " + TextAttribute(file, "commit"),
            first.Meta("vrnx-sim"));
  for (const char* key : {"started", "command line", "experiment file"}) {
    EXPECT_EQ(TextAttribute(file, key), first.Meta(key)) << key;
  }
  EXPECT_EQ(TextAttribute(file, "experiment file"), "built-in");
  EXPECT_EQ(H5Aexists(file, "experiment sha256"), 0);
  EXPECT_EQ(NumberAttribute(file, "seed", H5T_INTEGER), 1.0);
  // Units and settings of a channel.
  const hid_t temperature = H5Dopen2(file, "module01_VRNX_AI/temperature", H5P_DEFAULT);
  ASSERT_GE(temperature, 0);
  EXPECT_EQ(TextAttribute(temperature, "unit"), "\u00b0C");
  EXPECT_EQ(TextAttribute(temperature, "place"), "row 3 differential");
  EXPECT_EQ(TextAttribute(temperature, "setting").rfind("Type K TC", 0), 0u);
  H5Dclose(temperature);
  H5Fclose(file);
}

// First a good run that leaves HDF5 results and no CSV, then runs in the same folder with a write
// made to fail, which must leave those results as they were.
TEST(VrnxSimHdf5, HdfOnlyWritesNoCsvAndAFailedWriteKeepsThePreviousResults) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(f, {"run", "--format=hdf5", "--time", "0.5", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(CsvFiles(f.path() + "/vrnx-out").empty());
  for (const char* name : {"results.h5", "plot.png", "summary.txt", "messages.txt"}) {
    EXPECT_TRUE(f.Exists(std::string("vrnx-out/") + name)) << name;
  }
  // An earlier run's results.h5 is replaced like its other files.
  const auto before = FilesIn(f.path());
  // Which number hits results.h5 is not fixed here: n counts up, and tries whose error does not
  // name that file are passed over. They share the folder, so the final comparison would also show
  // damage they had done.
  bool failedOnTheFile = false;
  for (int n = 1; n <= 40 && !failedOnTheFile; ++n) {
    ProcessResult failed = RunVrnxSim(f, {"run", "--format", "hdf5", "--time", "0.5", "-q"},
                                      {"", {"VRNX_SIM_FAIL_WRITE=" + std::to_string(n)}});
    if (failed.err.find("results.h5") == std::string::npos) continue;
    failedOnTheFile = true;
    EXPECT_EQ(failed.exitCode, 4) << failed.err;
    EXPECT_NE(failed.err.find("results could not be written: vrnx-out/results.h5"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(FilesIn(f.path()), before);
  }
  // Without this the test would pass if none of the 40 tries had reached results.h5.
  EXPECT_TRUE(failedOnTheFile);
}

// The same file as h5py gives it to a Python user: str attributes (a file
// name beyond ASCII as well), numbers as numbers, time_s as dims[0][0].
TEST(VrnxSimHdf5, H5pyReadsStringsNumbersAndTheTimeScale) {
  ScratchFolder f;
  ProcessResult example = RunVrnxSim(f, {"example"});
  ASSERT_EQ(example.exitCode, 0);
  const std::string name = "mesure-\u00e9t\u00e9.json";
  f.Write(name, example.out);
  ProcessResult r =
      RunVrnxSim(f, {"run", name, "--format", "both", "--time", "1", "--quiet", "--out", "r"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The system's python3, which has the h5py scripts/setup.sh installs.
  const std::string command = "/usr/bin/python3 '" + std::string(VRNX_SOURCE_DIR) +
                              "/tests/vrnx-sim/read_results_h5py.py' '" + f.path() + "/r' '" +
                              name + "' 2>&1";
  const ProcessResult read = RunShell(command);
  const std::string& out = read.out;
  EXPECT_EQ(read.exitCode, 0) << out;
  EXPECT_TRUE(Has(out, "h5py: 4 groups, ")) << out;
}
