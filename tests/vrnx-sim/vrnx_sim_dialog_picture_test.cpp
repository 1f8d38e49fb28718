// `vrnx-sim dialog NAME --png FILE`: each dialog drawn natively from its
// template and control states, at the size the dialog has.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "vrnx_sim_process.h"

namespace vrnxsim_test {
namespace {

uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(VrnxSimDialogPicture, EachDialogDrawnAtItsSize) {
  for (const char* name :
       {"acquisition", "devices", "select", "VRNX_AI", "VRNX_FI", "VRNX_DI", "VRNX_DO"}) {
    SCOPED_TRACE(name);
    ScratchFolder f;
    ProcessResult r = RunVrnxSim(f, {"dialog", name, "--png", "dialog.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The description's first line gives the frame: "(x,y WxH)".
    size_t open = r.out.find('(', r.out.find('\n') + 1);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + open, "(%d,%d %dx%d)", &x, &y, &width, &height), 4)
        << r.out;
    ASSERT_TRUE(f.Exists("dialog.png"));
    const std::string png = f.Read("dialog.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(BigEndian(png, 16), static_cast<uint32_t>(width));
    EXPECT_EQ(BigEndian(png, 20), static_cast<uint32_t>(height));
  }
}

TEST(VrnxSimDialogPicture, PictureOnlyForADialog) {
  ScratchFolder f;
  ProcessResult r = RunVrnxSim(f, {"list", "--png", "x.png"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("not expected: --png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vrnx-sim list --help"), std::string::npos) << r.err;
  EXPECT_FALSE(f.Exists("x.png"));
}

TEST(VrnxSimDialogPicture, AFailedWriteIsExit4AndKeepsTheEarlierPicture) {
  // A failed write was exit 1 ("an error the extension reported") without a
  // reason, and left a cut-short PNG in place of the earlier one.
  ScratchFolder f;
  f.Write("a file", "not a folder\n");
  ProcessResult r = RunVrnxSim(f, {"dialog", "VRNX_AI", "--png", "a file/x.png"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err, "vrnx-sim: the picture could not be written: a file/x.png: Not a directory\n");

  ASSERT_EQ(RunVrnxSim(f, {"dialog", "VRNX_AI", "--png", "p.png"}).exitCode, 0);
  const auto before = FilesIn(f.path());
  int n = 1;
  for (; n < 100; ++n) {
    r = RunVrnxSim(f, {"dialog", "VRNX_DO", "--png", "p.png"},
                   {"", {"VRNX_SIM_FAIL_WRITE=" + std::to_string(n)}});
    if (r.exitCode == 0) break;
    EXPECT_EQ(r.exitCode, 4) << "write " << n;
    EXPECT_EQ(r.err, "vrnx-sim: the picture could not be written: p.png: No space left on device\n")
        << "write " << n;
    ASSERT_EQ(FilesIn(f.path()), before) << "write " << n;
  }
  EXPECT_LT(n, 100);
  EXPECT_NE(f.Read("p.png"), before.at("p.png"));
}

}  // namespace
}  // namespace vrnxsim_test
