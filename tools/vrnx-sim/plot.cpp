#include "plot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "output_file.h"
#include "parallel.h"
#include "plot_axis.h"

namespace vrnxsim {
namespace {

constexpr int kWidth = 1400;
constexpr int kLeft = 150;   // room for lane labels
constexpr int kRight = 220;  // room for the legend
constexpr int kPanelTitle = 26;
constexpr int kLaneHeight = 56;
constexpr int kLaneGap = 6;
constexpr int kTimeAxis = 34;
constexpr int kPanelGap = 14;
constexpr int kPageTitle = 36;
// cairo draws no image taller than this; more modules go onto further pages.
constexpr int kMaxPageHeight = 32767;
// Nor do PDF readers show a page longer than 200 inches.
constexpr int kMaxPdfPageHeight = 14400;
constexpr int kMinValueTicks = 3;
constexpr std::size_t kMostPlotWorkers = 8;

// What a page shows: its times, and which channels share a lane.
struct PlotView {
  double t0 = 0.0, t1 = 1.0;
  PlotOverlay overlay = PlotOverlay::kNone;
};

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

// The columns each lane of a module shows: one each, or overlaid on one
// axis by their unit or all of them.
std::vector<std::vector<std::size_t>> LanesOf(const ModuleRecording& m, PlotOverlay overlay) {
  std::vector<std::vector<std::size_t>> lanes;
  std::vector<std::string> units;
  for (std::size_t c = 0; c < m.columns.size(); ++c) {
    std::size_t lane = lanes.size();
    if (overlay == PlotOverlay::kModule && !lanes.empty()) lane = 0;
    if (overlay == PlotOverlay::kUnit) {
      lane = static_cast<std::size_t>(std::find(units.begin(), units.end(), m.columns[c].unit) -
                                      units.begin());
      if (lane == units.size()) units.push_back(m.columns[c].unit);
    }
    if (lane == lanes.size()) lanes.emplace_back();
    lanes[lane].push_back(c);
  }
  return lanes;
}

// A lane overlaying channels is tall enough for a legend line each.
constexpr int kOverlayLegendLine = 14;
int LaneHeightOf(std::size_t columns) {
  return columns <= 1 ? kLaneHeight
                      : std::max(kLaneHeight, static_cast<int>(columns) * kOverlayLegendLine + 10);
}

int PanelHeight(const ModuleRecording& m, PlotOverlay overlay) {
  if (m.columns.empty()) return kPanelTitle + kLaneHeight + kLaneGap + kTimeAxis;
  int height = kPanelTitle + kTimeAxis;
  for (const std::vector<std::size_t>& lane : LanesOf(m, overlay)) {
    height += LaneHeightOf(lane.size()) + kLaneGap;
  }
  return height;
}

// A label as drawn on the page: where it starts, its size and its text.
struct PlacedLabel {
  double x = 0, y = 0, size = 0;
  bool bold = false;
  std::string text;
};

// The two faces of every label, made once per page: selecting a face by its
// name looks it up in cairo's shared tables again for each label, and a
// face set anew makes cairo find its scaled font again.
struct PlotFonts {
  cairo_font_face_t* regular = nullptr;
  cairo_font_face_t* bold = nullptr;
  // The SVG's labels, kept as text too: cairo writes its glyphs as shapes,
  // which no reader can search or copy.
  std::vector<PlacedLabel>* placed = nullptr;
  PlotFonts()
      : regular(cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                           CAIRO_FONT_WEIGHT_NORMAL)),
        bold(cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                        CAIRO_FONT_WEIGHT_BOLD)) {}
  ~PlotFonts() {
    cairo_font_face_destroy(regular);
    cairo_font_face_destroy(bold);
  }
  PlotFonts(const PlotFonts&) = delete;
  PlotFonts& operator=(const PlotFonts&) = delete;
};

void Text(cairo_t* cr, const PlotFonts& fonts, double x, double y, const std::string& s,
          double size, bool bold = false, bool rightAlign = false) {
  cairo_font_face_t* face = bold ? fonts.bold : fonts.regular;
  if (cairo_get_font_face(cr) != face) cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, size);
  if (rightAlign) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    x -= e.x_advance;
  }
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
  if (fonts.placed) {
    cairo_user_to_device(cr, &x, &y);
    fonts.placed->push_back({x, y, size, bold, s});
  }
}

bool IsDigital(const ModuleRecording& m) {
  return m.moduleClass == "VRNX_DI" || m.moduleClass == "VRNX_DO";
}

// One lane's envelope as a vertical span of pixels per column, from the
// stretch's smallest to its largest value and joined to the one before:
// fast signals show their full swing, digital lines hold their value until
// the next stretch. Each span goes to paint(x, top, bottom): into the
// image's pixels directly, since a cairo path of thousands of strokes per
// lane costs far more than the few pixels it sets, or as a rectangle of a
// vector page; its cost is the lane's width, however long the run.
template <typename XOf, typename YOf, typename Paint>
void TraceLane(const Envelope& env, bool digital, int laneTop, int laneHeight, XOf xOf, YOf yOf,
               Paint paint) {
  const int top = laneTop;
  const int bottom = laneTop + laneHeight - 1;
  auto row = [&](double v) {
    const double y = std::floor(yOf(v));
    return static_cast<int>(std::clamp(y, static_cast<double>(top), static_cast<double>(bottom)));
  };
  // Pixels x, rows a..b (either order), two pixels tall at least so that a
  // flat trace stays visible.
  auto span = [&](int x, int a, int b) {
    if (x < kLeft || x >= kWidth - kRight) return;
    if (a > b) std::swap(a, b);
    if (b == a) b = std::min(a + 1, bottom);
    paint(x, a, b);
  };
  bool started = false;
  int previousX = 0;
  int previousRow = 0;
  for (std::size_t i = 0; i < env.buckets.size(); ++i) {
    const Envelope::Bucket& b = env.buckets[i];
    if (!b.used) continue;
    const int x = static_cast<int>(
        std::floor(xOf(env.originS + (static_cast<double>(i) + 0.5) * env.bucketS)));
    const int first = row(b.first);
    int lo = std::min(first, std::min(row(b.min), row(b.max)));
    int hi = std::max(first, std::max(row(b.min), row(b.max)));
    if (started) {
      // The columns between two stretches: a held level for a digital
      // line, the step between the two values for an analog one.
      for (int gx = previousX + 1; gx < x; ++gx) {
        span(gx, previousRow, digital ? previousRow : first);
      }
      lo = std::min(lo, previousRow);
      hi = std::max(hi, previousRow);
    }
    span(x, lo, hi);
    if (env.samples == 1) {
      span(x + 1, first, first);
      span(x + 2, first, first);
    }
    started = true;
    previousX = x;
    previousRow = row(b.last);
  }
}

// The values a lane's channels span, padded: a digital line always shows 0
// to 5 V, a flat trace a band around its value.
std::pair<double, double> LaneRange(const ModuleRecording& m,
                                    const std::vector<std::size_t>& columns, bool digital) {
  double lo = 0, hi = 0;
  bool any = false;
  for (std::size_t c : columns) {
    for (const Envelope::Bucket& b : m.envelopes[c].buckets) {
      if (!b.used) continue;
      lo = any ? std::min<double>(lo, b.min) : b.min;
      hi = any ? std::max<double>(hi, b.max) : b.max;
      any = true;
    }
  }
  if (digital) {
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
  return {lo, hi};
}

// Where a panel's lanes lie and the values each spans, worked out once for
// the panel's three passes.
struct LaneGeometry {
  std::vector<std::size_t> columns;  // the channels it shows
  double y0 = 0, y1 = 0;             // top and bottom
  double lo = 0, hi = 0;             // the values at the bottom and the top
  double Y(double v) const { return y1 - (v - lo) / (hi - lo) * (y1 - y0); }
  int Height() const { return static_cast<int>(y1 - y0); }
};

struct PanelGeometry {
  double top = 0;  // the panel's title
  double t0 = 0, t1 = 0;
  std::vector<LaneGeometry> lanes;
  double axisY = 0;  // the time axis under the last lane
  TimeAxis axis;
  double X(double t) const {
    const double plotW = kWidth - kLeft - kRight;
    return kLeft + (t - t0) / (t1 - t0) * plotW;
  }
};

PanelGeometry GeometryOf(const ModuleRecording& m, double top, const PlotView& view) {
  PanelGeometry g;
  g.top = top;
  g.t0 = view.t0;
  g.t1 = view.t1;
  double laneTop = top + kPanelTitle;
  for (std::vector<std::size_t>& columns : LanesOf(m, view.overlay)) {
    LaneGeometry& lane = g.lanes.emplace_back();
    lane.y0 = laneTop;
    lane.y1 = lane.y0 + LaneHeightOf(columns.size());
    std::tie(lane.lo, lane.hi) = LaneRange(m, columns, IsDigital(m));
    lane.columns = std::move(columns);
    laneTop = lane.y1 + kLaneGap;
  }
  g.axisY = laneTop;
  g.axis = TimeAxisOf(view.t0, view.t1);
  return g;
}

// Every lane's trace of a panel, straight into the pixels (TraceLane). The
// traces stay inside their lanes' frames, where nothing is drawn after
// them, so they need cairo neither for themselves nor in order.
void TracePanel(cairo_surface_t* surface, const ModuleRecording& m, const PanelGeometry& g) {
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  if (!pixels) return;
  for (const LaneGeometry& lane : g.lanes) {
    for (std::size_t c : lane.columns) {
      const Rgb& colour = kColours[c % kColours.size()];
      auto channel = [](double v) { return static_cast<uint32_t>(std::lround(v * 255.0)); };
      const uint32_t rgb = channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
      TraceLane(
          m.envelopes[c], IsDigital(m), static_cast<int>(lane.y0), lane.Height(),
          [&](double t) { return g.X(t); }, [&](double v) { return lane.Y(v); },
          [&](int x, int a, int b) {
            for (int y = a; y <= b; ++y) {
              std::memcpy(
                  pixels + static_cast<std::size_t>(y) * stride + 4 * static_cast<std::size_t>(x),
                  &rgb, sizeof rgb);
            }
          });
    }
  }
}

// The same spans as rectangles of a vector page, one path per lane.
void TracePanelShapes(cairo_t* cr, const ModuleRecording& m, const PanelGeometry& g) {
  for (const LaneGeometry& lane : g.lanes) {
    for (std::size_t c : lane.columns) {
      const Rgb& colour = kColours[c % kColours.size()];
      TraceLane(
          m.envelopes[c], IsDigital(m), static_cast<int>(lane.y0), lane.Height(),
          [&](double t) { return g.X(t); }, [&](double v) { return lane.Y(v); },
          [&](int x, int a, int b) { cairo_rectangle(cr, x, a, 1, b - a + 1); });
      cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
      cairo_fill(cr);
    }
  }
}

// A panel is drawn in three passes: its frames, grids and axis ticks, then
// its labels, then its traces (TracePanel). Nothing of one pass overlaps
// another's but for a long channel name running into its lane, which lies
// over the lane's frame and grid and under its trace, as each pass keeps.
// Only the labels need cairo's glyph lock.
void DrawPanelShapes(cairo_t* cr, const PanelGeometry& g) {
  const double plotW = kWidth - kLeft - kRight;
  cairo_set_line_width(cr, 1.0);
  for (const LaneGeometry& lane : g.lanes) {
    const double height = lane.Height();
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_rectangle(cr, kLeft, lane.y0, plotW, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    for (double v : ValueTicks(lane.lo, lane.hi)) {
      const double y = std::round(lane.Y(v)) + 0.5;
      cairo_move_to(cr, kLeft, y);
      cairo_line_to(cr, kLeft + plotW, y);
      cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, kLeft + 0.5, lane.y0 + 0.5, plotW - 1, height - 1);
    cairo_stroke(cr);

    // Legend marks right of the lane, a line each when channels overlay.
    for (std::size_t j = 0; j < lane.columns.size(); ++j) {
      const Rgb& colour = kColours[lane.columns[j] % kColours.size()];
      cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
      cairo_rectangle(cr, kLeft + plotW + 16, lane.y0 + 8 + kOverlayLegendLine * double(j), 18, 4);
      cairo_fill(cr);
    }
  }

  // Time axis ticks under the last lane.
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  for (const TimeTick& tick : g.axis.ticks) {
    const double x = std::round(g.X(tick.t)) + 0.5;
    cairo_move_to(cr, x, g.axisY - 4);
    cairo_line_to(cr, x, g.axisY + 2);
    cairo_stroke(cr);
  }
}

void DrawPanelLabels(cairo_t* cr, const PlotFonts& fonts, const ModuleRecording& m,
                     const PanelGeometry& g) {
  const double plotW = kWidth - kLeft - kRight;

  const std::string title = m.label + "  (" + m.moduleClass + " on " + m.unit + ")";
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  Text(cr, fonts, 10, g.top + 18, title, 14, true);

  for (const LaneGeometry& lane : g.lanes) {
    const double y0 = lane.y0;
    const double height = lane.Height();

    const std::vector<double> ticks = ValueTicks(lane.lo, lane.hi);
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    for (double v : ticks) {
      const double y = std::round(lane.Y(v)) + 0.5;
      Text(cr, fonts, kLeft - 6, y + 4, FormatTickValue(std::fabs(v) < step * 1e-6 ? 0.0 : v), 10,
           false, true);
    }

    const double lx = kLeft + plotW + 16;
    if (lane.columns.size() == 1) {
      const std::size_t c = lane.columns[0];
      const Rgb& colour = kColours[c % kColours.size()];
      cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
      Text(cr, fonts, 10, y0 + height / 2.0 - 2, m.columns[c].name, 12, true);
      cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
      Text(cr, fonts, 10, y0 + height / 2.0 + 13, "[" + m.columns[c].unit + "]", 11);

      // Legend entry right of the lane, beside its mark.
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
      Text(cr, fonts, lx + 24, y0 + 14, m.columns[c].name + " [" + m.columns[c].unit + "]", 11);
      cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
      Text(cr, fonts, lx + 24, y0 + 28, m.columns[c].place, 10);
      Text(cr, fonts, lx + 24, y0 + 41, m.columns[c].setting, 10);
      continue;
    }
    // Channels overlaid: the lane is labelled by their units, the legend
    // names each beside its colour.
    std::string units;
    for (std::size_t c : lane.columns) {
      const std::string unit = m.columns[c].unit;
      if (units.find("[" + unit + "]") == std::string::npos) {
        units += (units.empty() ? "" : " ") + ("[" + unit + "]");
      }
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Text(cr, fonts, 10, y0 + height / 2.0 - 2, units, 12, true);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    Text(cr, fonts, 10, y0 + height / 2.0 + 13, std::to_string(lane.columns.size()) + " channels",
         11);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    for (std::size_t j = 0; j < lane.columns.size(); ++j) {
      const Column& column = m.columns[lane.columns[j]];
      Text(cr, fonts, lx + 24, y0 + 14 + kOverlayLegendLine * double(j),
           column.name + " [" + column.unit + "]", 11);
    }
  }

  // Time axis labels under the last lane.
  const double axisY = g.axisY;
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  for (const TimeTick& tick : g.axis.ticks) {
    const double x = std::round(g.X(tick.t)) + 0.5;
    const std::string& label = tick.label;
    cairo_text_extents_t e;
    cairo_set_font_size(cr, 10);
    cairo_text_extents(cr, label.c_str(), &e);
    Text(cr, fonts, x - e.x_advance / 2, axisY + 14, label, 10);
  }
  Text(cr, fonts, kLeft + plotW, axisY + 28, g.axis.title, 11, false, true);
}

}  // namespace

std::vector<double> ValueTicks(double lo, double hi) {
  double step = DecimalStep(hi - lo, kMinValueTicks + 1);
  auto count = [&](double st) { return std::floor(hi / st) - std::ceil(lo / st) + 1; };
  while (count(step) < kMinValueTicks) {
    // 5 -> 2 -> 1 -> 0.5 times the power of ten.
    const double p = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double f = std::round(step / p);
    step = f >= 5 ? 2 * p : f >= 2 ? p : 0.5 * p;
  }
  std::vector<double> ticks;
  for (double k = std::ceil(lo / step); k * step <= hi; k += 1) ticks.push_back(k * step);
  return ticks;
}

namespace {

// The page as a PNG, drawn and encoded band by band: the title, then each
// module's panel with the gap under it. A band is drawn into a buffer of its
// own, then its rows are filtered and deflated at once while they are still
// in the cache, side by side with the other bands; the page as a whole is
// never held. A band's first row is filtered None, its others Up (a row
// mostly repeats the one above, so it becomes runs of zeros), so that no
// band waits for the one above it. Each band's deflate output ends on a
// byte boundary (a sync flush), so that the outputs joined are one zlib
// stream; the checksum of the whole is combined from the bands'.
struct Band {
  int rows = 0;
  const ModuleRecording* module = nullptr;  // null: the page title
  std::string deflated;
  uLong adler = 1;
  uLong bytes = 0;  // filtered bytes in
  cairo_status_t drawn = CAIRO_STATUS_SUCCESS;
  bool ok = false;
};

// What one worker keeps from band to band: the pixels, the filtered row and
// the deflate state.
struct BandWorker {
  // Left uninitialised: each band paints all of its rows first, and
  // clearing the buffer of the tallest band would touch every page twice.
  std::unique_ptr<unsigned char[]> pixels;
  std::vector<unsigned char> row;
  std::vector<unsigned char> up;  // a row of pixels less the row above
  std::vector<unsigned char> out;
  z_stream z{};
  bool zReady = false;
  ~BandWorker() {
    if (zReady) deflateEnd(&z);
  }
};

// Draws band b into w.pixels (stride bytes a row); its cairo status.
cairo_status_t DrawBand(BandWorker& w, const Band& b, int stride, const std::string& title,
                        const PlotView& view, const PlotFonts& fonts, std::mutex& drawLock) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(w.pixels.get(), CAIRO_FORMAT_RGB24,
                                                                 kWidth, b.rows, stride);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const PanelGeometry geometry = b.module ? GeometryOf(*b.module, 0, view) : PanelGeometry{};
  {
    if (b.module) DrawPanelShapes(cr, geometry);
    // cairo's image surfaces composite every glyph under one lock of its
    // own, shared by all threads: workers drawing labels side by side queue
    // on it thousands of times a band. One band's labels are drawn at a
    // time, while the other workers draw, filter and deflate the rest.
    const std::lock_guard<std::mutex> drawing(drawLock);
    if (b.module) {
      DrawPanelLabels(cr, fonts, *b.module, geometry);
    } else {
      cairo_set_source_rgb(cr, 0, 0, 0);
      Text(cr, fonts, 10, 24, title, 16, true);
    }
  }
  if (b.module) {
    cairo_surface_flush(surface);
    TracePanel(surface, *b.module, geometry);
    cairo_surface_mark_dirty(surface);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  return status;
}

void DeflateBand(BandWorker& w, int stride, bool last, Band& b) {
  z_stream& z = w.z;
  if (!w.zReady) {
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    w.zReady = true;
  } else if (deflateReset(&z) != Z_OK) {
    return;
  }
  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(kWidth);
  const std::size_t pixelBytes = 4 * static_cast<std::size_t>(kWidth);
  // One byte more than a row: each pixel's three bytes are stored as four,
  // the fourth overwritten by the next pixel's.
  w.row.resize(rowBytes + 1);
  w.up.resize(pixelBytes);
  w.out.resize(deflateBound(&z, static_cast<uLong>(rowBytes)) + 64);
  unsigned char* row = w.row.data();
  bool ok = true;
  for (int y = 0; y < b.rows && ok; ++y) {
    // RGB24 holds a pixel as one native 32-bit word, 0x00RRGGBB; Up takes
    // each byte less the byte above it, which for the words' bytes is the
    // words' bytes less the bytes above them (a loop the compiler widens).
    const unsigned char* here = w.pixels.get() + static_cast<std::size_t>(y) * stride;
    const unsigned char* words = here;
    row[0] = 0;
    if (y > 0) {
      const unsigned char* above = here - stride;
      unsigned char* up = w.up.data();
      for (std::size_t i = 0; i < pixelBytes; ++i) {
        up[i] = static_cast<unsigned char>(here[i] - above[i]);
      }
      words = up;
      row[0] = 2;
    }
    for (int x = 0; x < kWidth; ++x) {
      uint32_t v;
      std::memcpy(&v, words + 4 * x, sizeof v);
      unsigned char* d = row + 1 + 3 * static_cast<std::size_t>(x);
      if constexpr (std::endian::native == std::endian::little) {
        // 0x00RRGGBB to the bytes RR GG BB 00.
        const uint32_t rgb = __builtin_bswap32(v) >> 8;
        std::memcpy(d, &rgb, sizeof rgb);
      } else {
        d[0] = static_cast<unsigned char>(v >> 16);
        d[1] = static_cast<unsigned char>(v >> 8);
        d[2] = static_cast<unsigned char>(v);
      }
    }
    b.adler = adler32(b.adler, row, static_cast<uInt>(rowBytes));
    b.bytes += static_cast<uLong>(rowBytes);
    z.next_in = row;
    z.avail_in = static_cast<uInt>(rowBytes);
    const int flush = y + 1 < b.rows ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    do {
      z.next_out = w.out.data();
      z.avail_out = static_cast<uInt>(w.out.size());
      if (deflate(&z, flush) == Z_STREAM_ERROR) ok = false;
      b.deflated.append(reinterpret_cast<const char*>(w.out.data()), w.out.size() - z.avail_out);
    } while (ok && z.avail_out == 0);
  }
  b.ok = ok;
}

void AppendBigEndian(std::string& to, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<char>(v >> shift));
}

bool WriteChunk(OutputFile& f, const char* type, std::string_view data) {
  std::string head;
  AppendBigEndian(head, static_cast<uint32_t>(data.size()));
  head.append(type, 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // (zlib starts afresh on a null pointer, which empty data may have.)
  if (!data.empty()) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  }
  std::string tail;
  AppendBigEndian(tail, static_cast<uint32_t>(crc));
  return WriteOutput(f, head) && WriteOutput(f, data) && WriteOutput(f, tail);
}

bool WritePng(std::span<const Band> bands, int height, OutputFile& f) {
  uLong adler = adler32(0, nullptr, 0);
  for (const Band& b : bands) {
    if (!b.ok) return false;
    adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.bytes));
  }
  std::string header;
  AppendBigEndian(header, static_cast<uint32_t>(kWidth));
  AppendBigEndian(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  bool ok = WriteOutput(f, "\x89PNG\r\n\x1a\n") && WriteChunk(f, "IHDR", header);
  // The zlib header of a fastest-level stream with a 32 KiB window, the
  // bands, and the checksum; one IDAT chunk each.
  ok = ok && WriteChunk(f, "IDAT", std::string_view("\x78\x01", 2));
  for (const Band& b : bands) ok = ok && WriteChunk(f, "IDAT", b.deflated);
  std::string check;
  AppendBigEndian(check, static_cast<uint32_t>(adler));
  ok = ok && WriteChunk(f, "IDAT", check) && WriteChunk(f, "IEND", {});
  return ok;
}

// One image of whole module panels; false on a failure (FirstWriteFailure).
bool WritePage(std::span<const ModuleRecording> modules, const std::string& title,
               const PlotView& view, const std::string& path) {
  std::vector<Band> bands;
  bands.push_back(
      {kPageTitle, nullptr, {}, adler32(0, nullptr, 0), 0, CAIRO_STATUS_SUCCESS, false});
  int height = kPageTitle;
  int tallest = kPageTitle;
  for (const ModuleRecording& m : modules) {
    const int rows = PanelHeight(m, view.overlay) + kPanelGap;
    bands.push_back({rows, &m, {}, adler32(0, nullptr, 0), 0, CAIRO_STATUS_SUCCESS, false});
    height += rows;
    tallest = std::max(tallest, rows);
  }
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, kWidth);
  // A few workers, each with its own buffers, take the bands in turn. Each
  // buffer holds a panel of several MB, faulted in page by page and larger
  // than a core's share of the cache: beyond kMostPlotWorkers, more workers
  // cost more CPU time in page faults and cache misses than they save in
  // wall time (sixteen units: 15 workers took a sixth more CPU time than 8,
  // in the same wall time).
  const std::size_t workers = std::min<std::size_t>(
      {bands.size(), std::max(1u, std::thread::hardware_concurrency()), kMostPlotWorkers});
  std::atomic<std::size_t> next{0};
  std::atomic<bool> noMemory{false};
  std::mutex drawLock;
  const PlotFonts fonts;
  RunInParallel(workers, [&](std::size_t) {
    BandWorker w;
    try {
      w.pixels.reset(
          new unsigned char[static_cast<std::size_t>(tallest) * static_cast<std::size_t>(stride)]);
    } catch (const std::bad_alloc&) {
      noMemory = true;
      return;
    }
    for (std::size_t k; (k = next.fetch_add(1)) < bands.size();) {
      Band& b = bands[k];
      b.drawn = DrawBand(w, b, stride, title, view, fonts, drawLock);
      if (b.drawn == CAIRO_STATUS_SUCCESS) DeflateBand(w, stride, k + 1 == bands.size(), b);
    }
  });
  cairo_status_t drawn = noMemory ? CAIRO_STATUS_NO_MEMORY : CAIRO_STATUS_SUCCESS;
  for (const Band& b : bands) {
    if (drawn == CAIRO_STATUS_SUCCESS) drawn = b.drawn;
  }
  if (drawn != CAIRO_STATUS_SUCCESS) {
    return NoteWriteFailure(path, std::string("cannot draw: ") + cairo_status_to_string(drawn));
  }
  OutputFile f;
  if (!OpenOutput(f, path)) return false;
  const bool written = WritePng(bands, height, f);
  const bool ok = CloseOutput(f) && written;
  if (!ok) NoteWriteFailure(path, "cannot write: the PNG encoder failed");
  return ok;
}

// A vector page: the panels drawn by the same passes as a PNG's bands, each
// moved to its place on the page, the traces as the spans' rectangles.
void DrawVectorPage(cairo_t* cr, const PlotFonts& fonts, std::span<const ModuleRecording> modules,
                    const std::string& title, const PlotView& view) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, fonts, 10, 24, title, 16, true);
  double top = kPageTitle;
  for (const ModuleRecording& m : modules) {
    cairo_save(cr);
    cairo_translate(cr, 0, top);
    const PanelGeometry g = GeometryOf(m, 0, view);
    DrawPanelShapes(cr, g);
    DrawPanelLabels(cr, fonts, m, g);
    TracePanelShapes(cr, m, g);
    cairo_restore(cr);
    top += PanelHeight(m, view.overlay) + kPanelGap;
  }
}

int PageHeight(std::span<const ModuleRecording> modules, PlotOverlay overlay) {
  int height = kPageTitle;
  for (const ModuleRecording& m : modules) height += PanelHeight(m, overlay) + kPanelGap;
  return height;
}

// Where cairo's vector surfaces put their bytes: into `kept`, and from
// there into the output file in chunks (cairo hands over a few bytes at a
// time), so a failed write is kept as any other; without a file, kept
// whole to be finished first.
struct VectorStream {
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  OutputFile* file = nullptr;
  std::string kept;
  bool Pass() {
    const bool ok = WriteOutput(*file, kept);
    kept.clear();
    return ok;
  }
};

cairo_status_t WriteVectorBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* stream = static_cast<VectorStream*>(closure);
  stream->kept.append(reinterpret_cast<const char*>(data), length);
  if (!stream->file || stream->kept.size() < VectorStream::kChunkBytes) return CAIRO_STATUS_SUCCESS;
  return stream->Pass() ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The status of a drawing on a vector surface, finished and destroyed.
cairo_status_t FinishVector(cairo_t* cr, cairo_surface_t* surface) {
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  return status;
}

bool VectorFailed(const std::string& path, cairo_status_t status) {
  // A write refused by the file has been kept already, with its reason.
  if (FirstWriteFailure()) return false;
  return NoteWriteFailure(path, std::string("cannot draw: ") + cairo_status_to_string(status));
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The labels as invisible text over their glyphs, as a PDF holds them: a
// reader finds and copies them, nothing shows twice.
std::string SvgTextLayer(const std::vector<PlacedLabel>& labels) {
  std::string layer = "<g fill-opacity=\"0\" font-family=\"sans-serif\">\n";
  char at[96];
  for (const PlacedLabel& l : labels) {
    std::snprintf(at, sizeof at, "<text x=\"%.2f\" y=\"%.2f\" font-size=\"%.0f\"%s>", l.x, l.y,
                  l.size, l.bold ? " font-weight=\"bold\"" : "");
    layer += at + XmlEscaped(l.text) + "</text>\n";
  }
  return layer + "</g>\n";
}

bool WriteSvgPage(std::span<const ModuleRecording> modules, const std::string& title,
                  const PlotView& view, const std::string& path) {
  VectorStream stream;
  std::string& svg = stream.kept;
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(WriteVectorBytes, &stream, kWidth,
                                                                 PageHeight(modules, view.overlay));
  // One unit a pixel of the PNG: the same page at the same size.
  cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
  cairo_t* cr = cairo_create(surface);
  std::vector<PlacedLabel> labels;
  {
    PlotFonts fonts;
    fonts.placed = &labels;
    DrawVectorPage(cr, fonts, modules, title, view);
  }
  const cairo_status_t status = FinishVector(cr, surface);
  if (status != CAIRO_STATUS_SUCCESS) return VectorFailed(path, status);
  const std::size_t end = svg.rfind("</svg>");
  if (end != std::string::npos) svg.insert(end, SvgTextLayer(labels));
  return WriteWholeFile(path, svg);
}

// Every page in one PDF, each page as tall as its panels.
bool WritePdf(std::span<const ModuleRecording> modules,
              const std::vector<std::pair<std::size_t, std::size_t>>& pages,
              const std::string& title, const PlotView& view, const std::string& path) {
  OutputFile f;
  if (!OpenOutput(f, path)) return false;
  VectorStream stream;
  stream.file = &f;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(WriteVectorBytes, &stream, kWidth, kPageTitle);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "vrnx-sim");
  cairo_t* cr = cairo_create(surface);
  {
    const PlotFonts fonts;
    for (std::size_t k = 0; k < pages.size(); ++k) {
      const auto [first, end] = pages[k];
      const std::span<const ModuleRecording> page = modules.subspan(first, end - first);
      cairo_pdf_surface_set_size(surface, kWidth, PageHeight(page, view.overlay));
      std::string pageTitle = title;
      if (pages.size() > 1) {
        pageTitle +=
            "  (page " + std::to_string(k + 1) + " of " + std::to_string(pages.size()) + ")";
      }
      DrawVectorPage(cr, fonts, page, pageTitle, view);
      cairo_show_page(cr);
    }
  }
  const cairo_status_t status = FinishVector(cr, surface);
  const bool passed = status != CAIRO_STATUS_SUCCESS || stream.Pass();
  const bool closed = CloseOutput(f) && passed;
  if (status != CAIRO_STATUS_SUCCESS) return VectorFailed(path, status);
  return closed;
}

}  // namespace

std::optional<PlotOverlay> PlotOverlayNamed(const std::string& name) {
  if (name == "unit") return PlotOverlay::kUnit;
  if (name == "module") return PlotOverlay::kModule;
  return std::nullopt;
}

std::optional<PlotFormat> PlotFormatNamed(const std::string& name) {
  if (name == "png") return PlotFormat::kPng;
  if (name == "svg") return PlotFormat::kSvg;
  if (name == "pdf") return PlotFormat::kPdf;
  return std::nullopt;
}

std::vector<std::string> WritePlot(const std::vector<ModuleRecording>& modules,
                                   const std::string& title, const std::string& folder,
                                   PlotFormat format) {
  return WritePlotFiles(modules, title, {folder, "plot", format, 0.0, LastSampleEndS(modules)});
}

double LastSampleEndS(const std::vector<ModuleRecording>& modules) {
  double t1 = 0;
  for (const ModuleRecording& m : modules) {
    for (const Envelope& env : m.envelopes) {
      for (std::size_t i = env.buckets.size(); i-- > 0;) {
        if (!env.buckets[i].used) continue;
        t1 = std::max(t1, env.originS + static_cast<double>(i + 1) * env.bucketS);
        break;
      }
    }
  }
  return t1 < 1e-9 ? 1.0 : t1;
}

std::vector<std::string> WritePlotFiles(const std::vector<ModuleRecording>& modules,
                                        const std::string& title, const PlotTarget& target) {
  const PlotFormat format = target.format;
  const std::string& folder = target.folder;
  const PlotView view{target.fromS, target.toS, target.overlay};
  const std::string stem = target.stem;

  // Whole panels per page, as many as stay within the height cairo draws
  // (a PDF reader shows).
  const int most = format == PlotFormat::kPdf ? kMaxPdfPageHeight : kMaxPageHeight;
  std::vector<std::pair<std::size_t, std::size_t>> pages;  // [first, end)
  int height = kPageTitle;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const int panel = PanelHeight(modules[i], view.overlay) + kPanelGap;
    if (pages.empty() || height + panel > most) {
      pages.push_back({i, i});
      height = kPageTitle;
    }
    pages.back().second = i + 1;
    height += panel;
  }
  if (pages.empty()) pages.push_back({0, 0});

  std::vector<std::string> written;
  if (format == PlotFormat::kPdf) {
    const std::string name = stem + ".pdf";
    const std::string path = (std::filesystem::path(folder) / name).string();
    if (WritePdf(modules, pages, title, view, path)) written.push_back(name);
  }
  const char* extension = format == PlotFormat::kSvg ? "svg" : "png";
  for (std::size_t k = 0; k < pages.size() && format != PlotFormat::kPdf; ++k) {
    char number[32];
    std::snprintf(number, sizeof number, "-%02zu", k + 1);
    const std::string name = stem + (pages.size() == 1 ? "" : number) + "." + extension;
    const std::string path = (std::filesystem::path(folder) / name).string();
    std::string pageTitle = title;
    if (pages.size() > 1) {
      pageTitle += "  (page " + std::to_string(k + 1) + " of " + std::to_string(pages.size()) + ")";
    }
    const auto [first, end] = pages[k];
    const std::span<const ModuleRecording> page = std::span(modules).subspan(first, end - first);
    const bool ok = format == PlotFormat::kSvg ? WriteSvgPage(page, pageTitle, view, path)
                                               : WritePage(page, pageTitle, view, path);
    if (!ok) break;
    written.push_back(name);
  }
  // The plot is drawn once per run: hand back the font caches cairo and
  // fontconfig keep for the life of the process, so nothing is left behind.
  cairo_debug_reset_static_data();
  FcFini();
  return written;
}

}  // namespace vrnxsim
