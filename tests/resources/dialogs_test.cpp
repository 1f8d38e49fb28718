// The eight dialog templates as the dialogs' code and the user meet them:
// captions, sizes, fonts and every control's id, class, text, position and
// the styles the templates call for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "res_reader.h"
#include "resource_files.h"

namespace {

// Window and control styles, with their Win32 values.
constexpr uint32_t WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000,
                   WS_DISABLED = 0x08000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                   WS_VSCROLL = 0x00200000, WS_SYSMENU = 0x00080000, WS_GROUP = 0x00020000,
                   WS_TABSTOP = 0x00010000;
// The low style bits have a meaning only together with the window's class: 0x80 is DS_MODALFRAME
// for a dialog but ES_AUTOHSCROLL for an edit field. Use each prefix only with its own kind of
// window.
constexpr uint32_t DS_3DLOOK = 0x4, DS_SETFONT = 0x40, DS_MODALFRAME = 0x80,
                   DS_SETFOREGROUND = 0x200, DS_CENTER = 0x800, DS_CENTERMOUSE = 0x1000;
constexpr uint32_t ES_AUTOHSCROLL = 0x80, ES_NOHIDESEL = 0x100, ES_READONLY = 0x800;
constexpr uint32_t LBS_NOTIFY = 0x1, LBS_NOINTEGRALHEIGHT = 0x100, LBS_NOSEL = 0x4000;

// The kind of a control: a style value under a mask (button types, static
// types and combo box types are enumerations in the low bits).
struct Kind {
  // The bits that hold the type; all others are ignored in the comparison.
  uint32_t mask;
  // Must lie within the mask, or no style could ever match.
  uint32_t value;
};
// Testing single bits would mix these up, since 0x9 contains the bit of 0x1. A visible radio
// button with a tab stop has the style 0x50010009; under the mask 0xF that leaves 0x9, which is
// kAutoRadio and nothing else.
constexpr Kind kPushButton{0xF, 0x0}, kDefaultButton{0xF, 0x1}, kAutoCheckBox{0xF, 0x3},
    kGroupBox{0xF, 0x7}, kAutoRadio{0xF, 0x9};
// Static controls keep their type in five bits, so the mask is wider than for buttons.
constexpr Kind kLeftText{0x1F, 0x00}, kCentredText{0x1F, 0x01}, kEtchedFrame{0x1F, 0x12};
// 0x3 includes the bit of 0x2, so only the masked comparison tells a plain drop-down from a
// drop-down list.
constexpr Kind kDropDown{0x3, 0x2}, kDropDownList{0x3, 0x3};
// Any style under a zero mask gives 0, so this kind fits every control. It is for classes whose
// type is not checked.
constexpr Kind kAny{0, 0};

// Many controls of one dialog share this id, so it cannot identify one; Matches then goes by
// class, text and position.
constexpr int kUnaddressed = 65535;  // id -1 as a template stores it
// Valid for cx and cy only. ExpectControl skips a size with this value, but it compares positions
// in every case.
constexpr int kFree = -1;            // a size the layout leaves open (labels)

// What one control must look like. The tables fill it by position, so the order of the fields must
// not change. The last two are easy to confuse: a value after the comma that follows the required
// styles lands in forbidden and demands that those bits are clear.
struct Expected {
  int id;
  std::string className;
  std::string text;
  int x, y, cx, cy;
  Kind kind;
  uint32_t required;       // style bits that must be set
  uint32_t forbidden = 0;  // style bits that must be clear
};

// Without explicit sizes only the text, position and style of the label are checked.
Expected Label(std::string text, int x, int y, int cx = kFree, int cy = kFree,
               uint32_t required = 0) {
  return {kUnaddressed, "STATIC", std::move(text), x, y, cx, cy, kLeftText, required};
}
Expected GroupBox(std::string text, int x, int y, int cx, int cy, uint32_t required = 0) {
  return {kUnaddressed, "BUTTON", std::move(text), x, y, cx, cy, kGroupBox, required};
}
// Every push button made here must be a tab stop; required adds further bits to that, such as
// WS_GROUP.
Expected Button(int id, std::string text, int x, int y, int cx, int cy, uint32_t required = 0) {
  return {id, "BUTTON", std::move(text), x, y, cx, cy, kPushButton, WS_TABSTOP | required};
}
// Has no size parameters: default buttons are expected at 50 x 14 in all the dialogs.
Expected DefaultButton(int id, std::string text, int x, int y, uint32_t required = 0) {
  return {id, "BUTTON", std::move(text), x, y, 50, 14, kDefaultButton, WS_TABSTOP | required};
}
Expected EtchedFrame(int x, int y, int cx, int cy) {
  return {kUnaddressed, "STATIC", "", x, y, cx, cy, kEtchedFrame, 0};
}
// The height is fixed at 12 and the text is empty. No tab stop is demanded, so a template may have
// one or not without failing.
Expected NameField(int id, int x, int y, int cx) {
  return {id, "EDIT", "", x, y, cx, 12, kAny, WS_BORDER | ES_AUTOHSCROLL};
}
// For a combo box cy includes the opened list, which is why the heights in the tables are far
// larger than the visible field.
Expected DropDownList(int id, int x, int y, int cx, int cy) {
  return {id, "COMBOBOX", "", x, y, cx, cy, kDropDownList, WS_VSCROLL};
}
// WS_GROUP, where a caller passes it, marks the first button of a group; the arrow keys move
// within the group that starts there.
Expected Radio(int id, std::string text, int x, int y, int cx, int cy, uint32_t required = 0) {
  return {id, "BUTTON", std::move(text), x, y, cx, cy, kAutoRadio, required};
}

// The frame every module dialog shares; serialY is where its "Vornex Serial
// Number" box stands.
std::vector<Expected> ModuleDialogFrame(int serialY) {
  // The order in this list is free, because the module dialogs are compared by matching and not by
  // index. The serial number text sits 9 units below the top of its box: a serialY of 146 puts it
  // at 155.
  std::vector<Expected> frame = {
      EtchedFrame(5, 10, 130, 20),
      EtchedFrame(145, 10, 170, 20),
      EtchedFrame(5, 35, 310, 35),
      EtchedFrame(5, 75, 130, 20),
      EtchedFrame(145, 75, 110, 20),
      NameField(23018, 65, 14, 65),
      Label("Module Name:", 10, 16),
      NameField(23019, 210, 14, 100),
      Label("Description:", 150, 16),
      NameField(23021, 65, 79, 65),
      Label("Channel Name:", 10, 81),
      {23020, "EDIT", "", 230, 79, 20, 12, kAny, WS_BORDER | WS_DISABLED},
      Label("Selected Channel:", 150, 81),
      {23000, "ZOD:CONTROLLESSMORE", "", 11, 48, 12, 16, kAny, 0},
      {23001, "ZOD:CONTROLLESSMORE", "", 295, 48, 12, 16, kAny, 0},
      DefaultButton(1, "Ok", 265, 80),
      Button(2, "Cancel", 265, 100, 50, 14),
      Button(9, "Help", 265, 120, 50, 14),
      GroupBox("Vornex Serial Number", 5, serialY, 250, 23),
      {1000, "STATIC", "First Available", 12, serialY + 9, 236, 8, kLeftText, 0},
  };
  // Sixteen channel buttons, 16 units apart, each with its number above it. The last one, i = 15,
  // has id 23017 and x = 34 + 240 = 274, with its number at 272. The ids end just below 23018, the
  // module name field, so a seventeenth button would collide with it. Together with the 20
  // controls above, the frame has 52.
  for (int i = 0; i < 16; ++i) {
    frame.push_back({23002 + i, "ZOD:CONTROLKANAL", "", 34 + 16 * i, 49, 11, 15, kAny, 0});
    frame.push_back(
        {kUnaddressed, "STATIC", std::to_string(i), 32 + 16 * i, 39, 15, 8, kCentredText, 0});
  }
  return frame;
}

// Takes base by value and appends to that copy. The analog input dialog, for example, gets the 52
// controls of the frame and 9 of its own, and the count check in the test expects exactly 61.
std::vector<Expected> With(std::vector<Expected> base, const std::vector<Expected>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// One template as a whole. Style lists bits that must be set; further bits in the template are
// accepted, except WS_VISIBLE, which must agree in both directions.
struct ExpectedDialog {
  std::string name;
  std::string caption;
  int cx, cy;
  uint32_t style;
  bool inTemplateOrder;  // the layout gives the controls in template order
  std::vector<Expected> controls;
};

// Found by GoogleTest through the argument's type, so that a failing case is shown by its name and
// not as a dump of the structure.
void PrintTo(const ExpectedDialog& dialog, std::ostream* out) { *out << dialog.name; }

// WS_VISIBLE is left out here, and that is a demand too: the caption and style test then requires
// a template that does not show itself.
constexpr uint32_t kModuleDialogStyle =
    DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr uint32_t kDeviceDialogStyle = kModuleDialogStyle;
// Shared by all the device lists. Each table entry adds LBS_NOSEL for a list that is only looked
// at, or LBS_NOTIFY and WS_TABSTOP for one the user selects from.
constexpr uint32_t kDeviceList = WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT;
// For the read-only name fields. Their entries also put WS_TABSTOP into the forbidden field, so
// the tab key must pass over them.
constexpr uint32_t kNameDisplay = WS_BORDER | ES_READONLY | ES_AUTOHSCROLL | ES_NOHIDESEL;

// Builds the full table, one entry per template. For the entries marked as being in template
// order, the position in the list is part of the check: moving a control in the resource script
// means moving it here as well. Ids need to be unique only within a dialog, so 27017 can appear in
// both digital dialogs and the buttons 1, 2 and 9 in all of them.
std::vector<ExpectedDialog> ExpectedDialogs() {
  return {
      {"VRNX_AI_DIALOG", "Vornex Analog Input Settings", 324, 175, kModuleDialogStyle, false,
       With(ModuleDialogFrame(146),
            {
                GroupBox("Analog Input Settings", 5, 100, 250, 42),
                Radio(27003, "Single Ended", 14, 112, 57, 8, WS_GROUP),
                Radio(27004, "Differential", 14, 125, 57, 10),
                DropDownList(27007, 76, 122, 35, 70),
                Label("Channel", 77, 112),
                DropDownList(27008, 116, 122, 69, 71),
                Label("Range", 117, 112),
                DropDownList(27009, 189, 122, 58, 71),
                Label("Sample Duration", 190, 112),
            })},
      {"VRNX_FI_DIALOG", "Vornex Frequency / Pulse Settings", 324, 174, kModuleDialogStyle, false,
       With(ModuleDialogFrame(146),
            {
                GroupBox("Frequency / Pulse Input Settings", 5, 100, 250, 42),
                DropDownList(27014, 11, 123, 35, 48),
                Label("Channel", 13, 112),
                DropDownList(27012, 58, 123, 61, 48),
                Label("Type", 59, 112),
                Radio(27010, "Rising Edge", 130, 114, 54, 8, WS_GROUP),
                Radio(27011, "Falling Edge", 130, 127, 54, 8),
                DropDownList(27013, 190, 123, 58, 48),
                Label("Debounce", 194, 112),
            })},
      {"VRNX_DI_DIALOG", "Vornex Digital Input Settings", 324, 173, kModuleDialogStyle, false,
       With(ModuleDialogFrame(144),
            {
                GroupBox("Digital Input Settings", 5, 100, 250, 40),
                DropDownList(27017, 13, 120, 35, 48),
                Label("Channel", 14, 110),
            })},
      {"VRNX_DO_DIALOG", "Vornex Digital Output Settings", 324, 173, kModuleDialogStyle, false,
       With(ModuleDialogFrame(144),
            {
                GroupBox("Digital Output Settings", 5, 100, 250, 40),
                DropDownList(27017, 13, 120, 35, 48),
                Label("Channel", 14, 110),
                GroupBox("Initial State", 167, 108, 82, 27),
                Radio(27015, "Low", 173, 120, 31, 10),
                Radio(27016, "High", 213, 120, 31, 10),
            })},
      {"VRNX_ACQ_CON_DIALOG",
       "Vornex Acquisition Settings",
       218,
       158,
       WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK |
           DS_CENTER | DS_CENTERMOUSE | DS_SETFOREGROUND,
       true,
       {
           {27104, "EDIT", "", 12, 17, 56, 12, kAny, WS_BORDER | WS_TABSTOP},
           {27102, "COMBOBOX", "", 70, 17, 39, 56, kDropDown, WS_VSCROLL | WS_TABSTOP},
           Button(27103, "Verify", 113, 17, 35, 12),
           {27105, "BUTTON", "Use Global Block Size", 62, 51, 87, 9, kAutoCheckBox, WS_TABSTOP},
           {27108, "BUTTON", "Continuous Calibration", 12, 81, 119, 9, kAutoCheckBox, WS_TABSTOP},
           {27109, "BUTTON", "Overrange Protection", 12, 94, 121, 9, kAutoCheckBox, WS_TABSTOP},
           DefaultButton(1, "OK", 161, 9),
           Button(2, "Cancel", 161, 26, 50, 14),
           Button(9, "Help", 161, 44, 50, 14),
           GroupBox("Acquisition Rate", 6, 6, 148, 29),
           GroupBox("Block Size", 6, 39, 148, 29),
           GroupBox("Accuracy", 6, 71, 148, 38, WS_GROUP),
           {27101, "EDIT", "", 11, 50, 44, 12, kAny, WS_BORDER | WS_TABSTOP},
           GroupBox("System Status", 6, 113, 148, 38, WS_GROUP),
           Label("Calibration Time:", 12, 124, 64, 8, WS_GROUP),
           Label("Acquisition Status:", 12, 137, 61, 8, WS_GROUP),
           {1022, "STATIC", "1000 mSec", 76, 124, 72, 8, kLeftText, WS_GROUP},
           Label("", 127, 124, 8, 8, WS_GROUP),
           {1023, "STATIC", "IDLE", 76, 138, 72, 8, kLeftText, WS_GROUP},
       }},
      {"VRNX_HW_DISPLAY_DIALOG",
       "Vornex Device List",
       243,
       135,
       kDeviceDialogStyle,
       true,
       {
           {27212, "LISTBOX", "", 12, 17, 72, 88, kAny, kDeviceList | LBS_NOSEL},
           {27213, "LISTBOX", "", 104, 17, 72, 106, kAny, kDeviceList | LBS_NOSEL},
           Button(27208, "Update Device List", 11, 110, 73, 14),
           DefaultButton(1, "OK", 188, 74, WS_GROUP),
           Button(2, "Cancel", 188, 92, 50, 14, WS_GROUP),
           GroupBox("Attached Devices", 5, 5, 85, 124),
           GroupBox("Devices In Use", 97, 5, 85, 124),
           Button(9, "Help", 188, 110, 50, 14, WS_GROUP),
       }},
      {"VRNX_HW_SELECT_DIALOG",
       "Select Vornex Device",
       272,
       135,
       kDeviceDialogStyle,
       true,
       {
           {27212, "LISTBOX", "", 12, 17, 72, 88, kAny, kDeviceList | LBS_NOTIFY | WS_TABSTOP},
           {27213, "LISTBOX", "", 104, 17, 72, 106, kAny, kDeviceList | LBS_NOTIFY | WS_TABSTOP},
           Button(27208, "Update Device List", 11, 110, 73, 14),
           Button(27209, "Create New Device", 191, 34, 73, 14),
           DefaultButton(1, "OK", 203, 74, WS_GROUP),
           Button(2, "Cancel", 203, 92, 50, 14, WS_GROUP),
           GroupBox("Attached Devices", 5, 5, 85, 124),
           {27214, "EDIT", "", 191, 15, 72, 13, kAny, kNameDisplay, WS_TABSTOP},
           Label("Selected Device", 191, 6, 54, 8, WS_GROUP),
           GroupBox("Devices In Use", 97, 5, 85, 124),
           Button(9, "Help", 203, 110, 50, 14),
       }},
      {"VRNX_HW_SELECT_NEW_DIALOG",
       "Select Another Vornex Device",
       272,
       135,
       kDeviceDialogStyle,
       true,
       {
           {27212, "LISTBOX", "", 12, 17, 72, 88, kAny, kDeviceList | LBS_NOSEL},
           {27215, "LISTBOX", "", 104, 17, 72, 106, kAny, kDeviceList | LBS_NOTIFY | WS_TABSTOP},
           Button(27208, "Update Device List", 11, 110, 73, 14),
           DefaultButton(1, "OK", 203, 74, WS_GROUP),
           Button(2, "Cancel", 203, 92, 50, 14, WS_GROUP),
           GroupBox("Attached Devices", 5, 5, 85, 124),
           {27214, "EDIT", "", 191, 15, 72, 13, kAny, kNameDisplay, WS_TABSTOP},
           Label("Selected Device", 191, 6, 54, 8, WS_GROUP),
           GroupBox("Available Devices", 97, 5, 85, 124),
           Button(9, "Help", 203, 110, 50, 14),
           {27216, "EDIT", "", 192, 41, 72, 13, kAny, kNameDisplay, WS_TABSTOP},
           Label("Requested Device", 192, 32, 60, 8, WS_GROUP),
       }},
  };
}

// Text for failure messages. It includes class, text and position because the id alone says
// nothing for the unaddressed controls.
std::string Describe(const Expected& e) {
  return "control " + std::to_string(e.id) + " " + e.className + " \"" + e.text + "\" at " +
         std::to_string(e.x) + "," + std::to_string(e.y);
}

// The template control that stands for e: by id, or for the unaddressed
// ones by class, text and place.
bool Matches(const res::DialogControl& c, const Expected& e) {
  if (c.id != e.id) return false;
  // An id of its own is enough. The other fields are left to ExpectControl, so a moved or renamed
  // control is reported with the exact difference and not as missing.
  if (e.id != kUnaddressed) return true;
  // Here the position is part of the identity, so a moved label is reported as missing. The size
  // is not compared and shows up later in ExpectControl.
  return c.className == e.className && c.text == e.text && c.x == e.x && c.y == e.y;
}

// Compares one control with its expectation. It uses only EXPECT checks, so one run shows all the
// differences of a control and goes on to the next.
void ExpectControl(const res::DialogControl& c, const Expected& e) {
  // Adds the expected control to each failure below, which would otherwise show bare numbers.
  SCOPED_TRACE(Describe(e));
  EXPECT_EQ(c.id, e.id);
  EXPECT_EQ(c.className, e.className);
  EXPECT_EQ(c.text, e.text);
  EXPECT_EQ(c.x, e.x);
  EXPECT_EQ(c.y, e.y);
  if (e.cx != kFree) {
    EXPECT_EQ(c.cx, e.cx);
  }
  if (e.cy != kFree) {
    EXPECT_EQ(c.cy, e.cy);
  }
  EXPECT_EQ(c.style & e.kind.mask, e.kind.value) << std::hex << "style 0x" << c.style;
  // Only the listed bits are demanded; others may be set without failing unless they are in
  // forbidden.
  EXPECT_EQ(c.style & e.required, e.required) << std::hex << "style 0x" << c.style;
  EXPECT_EQ(c.style & e.forbidden, 0u) << std::hex << "style 0x" << c.style;
  // Applies to every control, so the tables do not repeat these two bits.
  EXPECT_EQ(c.style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
}

class DialogTemplate : public testing::TestWithParam<ExpectedDialog> {};

TEST_P(DialogTemplate, HasCaptionSizeFontAndStyle) {
  const ExpectedDialog& expected = GetParam();
  const res::Resource* resource = res::Find(ExtensionResources(), res::kDialogType, expected.name);
  // Stops the test here, because the next line reads through the pointer.
  ASSERT_NE(resource, nullptr) << expected.name << " is missing";
  res::Dialog dialog = res::ParseDialog(resource->data);
  EXPECT_EQ(dialog.caption, expected.caption);
  EXPECT_EQ(dialog.cx, expected.cx);
  EXPECT_EQ(dialog.cy, expected.cy);
  EXPECT_EQ(dialog.pointSize, 8);
  EXPECT_EQ(dialog.fontName, "MS Sans Serif");
  EXPECT_EQ(dialog.style & expected.style, expected.style) << std::hex << dialog.style;
  // The line before would accept a template that is visible against expectation. This one compares
  // the bit itself: set for the acquisition dialog, clear for the others.
  EXPECT_EQ(dialog.style & WS_VISIBLE, expected.style & WS_VISIBLE) << std::hex << dialog.style;
}

TEST_P(DialogTemplate, HoldsExactlyTheControlsOfItsLayout) {
  const ExpectedDialog& expected = GetParam();
  const res::Resource* resource = res::Find(ExtensionResources(), res::kDialogType, expected.name);
  ASSERT_NE(resource, nullptr) << expected.name << " is missing";
  std::vector<res::DialogControl> controls = res::ParseDialog(resource->data).controls;
  // Equal counts are what turns the search below into an exact check: if each expected control
  // finds a different partner, no template control can be left over. The indexing in the ordered
  // branch relies on it as well.
  ASSERT_EQ(controls.size(), expected.controls.size());
  // Ordered layouts are compared index by index, which also fixes the tab order, since that
  // follows the order in the template.
  if (expected.inTemplateOrder) {
    for (size_t i = 0; i < controls.size(); ++i) ExpectControl(controls[i], expected.controls[i]);
    return;
  }
  // Marks the controls already matched, so that one template control cannot stand for two equal
  // expectations.
  std::vector<bool> taken(controls.size(), false);
  for (const Expected& e : expected.controls) {
    // The size serves as the mark for "not found", as it is never a valid index.
    size_t found = controls.size();
    for (size_t i = 0; i < controls.size(); ++i) {
      if (!taken[i] && Matches(controls[i], e)) {
        found = i;
        break;
      }
    }
    if (found == controls.size()) {
      // Reports and goes on, so a single run lists every missing control.
      ADD_FAILURE() << "no " << Describe(e);
      continue;
    }
    taken[found] = true;
    ExpectControl(controls[found], e);
  }
}

INSTANTIATE_TEST_SUITE_P(AllTemplates, DialogTemplate, testing::ValuesIn(ExpectedDialogs()),
                         [](const testing::TestParamInfo<ExpectedDialog>& info) {
                           // The template name becomes part of the test name, so it must be unique
                           // in the table and fit into an identifier.
                           return info.param.name;
                         });

}  // namespace
