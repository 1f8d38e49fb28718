// Rates read and shown with '.' as the decimal mark whatever locale the host
// process set: the process locale belongs to the host, and a German one
// makes the C library write "10,0000" and stop reading "2.5" at the point.
#include <clocale>
#include <cstring>
#include <string>

#include "dialog_fixture.h"
#include "dialogs/acquisition_settings_dialog.h"
#include "host/dll_variables.h"
#include "host/host_api.h"
#include "resources/resource.h"

namespace dialogtest {
namespace {

enum Unit : int32_t { kHz = 0, kMSec = 1, kSec = 2, kMin = 3 };

// The German locale as the host would set it: Windows knows it as "German",
// glibc as "de_DE" (locales-all, installed by scripts/setup.sh).
bool UseGermanLocale() {
  for (const char* name : {"German", "de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name))
      return std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  }
  return false;
}

class GermanHostTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_TRUE(UseGermanLocale()) << "no German locale to set";
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    DialogTest::TearDown();
  }
  void SetParameters(float periodMs, int32_t unit) {
    SetAcquisitionParameters(0, ModuleKind::Analog, 0, periodMs, 1000, unit, 1, 1, 1);
  }
};

TEST_F(GermanHostTest, RateShownWithAPoint) {
  SetParameters(100.0f, kHz);
  OpenAcquisitionSettings([](HWND dialog) {
    EXPECT_EQ(FieldText(dialog, IDC_RATE_FIELD), "10.0000");
    EXPECT_TRUE(automation::Pick(automation::Control(dialog, IDC_RATE_UNIT_BOX), kMin));
    EXPECT_EQ(FieldText(dialog, IDC_RATE_FIELD), "0.0017");
    automation::ClickControl(dialog, IDCANCEL);
  });
}

struct TypedCase {
  const char* typed;
  float periodMs;
};

TEST_F(GermanHostTest, TypedRatesReadWithPointOrComma) {
  const TypedCase cases[] = {
      {"2.5", 2500.0f}, {"2,5", 2500.0f}, {" 0.25", 250.0f}, {"1.5e1", 15000.0f}};
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.typed);
    SetParameters(100.0f, kSec);
    OpenAcquisitionSettings([&](HWND dialog) {
      automation::Type(automation::Control(dialog, IDC_RATE_FIELD), c.typed);
      automation::ClickControl(dialog, IDOK);
    });
    EXPECT_EQ(Acquisition.SamplePeriodMs, c.periodMs);
  }
}

TEST_F(GermanHostTest, ParsedAsTheCLocaleReadsIt) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"+2.5", 2.5}, {"-0.5x", -0.5}, {"\t7.25", 7.25}, {"1e3", 1000.0},
               {".5", 0.5},   {"x", 0.0},      {"", 0.0},        {"12,5 Hz", 12.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char text[24] = {};
    std::strncpy(text, c.text, sizeof(text) - 1);
    EXPECT_DOUBLE_EQ(ParseRateText(text), c.value);
  }
}

}  // namespace
}  // namespace dialogtest
