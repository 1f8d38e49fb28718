#include "plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace vrnxsim {
namespace {

constexpr int kWidth = 1400;
constexpr int kLeft = 150;   // room for lane labels
constexpr int kRight = 220;  // room for the legend
constexpr int kPanelTitle = 26;
constexpr int kLaneHeight = 78;
constexpr int kLaneGap = 8;
constexpr int kTimeAxis = 34;
constexpr int kPanelGap = 14;
constexpr int kPageTitle = 36;

struct Rgb {
  double r, g, b;
};
constexpr std::array<Rgb, 8> kColours = {{{0.12, 0.47, 0.71},
                                          {0.84, 0.15, 0.16},
                                          {0.17, 0.63, 0.17},
                                          {0.58, 0.40, 0.74},
                                          {1.00, 0.50, 0.05},
                                          {0.55, 0.34, 0.29},
                                          {0.89, 0.47, 0.76},
                                          {0.09, 0.75, 0.81}}};

int PanelHeight(const ModuleRecording& m) {
  int lanes = static_cast<int>(std::max<std::size_t>(m.columns.size(), 1));
  return kPanelTitle + lanes * (kLaneHeight + kLaneGap) + kTimeAxis;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks.
double NiceStep(double span, int count) {
  if (span <= 0) return 1.0;
  double raw = span / count;
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= f * p) return f * p;
  }
  return 10.0 * p;
}

void Text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false,
          bool rightAlign = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  if (rightAlign) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    x -= e.x_advance;
  }
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

std::string Format(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

bool IsDigital(const ModuleRecording& m) {
  return m.moduleClass == "VRNX_DI" || m.moduleClass == "VRNX_DO";
}

void DrawPanel(cairo_t* cr, const ModuleRecording& m, double top, double t0, double t1) {
  double plotW = kWidth - kLeft - kRight;
  auto xOf = [&](double t) { return kLeft + (t - t0) / (t1 - t0) * plotW; };

  std::string title = m.label + "  (" + m.moduleClass + " on " + m.unit + ")";
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  Text(cr, 10, top + 18, title, 14, true);

  double laneTop = top + kPanelTitle;
  for (std::size_t c = 0; c < m.columns.size(); ++c) {
    const Series& s = m.series[c];
    const Rgb& colour = kColours[c % kColours.size()];
    double y0 = laneTop + static_cast<double>(c) * (kLaneHeight + kLaneGap);
    double y1 = y0 + kLaneHeight;

    double lo = 0, hi = 0;
    if (!s.value.empty()) {
      auto [mn, mx] = std::minmax_element(s.value.begin(), s.value.end());
      lo = *mn;
      hi = *mx;
    }
    if (IsDigital(m)) {
      lo = std::min(lo, 0.0);
      hi = std::max(hi, 5.0);
    }
    if (hi - lo < 1e-9) {
      double pad = std::max(std::fabs(hi) * 0.1, 1.0);
      lo -= pad;
      hi += pad;
    } else {
      double pad = (hi - lo) * 0.08;
      lo -= pad;
      hi += pad;
    }
    auto yOf = [&](double v) { return y1 - (v - lo) / (hi - lo) * kLaneHeight; };

    // Lane frame and value grid.
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_rectangle(cr, kLeft, y0, plotW, kLaneHeight);
    cairo_fill(cr);
    double step = NiceStep(hi - lo, 3);
    cairo_set_line_width(cr, 1.0);
    for (double v = std::ceil(lo / step) * step; v <= hi; v += step) {
      double y = std::round(yOf(v)) + 0.5;
      cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
      cairo_move_to(cr, kLeft, y);
      cairo_line_to(cr, kLeft + plotW, y);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
      Text(cr, kLeft - 6, y + 4, Format(std::fabs(v) < step * 1e-6 ? 0.0 : v), 10, false, true);
    }
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, kLeft + 0.5, y0 + 0.5, plotW - 1, kLaneHeight - 1);
    cairo_stroke(cr);

    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    Text(cr, 10, y0 + kLaneHeight / 2.0 - 2, m.columns[c].name, 12, true);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    Text(cr, 10, y0 + kLaneHeight / 2.0 + 13, "[" + m.columns[c].unit + "]", 11);

    // The trace; digital lines hold their value until the next sample.
    cairo_save(cr);
    cairo_rectangle(cr, kLeft, y0, plotW, kLaneHeight);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_set_line_width(cr, 1.5);
    bool digital = IsDigital(m);
    for (std::size_t i = 0; i < s.value.size(); ++i) {
      double x = xOf(s.timeS[i]), y = yOf(s.value[i]);
      if (i == 0) {
        cairo_move_to(cr, x, y);
      } else {
        if (digital) cairo_line_to(cr, x, yOf(s.value[i - 1]));
        cairo_line_to(cr, x, y);
      }
    }
    if (s.value.size() == 1) cairo_line_to(cr, xOf(s.timeS[0]) + 2, yOf(s.value[0]));
    cairo_stroke(cr);
    cairo_restore(cr);

    // Legend entry right of the lane.
    double lx = kLeft + plotW + 16;
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_rectangle(cr, lx, y0 + 8, 18, 4);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Text(cr, lx + 24, y0 + 14, m.columns[c].name + " [" + m.columns[c].unit + "]", 11);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    Text(cr, lx + 24, y0 + 28, m.columns[c].place, 10);
    Text(cr, lx + 24, y0 + 41, m.columns[c].setting, 10);
  }

  // Time axis under the last lane.
  double axisY = laneTop + static_cast<double>(m.columns.size()) * (kLaneHeight + kLaneGap);
  double step = NiceStep(t1 - t0, 10);
  cairo_set_line_width(cr, 1.0);
  for (double t = std::ceil(t0 / step) * step; t <= t1 + step * 1e-9; t += step) {
    double x = std::round(xOf(t)) + 0.5;
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_move_to(cr, x, axisY - 4);
    cairo_line_to(cr, x, axisY + 2);
    cairo_stroke(cr);
    std::string label = Format(std::fabs(t) < step * 1e-6 ? 0.0 : t);
    cairo_text_extents_t e;
    cairo_set_font_size(cr, 10);
    cairo_text_extents(cr, label.c_str(), &e);
    Text(cr, x - e.x_advance / 2, axisY + 14, label, 10);
  }
  Text(cr, kLeft + plotW, axisY + 28, "time [s]", 11, false, true);
}

}  // namespace

bool WritePlot(const std::vector<ModuleRecording>& modules, const std::string& title,
               const std::string& path) {
  int height = kPageTitle;
  double t0 = 0, t1 = 0;
  bool any = false;
  for (const ModuleRecording& m : modules) {
    height += PanelHeight(m) + kPanelGap;
    for (const Series& s : m.series) {
      if (s.timeS.empty()) continue;
      t0 = any ? std::min(t0, s.timeS.front()) : s.timeS.front();
      t1 = any ? std::max(t1, s.timeS.back()) : s.timeS.back();
      any = true;
    }
  }
  t0 = std::min(t0, 0.0);
  if (t1 - t0 < 1e-9) t1 = t0 + 1.0;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, 10, 24, title, 16, true);

  double top = kPageTitle;
  for (const ModuleRecording& m : modules) {
    DrawPanel(cr, m, top, t0, t1);
    top += PanelHeight(m) + kPanelGap;
  }
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  // The plot is drawn once per run: hand back the font caches cairo and
  // fontconfig keep for the life of the process, so nothing is left behind.
  cairo_debug_reset_static_data();
  FcFini();
  return ok;
}

}  // namespace vrnxsim
