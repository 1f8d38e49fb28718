// The run's results as one HDF5 file, results.h5, beside (or instead of) the
// CSV files: a group per module holding `time_s` and one dataset per channel,
// each chunked and extended by the rows of every block as they come, so
// memory stays the same however long the run; `time_s` is every channel's
// dimension scale. The '#' lines of the CSV files are attributes: the file's
// the run's provenance, a group's its module's (rates, periods and the block
// size as numbers), a dataset's its channel's (unit, place, setting). Texts
// are UTF-8 strings of variable length, as h5py reads str.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "provenance.h"
#include "recording.h"

namespace vrnxsim {

struct Hdf5File;

// HDF5 identifiers (hid_t), kept as the integers they are.
struct Hdf5Module {
  Hdf5File* file = nullptr;
  int64_t group = -1;
  int64_t time = -1;
  std::vector<int64_t> channels;
  uint64_t rows = 0;
  // Per channel as last appended, written as numeric attributes on closing:
  // blocks and samples delivered, samples at a limit of the range (-1: the
  // channel has no range that clips).
  std::vector<uint64_t> blocks, samples;
  std::vector<int64_t> clipped;
};

struct Hdf5File {
  int64_t file = -1;
  std::string path;
  std::vector<std::unique_ptr<Hdf5Module>> modules;
};

// Each is false on a failure, kept as a failed write (FirstWriteFailure)
// naming the file.
bool OpenHdf5(Hdf5File& f, const std::string& path, const Provenance& provenance);
// The module's group, named as its CSV file without ".csv", with its
// datasets; `metadata` are the '#' lines of its CSV file. Sets m.hdf5.
bool AddHdf5Module(Hdf5File& f, ModuleRecording& m, const std::vector<std::string>& metadata);
// The first `rows` complete rows of the recording's pending samples (one
// queue per column), and its counts so far.
bool AppendHdf5Rows(Hdf5Module& m, const ModuleRecording& recording, std::size_t rows);
bool CloseHdf5(Hdf5File& f);

}  // namespace vrnxsim
