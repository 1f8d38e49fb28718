// The class bitmaps the host shows for the four module classes, and the
// simulated host's channel-bar pictures, as they are loaded.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "res_reader.h"
#include "resource_files.h"

namespace {

struct BitmapCase {
  bool ofHost;  // in the simulated host's resources, else the extension's
  std::string name;
  int width;
  int height;
};

void PrintTo(const BitmapCase& c, std::ostream* out) { *out << c.name; }

const std::vector<res::Resource>& ResourcesOf(const BitmapCase& c) {
  return c.ofHost ? HostResources() : ExtensionResources();
}

res::Bitmap Load(const BitmapCase& c) {
  const res::Resource* resource = res::Find(ResourcesOf(c), res::kBitmapType, c.name);
  EXPECT_NE(resource, nullptr) << c.name << " is missing";
  return resource ? res::ParseBitmap(resource->data) : res::Bitmap{};
}

const std::vector<BitmapCase> kClassBitmaps = {
    {false, "VRNX_AD_BMP", 26, 27}, {false, "VRNX_FI_BMP", 26, 27}, {false, "VRNX_DI_BMP", 26, 27},
    {false, "VRNX_DO_BMP", 26, 27}, {false, "VORNEX_AI", 62, 46},   {false, "VORNEX_FI", 62, 46},
    {false, "VORNEX_DI", 62, 46},   {false, "VORNEX_DO", 62, 46},
};

const std::vector<BitmapCase> kChannelButtonBitmaps = {
    {true, "HOST_CHANNEL_0", 22, 30},
    {true, "HOST_CHANNEL_1", 22, 30},
    {true, "HOST_CHANNEL_2", 22, 30},
    {true, "HOST_CHANNEL_3", 22, 30},
};

const std::vector<BitmapCase> kArrowBitmaps = {
    {true, "HOST_LESSMORE_0", 24, 32}, {true, "HOST_LESSMORE_1", 24, 32},
    {true, "HOST_LESSMORE_2", 24, 32}, {true, "HOST_LESSMORE_3", 24, 32},
    {true, "HOST_LESSMORE_4", 24, 32}, {true, "HOST_LESSMORE_5", 24, 32},
};

std::vector<BitmapCase> AllBitmaps() {
  std::vector<BitmapCase> all = kClassBitmaps;
  all.insert(all.end(), kChannelButtonBitmaps.begin(), kChannelButtonBitmaps.end());
  all.insert(all.end(), kArrowBitmaps.begin(), kArrowBitmaps.end());
  return all;
}

class Bitmap : public testing::TestWithParam<BitmapCase> {};

TEST_P(Bitmap, HasItsSizeAndSixteenColours) {
  res::Bitmap bitmap = Load(GetParam());
  EXPECT_EQ(bitmap.width, GetParam().width);
  EXPECT_EQ(bitmap.height, GetParam().height);  // positive: stored bottom-up
  EXPECT_EQ(bitmap.bitsPerPixel, 4);
  EXPECT_EQ(bitmap.compression, 0u);
  EXPECT_TRUE(bitmap.coloursUsed == 0 || bitmap.coloursUsed == 16) << bitmap.coloursUsed;
}

// A picture, not a blank: at least a background, an outline and a drawing.
TEST_P(Bitmap, ShowsAPicture) {
  res::Bitmap bitmap = Load(GetParam());
  std::set<uint8_t> colours(bitmap.pixels.begin(), bitmap.pixels.end());
  EXPECT_GE(colours.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(All, Bitmap, testing::ValuesIn(AllBitmaps()),
                         [](const testing::TestParamInfo<BitmapCase>& info) {
                           return info.param.name;
                         });

// Every state of a set, and every class, must look different to the user.
TEST(BitmapSets, NoTwoPicturesOfASetAreAlike) {
  for (const auto* set : {&kClassBitmaps, &kChannelButtonBitmaps, &kArrowBitmaps}) {
    for (size_t i = 0; i < set->size(); ++i) {
      for (size_t j = i + 1; j < set->size(); ++j) {
        const BitmapCase& a = (*set)[i];
        const BitmapCase& b = (*set)[j];
        if (a.width != b.width) continue;
        EXPECT_NE(Load(a).pixels, Load(b).pixels) << a.name << " and " << b.name;
      }
    }
  }
}

}  // namespace
