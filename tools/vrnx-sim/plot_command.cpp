/*
 * Redraws a plot from saved results and moves the finished pages to where the user asked. The
 * output file's name decides folder, stem and format; the options give the time window and the
 * overlay. Arguments are checked before results are read, and results before anything is drawn, so
 * each kind of failure returns its own exit code. Drawing and moving report through the shared
 * FirstWriteFailure(), which is read after each stage.
 */
#include "plot_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "output_file.h"
#include "plot.h"
#include "saved_results.h"

namespace vrnxsim {

int PlotCommand(const Options& o) {
  const std::filesystem::path out(o.plotFile);
  const std::string extension = out.extension().string();
  // extension() keeps its dot, which is dropped here. A bare ".png" counts as a stem without an
  // extension, so it is refused.
  const std::optional<PlotFormat> format =
      PlotFormatNamed(extension.empty() ? "" : extension.substr(1));
  if (!format || out.stem().empty()) {
    std::fprintf(stderr,
                 "vrnx-sim: -o %s: the plot's file name ends in .png, .svg or .pdf\n"
                 "Try 'vrnx-sim plot --help'.\n",
                 o.plotFile.c_str());
    return kExitUsage;
  }
  PlotWindow window{o.fromS, o.toS};
  if (window.fromS && window.toS && *window.toS <= *window.fromS) {
    std::fprintf(stderr, "vrnx-sim: --to %g is not after --from %g\nTry 'vrnx-sim plot --help'.\n",
                 *window.toS, *window.fromS);
    return kExitUsage;
  }
  SavedResults saved;
  std::string err;
  // The end must be known before the windowed read, so a start without an end costs two reads. An
  // error from the first skips the second.
  if (window.fromS && !window.toS) {
    // Up to the last sample: read once to find it.
    SavedResults whole;
    err = ReadSavedResults(o.results, {}, whole);
    window.toS = whole.lastS;
    if (err.empty() && *window.toS <= *window.fromS) {
      std::fprintf(stderr, "vrnx-sim: --from %g: the results end at %g s\n", *window.fromS,
                   whole.lastS);
      return kExitUsage;
    }
  }
  // From here both ends are set or neither is, which the dereferences below rely on.
  if (window.toS && !window.fromS) window.fromS = 0.0;
  if (err.empty()) err = ReadSavedResults(o.results, window, saved);
  if (err.empty() && saved.modules.empty()) err = o.results + ": holds no module";
  if (!err.empty()) {
    std::fprintf(stderr, "vrnx-sim: %s\n", err.c_str());
    return kExitBadInput;
  }
  std::string title = saved.title.empty() ? "vrnx-sim: " + o.results : saved.title;
  PlotTarget target;
  target.folder = out.has_parent_path() ? out.parent_path().string() : ".";
  target.stem = out.stem().string();
  target.format = *format;
  target.overlay = PlotOverlayNamed(o.overlay).value_or(PlotOverlay::kNone);
  if (window.Given()) {
    char span[96];
    std::snprintf(span, sizeof span, "  (%g s to %g s)", *window.fromS, *window.toS);
    title += span;
    target.fromS = *window.fromS;
    target.toS = *window.toS;
  } else {
    target.toS = LastSampleEndS(saved.modules);
  }
  // Drawn into a folder of its own beside the files and moved into place
  // once whole: a failed write leaves an earlier plot as it was.
  const std::string folder = target.folder;
  // For out/run.svg and process 4711 this is out/.run.tmp-4711. The process id keeps two
  // simultaneous runs apart.
  target.folder =
      (std::filesystem::path(folder) / ("." + target.stem + ".tmp-" + std::to_string(getpid())))
          .string();
  ShowPathAs(target.folder, folder);
  std::vector<std::string> written;
  if (MakeOutputFolder(target.folder)) written = WritePlotFiles(saved.modules, title, target);
  std::vector<std::string> placed;
  // After a failed drawing the list is empty, so no page is moved.
  for (const std::string& name : FirstWriteFailure() ? std::vector<std::string>{} : written) {
    const std::string to = (std::filesystem::path(folder) / name).string();
    if (!RenameOutput((std::filesystem::path(target.folder) / name).string(), to)) break;
    placed.push_back(to);
  }
  // Removed before the failure check, so that both outcomes clean up.
  RemoveOutputFolder(target.folder);
  if (FirstWriteFailure()) {
    std::fprintf(stderr, "vrnx-sim: the plot could not be written: %s\n",
                 WriteFailureText(*FirstWriteFailure()).c_str());
    return kExitWriteFailed;
  }
  for (const std::string& path : placed) std::printf("%s\n", path.c_str());
  return kExitOk;
}

}  // namespace vrnxsim
