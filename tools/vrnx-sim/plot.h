// The plot of a run: one panel per module, one lane per channel over the
// run's time, with a time axis, value labels and a legend, as a PNG, an SVG
// or a PDF, all drawn by the same passes. Lanes keep their height; when the
// panels would be taller than one image can be, they go onto pages
// plot-01.png, plot-02.png, ... (.svg) instead of plot.png, or onto the
// pages of the one plot.pdf.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recording.h"

namespace vrnxsim {

enum class PlotFormat { kPng, kSvg, kPdf };
// "png", "svg" or "pdf".
std::optional<PlotFormat> PlotFormatNamed(const std::string& name);

// Draws into folder; the names of the files written. A failure to draw or
// write stops at that page and is kept in FirstWriteFailure().
std::vector<std::string> WritePlot(const std::vector<ModuleRecording>& modules,
                                   const std::string& title, const std::string& folder,
                                   PlotFormat format = PlotFormat::kPng);

// Channels on lanes of their own, or of one module on one axis with a
// legend: those of one unit, or all of them.
enum class PlotOverlay { kNone, kUnit, kModule };
// "unit" or "module".
std::optional<PlotOverlay> PlotOverlayNamed(const std::string& name);

// Where and how a plot is drawn: into folder as stem.png (stem-01.png, ...),
// stem.svg or stem.pdf, over the times fromS to toS, its channels overlaid
// or not.
struct PlotTarget {
  std::string folder;
  std::string stem = "plot";
  PlotFormat format = PlotFormat::kPng;
  double fromS = 0.0, toS = 1.0;
  PlotOverlay overlay = PlotOverlay::kNone;
};
// The same over the target's times; WritePlot draws from 0 to the last
// sample into plot.*.
std::vector<std::string> WritePlotFiles(const std::vector<ModuleRecording>& modules,
                                        const std::string& title, const PlotTarget& target);

// The end of the stretch of the latest sample of any module (1 s when none
// came): where a whole run's time axis ends.
double LastSampleEndS(const std::vector<ModuleRecording>& modules);

// The values a lane labels between lo and hi: at least three, a step of 1, 2
// or 5 times a power of ten apart.
std::vector<double> ValueTicks(double lo, double hi);

}  // namespace vrnxsim
