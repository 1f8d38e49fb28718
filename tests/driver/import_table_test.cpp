// The import definition of VRNXX.dll against the one list of operations: each
// operation by its ordinal, without a name, with its stdcall argument size.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "driver/driver_api.h"

namespace {

// Deduces the argument list from the type of a function pointer, so the size follows the
// declaration in driver_api.h and the operation is not called. DrvClose(handle) has one argument
// and gives 4. An operation taking a double or a 64-bit integer by value would need 8 bytes for it
// and break the count.
template <typename R, typename... Args>
constexpr int StdcallArgumentBytes(R(VRNX_STDCALL*)(Args...)) {
  return static_cast<int>(sizeof...(Args)) * 4;  // every argument is 4 bytes on i686
}

TEST(ImportDefinition, ListsEveryOperationByOrdinalWithItsDecoratedName) {
  std::ifstream def(VRNX_DRIVER_IMPORT_DEF);
  ASSERT_TRUE(def.is_open());
  std::map<std::string, std::string> lines;  // decorated name -> rest of the line
  std::string line;
  bool library = false;
  // Sorts lines by their first word. Blank lines, comments and section keywords match neither
  // branch and are skipped.
  while (std::getline(def, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "LIBRARY") {
      std::string name;
      words >> name;
      library = name == "VRNXX.dll";
    } else if (first.starts_with("Drv")) {
      std::string rest;
      // The extraction above stops before the blank, so the rest keeps its leading space, as in "
      // @5 NONAME". The comparison below expects exactly that spacing.
      std::getline(words, rest);
      lines[first] = rest;
    }
  }
  EXPECT_TRUE(library);

#define VRNX_OPERATION(f) \
  { #f, StdcallArgumentBytes(&f) }
  const std::map<std::string, int> bytes = {
      VRNX_OPERATION(DrvPreOpen),
      VRNX_OPERATION(DrvOpen),
      VRNX_OPERATION(DrvClose),
      VRNX_OPERATION(DrvGetDeviceCount),
      VRNX_OPERATION(DrvGetDeviceList),
      VRNX_OPERATION(DrvAddDevice),
      VRNX_OPERATION(DrvSetAcquisitionMode),
      VRNX_OPERATION(DrvSetOption),
      VRNX_OPERATION(DrvSetScanList),
      VRNX_OPERATION(DrvSetStartCondition),
      VRNX_OPERATION(DrvSetRunMode),
      VRNX_OPERATION(DrvSetScanPeriod),
      VRNX_OPERATION(DrvQuery),
      VRNX_OPERATION(DrvSetupTransfer),
      VRNX_OPERATION(DrvStartTransfer),
      VRNX_OPERATION(DrvArm),
      VRNX_OPERATION(DrvGetTransferStatus),
      VRNX_OPERATION(DrvReadScans),
      VRNX_OPERATION(DrvDisarm),
      VRNX_OPERATION(DrvStopTransfer),
      VRNX_OPERATION(DrvWriteDigital),
      VRNX_OPERATION(DrvGetErrorText),
  };
#undef VRNX_OPERATION
  // Equal counts, together with each operation being found below, leave no room for an extra Drv
  // line in the definition.
  EXPECT_EQ(lines.size(), std::size(kDriverOperations));
  for (size_t i = 0; i < std::size(kDriverOperations); ++i) {
    const std::string name = kDriverOperations[i].name;
    // Stops before bytes.at, which throws on a missing name. A new operation therefore needs a row
    // in the table above too.
    ASSERT_TRUE(bytes.count(name)) << name;
    // DrvReadScans takes five arguments, 5 x 4 = 20, so its key is "DrvReadScans@20".
    const std::string decorated = name + "@" + std::to_string(bytes.at(name));
    ASSERT_TRUE(lines.count(decorated)) << decorated;
    EXPECT_EQ(lines[decorated], " @" + std::to_string(kDriverOperations[i].ordinal) + " NONAME")
        << decorated;
  }
}

}  // namespace
