// The headless dialog drawn with cairo: the frame and caption, then each
// control in template order as its class and state would show it.
#include "dialog_picture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "output_file.h"
#include "platform/automation.h"

namespace vrnxsim {

namespace {

// Channels run from 0 to 1, as cairo takes them, not from 0 to 255.
struct Colour {
  double r, g, b;
};
constexpr Colour kFace{0.83, 0.82, 0.78};  // button face
constexpr Colour kShadow{0.50, 0.50, 0.50};
constexpr Colour kLight{1.0, 1.0, 1.0};
constexpr Colour kDark{0.25, 0.25, 0.25};
constexpr Colour kText{0.0, 0.0, 0.0};
constexpr Colour kGreyText{0.50, 0.50, 0.50};
constexpr Colour kWindow{1.0, 1.0, 1.0};
constexpr Colour kCaption{0.04, 0.14, 0.42};
constexpr Colour kHighlight{0.04, 0.14, 0.42};
constexpr double kFontSize = 10.0;  // near 8-point MS Sans Serif at 96 dpi

void Use(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// The right and bottom of a RECT lie outside it, so {0, 0, 10, 5} fills 10 by 5 pixels.
void Fill(cairo_t* cr, const RECT& r, Colour c) {
  Use(cr, c);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr);
}

void Line(cairo_t* cr, double x0, double y0, double x1, double y1, Colour c) {
  Use(cr, c);
  cairo_set_line_width(cr, 1.0);
  // The half pixel puts a line of width 1 on pixel centres: x = 10 becomes 10.5 and covers just
  // the column from 10 to 11. On whole coordinates it would smear over two columns in a paler
  // shade.
  cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
  cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
  cairo_stroke(cr);
}

// A 3D edge: raised (light top-left) or sunken (dark top-left).
void Edge(cairo_t* cr, const RECT& r, bool raised) {
  Colour topLeft = raised ? kLight : kShadow;
  Colour bottomRight = raised ? kDark : kLight;
  Line(cr, r.left, r.top, r.right - 1, r.top, topLeft);
  Line(cr, r.left, r.top, r.left, r.bottom - 1, topLeft);
  // Drawn after the light sides, so the bottom and right colour takes the corners they share. The
  // - 1 keeps these lines on the last row and column inside the rectangle.
  Line(cr, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, bottomRight);
  Line(cr, r.right - 1, r.top, r.right - 1, r.bottom - 1, bottomRight);
}

enum class Align { Left, Centre };

// Draws one line of text clipped to r. With the default top of -1 the text is centred vertically;
// a top of 0 or more places it that far down instead, as labels and group captions need.
void Text(cairo_t* cr, const RECT& r, const std::string& s, Colour c, Align align,
          bool bold = false, double top = -1) {
  std::string shown;
  for (char ch : s) {
    if (ch != '&') shown += ch;  // mnemonic marks are not drawn
  }
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);
  cairo_text_extents_t e;
  cairo_text_extents(cr, shown.c_str(), &e);
  double x = align == Align::Centre ? (r.left + r.right - e.x_advance) / 2.0 : r.left;
  // cairo places text by its baseline, not its top. For a rectangle from 0 to 21 the centred
  // baseline is 10.5 + 3.5 = 14; with top = 0 it is 10.
  double y = top >= 0 ? top + kFontSize : (r.top + r.bottom) / 2.0 + kFontSize * 0.35;
  // cairo_clip can only narrow the present clip, so without the save and restore each text would
  // cut down the area left for everything drawn after it. The new path before the rectangle keeps
  // leftover segments out of the clip, which reaches 2 pixels above and below r to spare tall
  // letters and descenders.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, r.left, r.top - 2, r.right - r.left, r.bottom - r.top + 4);
  cairo_clip(cr);
  Use(cr, c);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, shown.c_str());
  // cairo_show_text leaves a current point behind, and cairo_restore does not undo the path, so it
  // is dropped here.
  cairo_new_path(cr);
  cairo_restore(cr);
}

RECT Inset(RECT r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

void DrawButton(cairo_t* cr, HWND control, const RECT& r, bool enabled) {
  DWORD style = automation::Style(control);
  // The type is a number held in the low style bits, not a set of flags, so it is masked out and
  // compared whole.
  DWORD type = style & BS_TYPEMASK;
  std::string text = automation::Text(control);
  Colour ink = enabled ? kText : kGreyText;
  if (type == BS_GROUPBOX) {
    // The frame starts 6 pixels down so that its top line runs through the middle of the 13-pixel
    // caption strip. A sunken edge with a raised one just inside it makes the etched groove.
    RECT frame{r.left, r.top + 6, r.right, r.bottom};
    Edge(cr, frame, false);
    Edge(cr, Inset(frame, 1), true);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // Wipes out the piece of frame line behind the caption before the text goes on. For an advance
    // of 40 the patch spans left + 6 to left + 50, while the text starts at left + 8.
    Fill(cr, RECT{r.left + 6, r.top, r.left + 10 + static_cast<LONG>(e.x_advance), r.top + 13},
         kFace);
    Text(cr, RECT{r.left + 8, r.top, r.right, r.top + 13}, text, ink, Align::Left, false,
         r.top - 1);
    return;
  }
  bool check =
      type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
  bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  if (check || radio) {
    bool on = automation::CheckState(control) == BST_CHECKED;
    double cy = (r.top + r.bottom) / 2.0;
    if (check) {
      // A 13-pixel square centred on the control's height: for a control from 0 to 20, cy is 10
      // and the box runs from 4 to 17. The label at left + 17 leaves a gap of 4 pixels.
      RECT box{r.left, static_cast<LONG>(cy - 6), r.left + 13, static_cast<LONG>(cy + 7)};
      Fill(cr, box, kWindow);
      Edge(cr, box, false);
      if (on) {
        Use(cr, ink);
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, box.left + 3, cy);
        cairo_line_to(cr, box.left + 5.5, cy + 3);
        cairo_line_to(cr, box.left + 10, cy - 3);
        cairo_stroke(cr);
      }
    } else {
      Use(cr, kWindow);
      // cairo_arc joins the arc to any current point with a straight line, so the path is emptied
      // first. The fill then preserves the circle for the outline stroked after it.
      cairo_new_path(cr);
      cairo_arc(cr, r.left + 6.5, cy, 6, 0, 6.2832);
      cairo_fill_preserve(cr);
      Use(cr, kShadow);
      cairo_set_line_width(cr, 1.0);
      cairo_stroke(cr);
      if (on) {
        Use(cr, ink);
        cairo_new_path(cr);
        cairo_arc(cr, r.left + 6.5, cy, 2.5, 0, 6.2832);
        cairo_fill(cr);
      }
    }
    Text(cr, RECT{r.left + 17, r.top, r.right, r.bottom}, text, ink, Align::Left);
    return;
  }
  Fill(cr, r, kFace);
  // The default button gives its outermost pixel to a black outline, so its raised edge moves in
  // by one.
  if (type == BS_DEFPUSHBUTTON) {
    Use(cr, kText);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
    cairo_stroke(cr);
    Edge(cr, Inset(r, 1), true);
  } else {
    Edge(cr, r, true);
  }
  Text(cr, r, text, ink, Align::Centre);
}

void DrawEdit(cairo_t* cr, HWND control, const RECT& r, bool enabled) {
  bool readOnly = automation::Style(control) & ES_READONLY;
  // A read-only field gets the face colour like a disabled one, but its text turns grey only when
  // the control is disabled.
  Fill(cr, r, enabled && !readOnly ? kWindow : kFace);
  if (automation::Style(control) & WS_BORDER) {
    Edge(cr, r, false);
    Edge(cr, Inset(r, 1), false);
  }
  Text(cr, RECT{r.left + 3, r.top, r.right - 2, r.bottom}, automation::Text(control),
       enabled ? kText : kGreyText, Align::Left);
}

void DrawList(cairo_t* cr, HWND control, const RECT& r, bool enabled) {
  Fill(cr, r, kWindow);
  Edge(cr, r, false);
  Edge(cr, Inset(r, 1), false);
  auto entries = automation::Entries(control);
  int selected = automation::Selection(control);
  const int lineHeight = 13;
  for (size_t i = 0; i < entries.size(); ++i) {
    LONG top = r.top + 2 + static_cast<LONG>(i) * lineHeight;
    // Stops at the first entry that would not fit whole. In a list 60 pixels high, lines start at
    // 2, 15, 28 and 41; a fifth would end at 67, past the limit of 58. Drawing starts at entry 0
    // whatever the selection is.
    if (top + lineHeight > r.bottom - 2) break;
    RECT line{r.left + 2, top, r.right - 2, top + lineHeight};
    bool isSelected = static_cast<int>(i) == selected;
    if (isSelected) Fill(cr, line, kHighlight);
    Text(cr, RECT{line.left + 2, line.top, line.right, line.bottom}, entries[i],
         isSelected ? kLight
         : enabled  ? kText
                    : kGreyText,
         Align::Left);
  }
}

void DrawCombo(cairo_t* cr, HWND control, const RECT& r, bool enabled) {
  // The box shows its closed height; the template's height is the drop-down's.
  RECT box{r.left, r.top, r.right, r.top + 21};
  Fill(cr, box, enabled ? kWindow : kFace);
  Edge(cr, box, false);
  Edge(cr, Inset(box, 1), false);
  RECT arrow{box.right - 18, box.top + 2, box.right - 2, box.bottom - 2};
  Fill(cr, arrow, kFace);
  Edge(cr, arrow, true);
  Use(cr, enabled ? kText : kGreyText);
  double cx = (arrow.left + arrow.right) / 2.0, cy = (arrow.top + arrow.bottom) / 2.0;
  cairo_move_to(cr, cx - 4, cy - 2);
  cairo_line_to(cr, cx + 4, cy - 2);
  cairo_line_to(cr, cx, cy + 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The text rectangle ends before the arrow button, so a long choice is clipped there instead of
  // running over it.
  Text(cr, RECT{box.left + 3, box.top, arrow.left - 1, box.bottom}, automation::Text(control),
       enabled ? kText : kGreyText, Align::Left);
}

// The channel bar's own controls show the state word their bitmaps stand for.
void DrawBarControl(cairo_t* cr, HWND control, const RECT& r) {
  WORD state = automation::WindowWord(control, 0);
  // Width alone tells the two kinds apart: wider than 22 pixels is an arrow, anything else a lamp.
  bool arrow = r.right - r.left > 22;
  Fill(cr, r, kFace);
  Edge(cr, r, true);
  if (arrow) {
    // 0-2 fewer (disabled, enabled, pressed), 3-5 more.
    bool more = state >= 3;
    // The state modulo 3 is the same for both directions: state 3 gives 0, a disabled "more"
    // arrow, and state 4 gives 1, an enabled one. The sign of dx then turns the triangle, with its
    // tip to the right for "more".
    bool enabled = state % 3 != 0;
    Use(cr, enabled ? kText : kShadow);
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    double dx = more ? 5 : -5;
    cairo_move_to(cr, cx - dx, cy - 8);
    cairo_line_to(cr, cx + dx, cy);
    cairo_line_to(cr, cx - dx, cy + 8);
    cairo_close_path(cr);
    cairo_fill(cr);
    return;
  }
  // 0 initial, 1 shown, 2 of the module, 3 not of the module.
  const Colour lamp[] = {kShadow, {0.0, 0.9, 0.0}, {0.0, 0.45, 0.0}, kShadow};
  RECT light{r.left + 5, r.top + 7, r.right - 5, r.bottom - 7};
  // The clamp keeps the index inside the four lamps: a state of 7 takes the last one.
  Fill(cr, light, lamp[std::min<WORD>(state, 3)]);
  Edge(cr, light, false);
}

// Picks the drawing by window class, compared in lower case. Any class not named here is drawn as
// a channel bar control, so a new kind of control needs its own branch before the last else.
void DrawControl(cairo_t* cr, HWND control, const RECT& r) {
  if (!automation::IsVisible(control)) return;
  cairo_new_path(cr);  // no line from where the last text ended
  bool enabled = automation::IsEnabled(control);
  std::string kind = automation::ClassName(control);
  std::transform(kind.begin(), kind.end(), kind.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (kind == "button") {
    DrawButton(cr, control, r, enabled);
  } else if (kind == "edit") {
    DrawEdit(cr, control, r, enabled);
  } else if (kind == "listbox") {
    DrawList(cr, control, r, enabled);
  } else if (kind == "combobox") {
    DrawCombo(cr, control, r, enabled);
  } else if (kind == "static") {
    Text(cr, r, automation::Text(control), enabled ? kText : kGreyText, Align::Left, false, r.top);
  } else {
    DrawBarControl(cr, control, r);
  }
}

}  // namespace

// Draws in window coordinates for the frame and caption, then in client coordinates for the
// controls, and writes the PNG at the end. A window without width or height returns false before
// anything is created.
bool DrawDialogPicture(HWND dialog, const std::string& file) {
  RECT frame = automation::WindowRect(dialog);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  if (width <= 0 || height <= 0) return false;
  POINT client{0, 0};
  ClientToScreen(dialog, &client);
  // The distance from the window's corner to its client area. With the window at (100, 100) and
  // the client origin at (103, 122) it is 3 and 22, so the caption bar fills rows 3 to 20.
  int offsetX = client.x - frame.left;
  int offsetY = client.y - frame.top;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  RECT whole{0, 0, width, height};
  Fill(cr, whole, kFace);
  Edge(cr, whole, true);
  Edge(cr, Inset(whole, 1), true);
  RECT caption{3, 3, width - 3, offsetY - 1};
  Fill(cr, caption, kCaption);
  Text(cr, RECT{caption.left + 4, caption.top, caption.right, caption.bottom},
       automation::Text(dialog), kLight, Align::Left, true);

  // Moves the origin to the client area, which the controls' rectangles are relative to. The frame
  // and caption must be drawn before this.
  cairo_translate(cr, offsetX, offsetY);
  // Group boxes first, as the system's own painting leaves them behind.
  std::vector<HWND> controls;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    controls.push_back(c);
  // The partition is stable, so within the group boxes and within the rest the controls keep the
  // order GetWindow gave.
  std::stable_partition(controls.begin(), controls.end(), [](HWND c) {
    return automation::ClassName(c) == "Button" &&
           (automation::Style(c) & BS_TYPEMASK) == BS_GROUPBOX;
  });
  for (HWND c : controls) DrawControl(cr, c, automation::RectInParent(c));

  cairo_destroy(cr);
  // Through the output layer, so a failed write is kept with its reason,
  // and under another name first, so an earlier picture is lost only to a
  // whole new one.
  std::string place;
  bool written = PlaceOfReplacedFile(file, place);
  // The process id keeps two runs writing the same picture from sharing a temporary file. It is
  // built on `place`, so the rename stays within one folder.
  const std::string temporary = place + ".tmp-" + std::to_string(getpid());
  ShowPathAs(temporary, file);
  ShowPathAs(place, file);
  OutputFile out;
  written = written && OpenOutput(out, temporary);
  if (written) {
    written = cairo_surface_write_to_png_stream(
                  surface,
                  [](void* f, const unsigned char* data, unsigned int length) {
                    // cairo hands over the PNG in pieces, with `out` as the closure. A piece that
                    // fails returns an error status, which makes the whole call return something
                    // other than success.
                    const std::string_view bytes(reinterpret_cast<const char*>(data), length);
                    return WriteOutput(*static_cast<OutputFile*>(f), bytes)
                               ? CAIRO_STATUS_SUCCESS
                               : CAIRO_STATUS_WRITE_ERROR;
                  },
                  &out) == CAIRO_STATUS_SUCCESS;
    // CloseOutput comes first in the chain so the file is closed even after a failed write; with
    // `written` in front, && would skip it. The rename happens only when both the writing and the
    // closing succeeded.
    written = CloseOutput(out) && written && RenameOutput(temporary, place);
  }
  if (!written) {
    std::remove(temporary.c_str());
    NoteWriteFailure(file, "the picture could not be drawn");
  }
  cairo_surface_destroy(surface);
  // Frees the font data cairo and fontconfig hold for the whole process. The order matters:
  // cairo's reset needs its contexts and surfaces gone, and FcFini comes after cairo has let go of
  // its fonts.
  cairo_debug_reset_static_data();
  FcFini();
  return written;
}

}  // namespace vrnxsim
