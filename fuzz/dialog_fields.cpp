// Texts typed into the dialogs' fields: the rate and block size of the
// acquisition settings dialog (Verify, then OK) and a module's name,
// description and channel name in the analog settings dialog (OK). Whatever
// is typed, the acquisition keeps a finite positive period and a block size
// of at least one scan, and every stored name ends inside its cell.
//
// Input: one byte choosing the field (mod 5) and the host's decimal
// separator (bit 7: ','), then the text up to the first zero byte.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "fixtures/host_session.h"
#include "fixtures/settings_blocks.h"
#include "fuzz_session.h"
#include "host/dll_variables.h"
#include "host/host_api.h"
#include "modules/module_settings.h"
#include "resources/resource.h"

namespace {

bool Terminated(const char* cell, size_t size) { return std::memchr(cell, 0, size) != nullptr; }

void CheckAcquisition() {
  const float period = Acquisition.SamplePeriodMs;
  if (!std::isfinite(period) || !(period > 0.0f)) {
    fuzzing::Require("period " + std::to_string(period), "acquisition");
  }
  if (Acquisition.BlockSizeSetting < 0) {
    fuzzing::Require("block size " + std::to_string(Acquisition.BlockSizeSetting), "acquisition");
  }
}

void TypeIntoAcquisition(int field, const std::string& text) {
  fixtures::OpenAcquisitionSettings([&](HWND dialog) {
    if (field == IDC_BLOCK_SIZE_FIELD &&
        automation::CheckState(automation::Control(dialog, IDC_USE_GLOBAL_BLOCK_SIZE_CHECK)) ==
            BST_CHECKED) {
      automation::ClickControl(dialog, IDC_USE_GLOBAL_BLOCK_SIZE_CHECK);
    }
    automation::Type(automation::Control(dialog, field), text);
    automation::ClickControl(dialog, IDC_VERIFY_BUTTON);
    automation::ClickControl(dialog, IDOK);
  });
  CheckAcquisition();
}

void TypeIntoModule(int field, const std::string& text) {
  const std::vector<uint8_t> block = fixtures::Bytes(
      fixtures::AnalogBlock(fixtures::kUnitA, {{1}, {2}}, SavedParameters{100.0f, 1, 3, 1000}));
  const int module = fixtures::Restore("VRNX_AI", block, 2).number;
  if (module == 0) fuzzing::Require("a valid block was refused", "105");
  fixtures::OpenSettings(module, [&](HWND dialog) {
    automation::Type(automation::Control(dialog, field), text);
    automation::ClickControl(dialog, IDOK);
  });
  simhost::SendModuleMessage(module, 104);
  const auto stored = fixtures::FromBytes<AnalogInputSettings>(simhost::SettingsBlock(module));
  for (const auto& name : stored.ChannelName) {
    if (!Terminated(name, sizeof name)) fuzzing::Require("a channel name runs on", "block");
  }
  if (!Terminated(stored.UnitName, sizeof stored.UnitName)) {
    fuzzing::Require("the unit name runs on", "block");
  }
  ModuleRecord* record = simhost::Module(module);
  if (!Terminated(ModuleName(record), record_layout::kModuleNameSize) ||
      !Terminated(ModuleDescription(record), record_layout::kModuleDescriptionSize)) {
    fuzzing::Require("the module name or description runs on", "module record");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzing::EnsureSession();
  const std::string text(reinterpret_cast<const char*>(data + 1),
                         strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
  Host.variables[kVar_DezTrenn] = (data[0] & 0x80) ? ',' : '.';
  switch ((data[0] & 0x7f) % 5) {
    case 0:
      TypeIntoAcquisition(IDC_RATE_FIELD, text);
      break;
    case 1:
      TypeIntoAcquisition(IDC_BLOCK_SIZE_FIELD, text);
      break;
    case 2:
      TypeIntoModule(IDC_MODULE_NAME_FIELD, text);
      break;
    case 3:
      TypeIntoModule(IDC_MODULE_DESCRIPTION_FIELD, text);
      break;
    default:
      TypeIntoModule(IDC_CHANNEL_NAME_FIELD, text);
      break;
  }
  fuzzing::EndExecution();
  return 0;
}
