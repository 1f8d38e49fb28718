// The commands that open the extension's dialogs headlessly: `dialog` and the
// device list `list --show` prints.
#include <cstdio>

#include "dialog_picture.h"
#include "host_session.h"
#include "module_descriptions.h"
#include "module_placement.h"
#include "modules/settings_tables.h"
#include "output_file.h"
#include "platform/automation.h"
#include "runner.h"
#include "sim/host/sim_host.h"
#include "user.h"

namespace vrnxsim {

namespace {

constexpr int kMenuAcquisitionSettings = 4991;
constexpr int kMenuHardwareSetup = 4992;

}  // namespace

// Each way out calls StopHost before it returns, and the text DescribeDialog collected goes to
// standard output only after that.
int DialogCommand(const Experiment& e, const Options& options) {
  if (!Prepare(e)) {
    StopHost();
    return kExitExtensionError;
  }
  const std::string& name = options.dialogName;
  std::string text;
  const std::string picture = options.picture.value_or("");
  bool pictureWritten = false;
  // Reports a setting the placement cannot express and returns false, which the callers turn into
  // kExitBadInput. The "select" branch skips it, so that dialog opens with none of the
  // experiment's modules placed.
  auto place = [&] {
    const Placement placement = PlaceModules(e);
    if (placement.inexpressible)
      ReportInexpressible(options, SourceOf(options), *placement.inexpressible);
    return !placement.inexpressible;
  };
  if (name == "acquisition" || name == "devices") {
    if (!place()) {
      StopHost();
      return kExitBadInput;
    }
    const int command = name == "acquisition" ? kMenuAcquisitionSettings : kMenuHardwareSetup;
    text = DescribeDialog([command] { simhost::ChooseMenuCommand(command); }, picture,
                          &pictureWritten);
  } else if (name == "select") {
    text = DescribeDialog([] { simhost::CreateModule("VRNX_AI", 0, 1); }, picture, &pictureWritten);
  } else {
    if (!place()) {
      StopHost();
      return kExitBadInput;
    }
    int number = 0;
    // The first described module of the class wins: if modules 2 and 5 both match, 2 is kept. Zero
    // means no match was found.
    for (const PlacedModule& p : DescribeModules(e)) {
      if (kClassNames[int(p.moduleClass)] == name) {
        number = p.number;
        break;
      }
    }
    // An experiment without a module of this class gets one made here. The unit has to be named
    // before CreateModule, and front() needs at least one unit in the experiment.
    if (number == 0) {
      SetUnitToSelect(e.units.front().name);
      number = simhost::CreateModule(name, 0, 0).number;
    }
    if (number == 0) {
      std::fprintf(stderr, "vrnx-sim: no %s module could be placed\n", name.c_str());
      StopHost();
      return kExitExtensionError;
    }
    text = DescribeDialog([number] { simhost::SendModuleMessage(number, 103); }, picture,
                          &pictureWritten);
  }
  StopHost();
  std::fputs(text.c_str(), stdout);
  // A failed picture changes only the exit code, as the dialog's text is already printed. An empty
  // name means no picture was asked for.
  if (!picture.empty() && !pictureWritten) {
    const std::optional<WriteFailure>& failure = FirstWriteFailure();
    std::fprintf(stderr, "vrnx-sim: the picture could not be written: %s\n",
                 failure ? WriteFailureText(*failure).c_str() : picture.c_str());
    return kExitWriteFailed;
  }
  return kExitOk;
}

// Returns an empty value when Prepare fails, when a setting cannot be placed or when the handler
// never ran; the host is stopped in each case.
std::optional<DeviceListSeen> SeeDeviceList(const Experiment& e, const Options& options) {
  constexpr int kAttachedList = 27212, kInUseList = 27213;
  std::optional<DeviceListSeen> seen;
  if (Prepare(e)) {
    const Placement placement = PlaceModules(e);
    if (placement.inexpressible) {
      ReportInexpressible(options, SourceOf(options), *placement.inexpressible);
    } else {
      // Queued before the menu command that opens the dialog. The handler writes to the local
      // `seen` by reference, so it must run before this function returns, and it reads both lists
      // before the cancel click dismisses the dialog.
      automation::QueueDialogHandler([&seen](HWND dialog, const std::string&) {
        seen = DeviceListSeen{automation::Entries(automation::Control(dialog, kAttachedList)),
                              automation::Entries(automation::Control(dialog, kInUseList))};
        automation::ClickControl(dialog, IDCANCEL);
      });
      simhost::ChooseMenuCommand(kMenuHardwareSetup);
    }
  }
  StopHost();
  return seen;
}

}  // namespace vrnxsim
