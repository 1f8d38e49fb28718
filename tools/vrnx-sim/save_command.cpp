// The `save` command: the experiment's modules placed and saved as a worksheet.
#include <unistd.h>

#include <filesystem>

#include "host_session.h"
#include "module_placement.h"
#include "output_file.h"
#include "run_messages.h"
#include "runner.h"
#include "sim/host/sim_host.h"

namespace vrnxsim {

// The host is stopped once on each path out, before anything is written to disk.
int SaveCommand(const Experiment& e, const Options& options) {
  if (!Prepare(e)) {
    StopHost();
    return kExitExtensionError;
  }
  const Placement placement = PlaceModules(e);
  if (placement.inexpressible) {
    ReportInexpressible(options, SourceOf(options), *placement.inexpressible);
    StopHost();
    return kExitBadInput;
  }
  const bool placedAll = placement.allPlaced;
  // Saved under another name first, so a worksheet is whole or absent.
  std::string place;
  if (!PlaceOfReplacedFile(*options.worksheet, place)) {
    StopHost();
    return WriteFailed("the worksheet");
  }
  // The process id keeps two saves running at once from sharing a temporary file, and a name
  // beside the target keeps the rename within one directory.
  const std::string temporary = place + ".tmp-" + std::to_string(getpid());
  ShowPathAs(temporary, *options.worksheet);
  ShowPathAs(place, *options.worksheet);
  // The host formats the worksheet, so its text has to be taken before StopHost.
  const std::string text = simhost::FormatWorksheet();
  StopHost();
  if (!WriteWholeFile(temporary, text) || !RenameOutput(temporary, place)) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return WriteFailed("the worksheet");
  }
  if (!options.quiet) {
    std::printf("saved %zu module(s) to %s\n", e.modules.size(), options.worksheet->c_str());
  }
  // A worksheet that lacks a module is still saved, and then the exit code reports the failed
  // placement.
  return placedAll ? kExitOk : kExitExtensionError;
}

}  // namespace vrnxsim
