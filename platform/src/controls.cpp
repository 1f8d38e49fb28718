// The built-in controls: EDIT, LISTBOX, COMBOBOX, BUTTON and STATIC, with
// the messages and notifications the dialogs rely on.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core.h"

namespace platform_internal {
namespace {

// Orders two strings by their lowercased characters, so "apple" and "APPLE" are equal and keep
// neither before the other. The casts to unsigned char are needed because std::tolower has
// undefined behaviour for negative char values, which accented ANSI letters can be.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The size test comes first so that a text shorter than the prefix is refused outright; the
// comparison then covers just the leading part of the text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Turns a null text parameter into an empty string, because the callers build a std::string from
// the result or compare with it, and neither may be given a null pointer.
const char* TextParam(LPARAM lParam) { return lParam ? reinterpret_cast<const char*>(lParam) : ""; }

// Shared by list boxes and combo boxes: the list part.
LRESULT AddItem(const WindowPtr& window, const char* text, bool sorted) {
  auto& items = window->items;
  size_t index = items.size();
  // A sorted add searches by halves, which relies on the entries already being in LessNoCase
  // order. upper_bound places a duplicate after its equals: adding "APPLE" to "apple", "Pear"
  // gives index 1.
  if (sorted) {
    std::string item = text;
    index = static_cast<size_t>(std::upper_bound(items.begin(), items.end(), item, LessNoCase) -
                                items.begin());
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), text);
  // items and itemData are parallel vectors, so each insertion or removal must be made in both at
  // the same index. A new entry starts with item data 0.
  window->itemData.insert(window->itemData.begin() + static_cast<std::ptrdiff_t>(index), 0);
  // Keeps the same entry selected when the new one lands at or before it: with selection 1, an
  // insertion at 1 makes it 2. A selection of -1 is below every index and stays as it is.
  if (window->selection >= static_cast<int>(index)) ++window->selection;
  return static_cast<LRESULT>(index);
}

// Inserts at the position the caller names and pays no heed to a sort style, so it can break the
// order that AddItem's search depends on. Index -1 means the end, and an index equal to the count
// is accepted as an append too.
LRESULT InsertItem(const WindowPtr& window, WPARAM wParam, const char* text) {
  // The narrowing goes through a signed type so that a WPARAM of -1 arrives as -1 and not as a
  // huge positive number.
  auto index = static_cast<int>(static_cast<intptr_t>(wParam));
  auto count = static_cast<int>(window->items.size());
  if (index == -1) index = count;
  if (index < 0 || index > count) return LB_ERR;
  window->items.insert(window->items.begin() + index, text);
  window->itemData.insert(window->itemData.begin() + index, 0);
  if (window->selection >= index) ++window->selection;
  return index;
}

// Removes the entry together with its item data and returns how many remain. Deleting the selected
// entry leaves no selection, while deleting an earlier one moves the selection down: with
// selection 3, removing index 1 makes it 2.
LRESULT DeleteItem(const WindowPtr& window, WPARAM wParam) {
  auto index = static_cast<int>(static_cast<intptr_t>(wParam));
  if (index < 0 || index >= static_cast<int>(window->items.size())) return LB_ERR;
  window->items.erase(window->items.begin() + index);
  window->itemData.erase(window->itemData.begin() + index);
  if (window->selection == index)
    window->selection = -1;
  else if (window->selection > index)
    --window->selection;
  return static_cast<LRESULT>(window->items.size());
}

// Compares as signed values, so a WPARAM of -1 is rejected. The message handlers call this before
// they index items or itemData with wParam.
bool ValidIndex(const WindowPtr& window, WPARAM wParam) {
  auto index = static_cast<intptr_t>(wParam);
  return index >= 0 && index < static_cast<intptr_t>(window->items.size());
}

// Searches circularly from the entry after start and looks at start itself last. With three
// entries and start 1 the order is 2, 0, 1. Both modes ignore case; exact compares the whole
// entry, otherwise the text need just be its beginning.
LRESULT FindItem(const WindowPtr& window, WPARAM start, const char* text, bool exact) {
  auto count = static_cast<int>(window->items.size());
  if (count == 0) return LB_ERR;
  auto first = static_cast<int>(static_cast<intptr_t>(start));
  // Any start outside the list becomes -1, from which the first step lands on entry 0 and the
  // search runs from top to bottom.
  if (first < -1 || first >= count) first = -1;
  for (int step = 1; step <= count; ++step) {
    int index = (first + step) % count;
    const auto& item = window->items[static_cast<size_t>(index)];
    if (exact ? EqualsNoCase(item, text) : StartsWithNoCase(item, text)) return index;
  }
  return LB_ERR;
}

// The low two bits hold the combo box type as a number, not as separate flags. CBS_DROPDOWNLIST
// has both bits set, so the masked value must be compared for equality; a plain bit test would
// match the other types as well.
bool IsComboWithList(const WindowPtr& window) { return (window->style & 0x3) == CBS_DROPDOWNLIST; }

// One line of the list's font: the character height and its leading, which
// is what Windows makes a list box entry.
int ItemHeight(const WindowPtr& window) {
  LOGFONTA font = automation::FontDescription(window->font);
  // A font height may be negative, which in a LOGFONT means character height, so the sign is
  // dropped: -11 gives a line of 13 pixels. A height of 0 falls back to 16, which also keeps the
  // divisions in the page size functions away from zero.
  return font.lfHeight ? std::abs(static_cast<int>(font.lfHeight)) + 2 : 16;
}

// The entries the list shows at once, at least one. A bordered list in a
// dialog has the sunken edge Windows gives it, two pixels a side.
int PageSize(const WindowPtr& window) {
  RECT client{};
  GetClientRect(window->handle, &client);
  int height = static_cast<int>(client.bottom - client.top);
  if (window->style & WS_BORDER) height -= 4;
  // With a client height of 69, a border and 13-pixel lines, 65 / 13 gives 5 entries. The lower
  // bound of one covers a list that is less than a line high.
  return std::max(1, height / ItemHeight(window));
}

// The entries a combo box's dropped list shows: the box's height from its
// template less the closed box, a line of its font with the frame.
int DroppedPageSize(const WindowPtr& window) {
  int line = ItemHeight(window);
  // For a box 100 pixels high with 13-pixel lines, the closed part takes 21 and the remaining 79
  // hold 6 whole entries.
  int height = static_cast<int>(window->rect.bottom - window->rect.top) - (line + 8);
  return std::max(1, height / line);
}

// Where a movement key takes the selection of a single-selection list: the
// arrow keys one entry, Page Up and Page Down what the list shows less one,
// Home and End to either end. False for any other key or an empty list.
bool NextByKey(const WindowPtr& window, WPARAM key, int page, int* next) {
  int count = static_cast<int>(window->items.size());
  if (count == 0) return false;
  // With nothing selected, the page keys count from entry 0, while the arrow keys handle that case
  // themselves and go to entry 0 in either direction. A page of 5 takes selection 7 to 11 or to 3,
  // before the final clamp to the ends of the list.
  int from = std::max(window->selection, 0);
  switch (key) {
    case VK_DOWN:
    case VK_RIGHT:
      *next = window->selection < 0 ? 0 : from + 1;
      break;
    case VK_UP:
    case VK_LEFT:
      *next = window->selection < 0 ? 0 : from - 1;
      break;
    case VK_NEXT:
      *next = from + page - 1;
      break;
    case VK_PRIOR:
      *next = from - page + 1;
      break;
    case VK_HOME:
      *next = 0;
      break;
    case VK_END:
      *next = count - 1;
      break;
    default:
      // next is left unwritten when false is returned, so callers must test the result before they
      // use it.
      return false;
  }
  *next = std::clamp(*next, 0, count - 1);
  return true;
}

}  // namespace

LRESULT EditProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  // The shared pointer keeps the window object alive to the end of the call, even if a parent's
  // notification handler destroys the control meanwhile. The list box, combo box and button
  // procedures rely on the same thing.
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  switch (message) {
    case WM_SETTEXT:
      // The text is replaced before the notifications go out, so a parent that reads the control
      // from its EN_CHANGE handler gets the new text. The old selection offsets are dropped with
      // the old text.
      window->text = TextParam(lParam);
      window->editSelection = 0;
      // A single-line edit reports a programmatic change as Windows does.
      if (!(window->style & ES_MULTILINE)) {
        NotifyParent(window, EN_UPDATE);
        NotifyParent(window, EN_CHANGE);
      }
      return TRUE;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. The limit is kept for EM_GETLIMITTEXT to report; text set
      // through WM_SETTEXT or EM_REPLACESEL is not measured against it.
      window->textLimit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(window->textLimit);
    case EM_SETREADONLY:
      // The state lives in the style bit alone, and the text messages of this procedure do not
      // consult it, so a program can still change the text of a read-only edit.
      if (wParam)
        window->style |= ES_READONLY;
      else
        window->style &= ~static_cast<DWORD>(ES_READONLY);
      return TRUE;
    case EM_SETSEL: {
      auto length = static_cast<intptr_t>(window->text.size());
      // A negative offset or one past the text means the end of the text. With five characters,
      // (0, -1) selects 0 to 5 and (2, 100) selects 2 to 5.
      auto clamp = [length](intptr_t value) {
        return value < 0 || value > length ? length : value;
      };
      intptr_t start =
          static_cast<intptr_t>(wParam) == -1 ? 0 : clamp(static_cast<intptr_t>(wParam));
      intptr_t end = clamp(lParam);
      // A start of -1 removes the selection whatever the end is, leaving both offsets at 0.
      if (static_cast<intptr_t>(wParam) == -1) end = 0;
      // The start goes in the low word and the end in the high word, the layout that EM_GETSEL and
      // EM_REPLACESEL take apart again.
      window->editSelection = static_cast<DWORD>(MAKELONG(start, end));
      return 0;
    }
    case EM_GETSEL:
      // Both output pointers are optional; the return value carries the two offsets packed
      // together.
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = LOWORD(window->editSelection);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = HIWORD(window->editSelection);
      return window->editSelection;
    case EM_REPLACESEL: {
      // The stored offsets are limited to the present text, because std::string::replace throws
      // when its start lies past the end.
      size_t start = std::min<size_t>(LOWORD(window->editSelection), window->text.size());
      size_t end = std::min<size_t>(HIWORD(window->editSelection), window->text.size());
      // EM_SETSEL keeps the two offsets in the order given, so a selection made backwards must be
      // swapped here or the length below would wrap around.
      if (end < start) std::swap(start, end);
      window->text.replace(start, end - start, TextParam(lParam));
      NotifyParent(window, EN_UPDATE);
      NotifyParent(window, EN_CHANGE);
      return 0;
    }
    case EM_GETMODIFY:
      return 0;
    case WM_SETFOCUS:
      NotifyParent(window, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParent(window, EN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      // DLGC_HASSETSEL is what makes the dialog code select all the text when it gives the edit
      // the focus, and DLGC_WANTARROWS stops the dialog manager from using the arrow keys to leave
      // it.
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    default:
      return DefWindowProcA(handle, message, wParam, lParam);
  }
}

LRESULT ListBoxProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  // Without LBS_NOTIFY the parent hears nothing of focus or selection changes.
  bool notify = (window->style & LBS_NOTIFY) != 0;
  switch (message) {
    case LB_ADDSTRING:
      return AddItem(window, TextParam(lParam), (window->style & LBS_SORT) != 0);
    case LB_INSERTSTRING:
      return InsertItem(window, wParam, TextParam(lParam));
    case LB_DELETESTRING:
      return DeleteItem(window, wParam);
    case LB_RESETCONTENT:
      window->items.clear();
      window->itemData.clear();
      window->selection = -1;
      return 0;
    case LB_SETCURSEL:
      // A list without selection refuses before the index is looked at, so its selection is left
      // untouched.
      if (window->style & LBS_NOSEL) return LB_ERR;
      if (!ValidIndex(window, wParam)) {
        window->selection = -1;
        return LB_ERR;  // -1 clears the selection and still answers LB_ERR
      }
      window->selection = static_cast<int>(wParam);
      return window->selection;
    case LB_GETCURSEL:
      // The stored -1 for no selection has the same value as LB_ERR, so it can be returned as it
      // is.
      return window->selection;
    case LB_GETSEL:
      // Three answers are possible: 1 for the selected entry, 0 for another valid one and LB_ERR
      // for an index outside the list.
      return ValidIndex(window, wParam) ? (static_cast<int>(wParam) == window->selection) : LB_ERR;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(window->items.size());
    case LB_GETTEXT:
      if (!ValidIndex(window, wParam) || !lParam) return LB_ERR;
      // The caller's buffer must hold the whole text, as on Windows.
      std::memcpy(reinterpret_cast<char*>(lParam), window->items[wParam].c_str(),
                  window->items[wParam].size() + 1);
      // The terminator was copied but is not counted in the returned length, which agrees with
      // LB_GETTEXTLEN.
      return static_cast<LRESULT>(window->items[wParam].size());
    case LB_GETTEXTLEN:
      return ValidIndex(window, wParam) ? static_cast<LRESULT>(window->items[wParam].size())
                                        : LB_ERR;
    case LB_FINDSTRING:
      return FindItem(window, wParam, TextParam(lParam), false);
    case LB_FINDSTRINGEXACT:
      return FindItem(window, wParam, TextParam(lParam), true);
    case LB_SELECTSTRING: {
      // This is a prefix search, and a failed one leaves the current selection alone. As with
      // LB_SETCURSEL, the parent is not notified of a selection made by message.
      LRESULT found = FindItem(window, wParam, TextParam(lParam), false);
      if (found != LB_ERR) window->selection = static_cast<int>(found);
      return found;
    }
    case LB_GETITEMDATA:
      return ValidIndex(window, wParam) ? window->itemData[wParam] : LB_ERR;
    case LB_SETITEMDATA:
      if (!ValidIndex(window, wParam)) return LB_ERR;
      window->itemData[wParam] = lParam;
      return 0;
    case LB_GETTOPINDEX:
      // No scroll position is kept, so the first entry is reported as the top one.
      return 0;
    case LB_SETTOPINDEX:
    case LB_SETHORIZONTALEXTENT:
    case LB_SETTABSTOPS:
      // Just LB_SETTOPINDEX has its index checked; the other two messages carry no entry index in
      // wParam and are accepted without effect.
      return ValidIndex(window, wParam) || message != LB_SETTOPINDEX ? 0 : LB_ERR;
    case WM_SETFOCUS:
      if (notify) NotifyParent(window, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (notify) NotifyParent(window, LBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_GETITEMHEIGHT:
      return ItemHeight(window);
    case WM_KEYDOWN: {
      // A movement key chooses as a click would, and is announced even
      // where the selection stays, as Windows does.
      int next = 0;
      if ((window->style & LBS_NOSEL) || !NextByKey(window, wParam, PageSize(window), &next))
        return 0;
      // The selection is stored before LBN_SELCHANGE is sent, since the parent's handler usually
      // asks for it with LB_GETCURSEL.
      window->selection = next;
      if (notify) NotifyParent(window, LBN_SELCHANGE);
      return 0;
    }
    default:
      return DefWindowProcA(handle, message, wParam, lParam);
  }
}

LRESULT ComboBoxProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  switch (message) {
    case CB_ADDSTRING:
      // The helpers shared with the list box return LB_ERR on failure, which has the same value as
      // CB_ERR, so their results pass through unchanged.
      return AddItem(window, TextParam(lParam), (window->style & CBS_SORT) != 0);
    case CB_INSERTSTRING:
      return InsertItem(window, wParam, TextParam(lParam));
    case CB_DELETESTRING:
      return DeleteItem(window, wParam);
    case CB_RESETCONTENT:
      window->items.clear();
      window->itemData.clear();
      window->selection = -1;
      // The text shown in the closed box is a separate field from the entries and has to be
      // emptied along with them.
      window->text.clear();
      return CB_OKAY;
    case CB_SETCURSEL:
      if (!ValidIndex(window, wParam)) {
        window->selection = -1;
        window->text.clear();
        return CB_ERR;
      }
      // Selection and text are set as a pair, here and in the other handlers that choose an entry,
      // so that the window text reads as the chosen entry. A change to one needs the other.
      window->selection = static_cast<int>(wParam);
      window->text = window->items[wParam];
      return window->selection;
    case CB_GETCURSEL:
      return window->selection;
    case CB_GETCOUNT:
      return static_cast<LRESULT>(window->items.size());
    case CB_GETLBTEXT:
      if (!ValidIndex(window, wParam) || !lParam) return CB_ERR;
      std::memcpy(reinterpret_cast<char*>(lParam), window->items[wParam].c_str(),
                  window->items[wParam].size() + 1);
      return static_cast<LRESULT>(window->items[wParam].size());
    case CB_GETLBTEXTLEN:
      return ValidIndex(window, wParam) ? static_cast<LRESULT>(window->items[wParam].size())
                                        : CB_ERR;
    case CB_FINDSTRING:
      return FindItem(window, wParam, TextParam(lParam), false);
    case CB_FINDSTRINGEXACT:
      return FindItem(window, wParam, TextParam(lParam), true);
    case CB_SELECTSTRING: {
      LRESULT found = FindItem(window, wParam, TextParam(lParam), false);
      // When no entry begins with the text, both the selection and the shown text stay as they
      // were.
      if (found != CB_ERR) {
        window->selection = static_cast<int>(found);
        window->text = window->items[static_cast<size_t>(found)];
      }
      return found;
    }
    case CB_GETITEMDATA:
      return ValidIndex(window, wParam) ? window->itemData[wParam] : CB_ERR;
    case CB_SETITEMDATA:
      if (!ValidIndex(window, wParam)) return CB_ERR;
      window->itemData[wParam] = lParam;
      return 0;
    case CB_LIMITTEXT:
      window->textLimit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE;
      return TRUE;
    case CB_SHOWDROPDOWN:
      // Opening or closing by message changes this flag without a notification. While it is set,
      // WM_KEYDOWN leaves the selection alone.
      window->droppedDown = wParam != 0;
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return window->droppedDown ? TRUE : FALSE;
    case CB_SETEDITSEL:
      // A drop-down list has no edit part whose text could be selected, hence the error for that
      // type.
      return IsComboWithList(window) ? CB_ERR : TRUE;
    case CB_GETEDITSEL:
      return 0;
    case WM_SETTEXT:
      if (IsComboWithList(window)) {
        // Only an entry's text can stand in a drop-down list.
        LRESULT found = FindItem(window, static_cast<WPARAM>(-1), TextParam(lParam), true);
        // A text that matches no entry is refused with the selection and the shown text unchanged.
        // The match covers the whole entry but ignores case, and the entry's own spelling is what
        // gets stored.
        if (found == CB_ERR) return CB_ERR;
        window->selection = static_cast<int>(found);
        window->text = window->items[static_cast<size_t>(found)];
        return TRUE;
      }
      window->text = TextParam(lParam);
      return TRUE;
    case WM_SETFOCUS:
      NotifyParent(window, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (window->droppedDown) {
        // The flag is cleared before CBN_CLOSEUP, so a handler that asks for the dropped state is
        // told the list is closed. The close is reported before the loss of focus.
        window->droppedDown = false;
        NotifyParent(window, CBN_CLOSEUP);
      }
      NotifyParent(window, CBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: {
      // On the closed list a movement key chooses the entry at once, the
      // choice taken as ended; Page Up and Page Down move by the dropped
      // list's height. A box with typed text keeps Home, End, Left and
      // Right for the text.
      bool inText =
          wParam == VK_HOME || wParam == VK_END || wParam == VK_LEFT || wParam == VK_RIGHT;
      int next = 0;
      // The order of the tests matters little except that NextByKey comes last: it fills next, and
      // the code below may use it just when all these conditions have let the key through.
      if ((window->style & 0x3) == CBS_SIMPLE || window->droppedDown ||
          (inText && !IsComboWithList(window)) ||
          !NextByKey(window, wParam, DroppedPageSize(window), &next))
        return 0;
      // Selection and text are both in place before the two notifications, so a handler of either
      // can read the new choice.
      window->selection = next;
      window->text = window->items[static_cast<size_t>(next)];
      NotifyParent(window, CBN_SELENDOK);
      NotifyParent(window, CBN_SELCHANGE);
      return 0;
    }
    default:
      return DefWindowProcA(handle, message, wParam, lParam);
  }
}

namespace {

// The type is a number in the low bits and not a set of flags, so callers compare the masked value
// with == and do not test single bits.
DWORD ButtonType(const WindowPtr& window) { return window->style & BS_TYPEMASK; }

bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
// Tells which types have a check state. ButtonProc uses it to report push buttons and group boxes
// as unchecked and to ignore attempts to check them.
bool HasCheck(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
         type == BS_AUTO3STATE || IsRadio(type);
}

// The group of a control runs from the nearest WS_GROUP control at or before
// it to the control before the next WS_GROUP control.
std::vector<WindowPtr> GroupOf(const WindowPtr& control) {
  std::vector<WindowPtr> group;
  auto parent = FindWindowObject(control->parent);
  // A control without a parent forms a group of its own, so the caller gets at least the control
  // itself.
  if (!parent) return {control};
  std::vector<WindowPtr> siblings;
  for (HWND child : parent->children) {
    if (auto window = FindWindowObject(child)) siblings.push_back(window);
  }
  auto self = std::find(siblings.begin(), siblings.end(), control);
  if (self == siblings.end()) return {control};
  auto first = self;
  while (first != siblings.begin() && !((*first)->style & WS_GROUP)) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    // The first member usually carries WS_GROUP itself and must not end the group. With A and D
    // marked among A, B, C, D, the group of C is A, B, C.
    if (it != first && ((*it)->style & WS_GROUP)) break;
    group.push_back(*it);
  }
  return group;
}

}  // namespace

// Updates the check state the button's type calls for, then sends BN_CLICKED, so a handler already
// sees the new state. Types that are not automatic keep their state and leave any change to the
// parent. The enabled test is made by BM_CLICK, not here.
void ClickButtonLikeWindows(const WindowPtr& button) {
  DWORD type = ButtonType(button);
  switch (type) {
    case BS_AUTOCHECKBOX:
      button->check = button->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      // Cycles 0, 1, 2 and back to 0, that is unchecked, checked, indeterminate.
      button->check = (button->check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      for (auto& member : GroupOf(button)) {
        // A group can hold other controls, and the type numbers mean something else in their
        // styles, so the class is tested before the type.
        if (member != button && member->windowClass &&
            member->windowClass->kind == ControlKind::Button &&
            ButtonType(member) == BS_AUTORADIOBUTTON)
          member->check = BST_UNCHECKED;
      }
      button->check = BST_CHECKED;
      break;
    default:
      break;
  }
  NotifyParent(button, BN_CLICKED);
}

LRESULT ButtonProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  DWORD type = ButtonType(window);
  switch (message) {
    case BM_GETCHECK:
      return HasCheck(type) ? window->check : BST_UNCHECKED;
    case BM_SETCHECK:
      if (HasCheck(type)) {
        int value = static_cast<int>(wParam);
        // A button with two states cannot show the indeterminate one and takes it as checked.
        window->check = (value == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
                            ? BST_CHECKED
                            : (value & 0x3);
      }
      return 0;
    case BM_GETSTATE:
      // The check state occupies the low bits, so the focus flag can be added without disturbing
      // it.
      return window->check | (Recorded().focus == handle ? BST_FOCUS : 0);
    case BM_SETSTATE:
      return 0;
    case BM_SETSTYLE:
      // Replaces the button's own style bits in the low word and keeps the general window styles
      // in the high word, such as visibility and grouping. The dialog manager uses this message to
      // move the default button.
      window->style = (window->style & ~0xFFFFu) | LOWORD(wParam);
      return 0;
    case BM_CLICK:
      // A disabled button, or one the enabled test rejects, neither changes state nor notifies.
      if (!IsEffectivelyEnabled(window)) return 0;
      ClickButtonLikeWindows(window);
      return 0;
    case WM_SETFOCUS:
      if (window->style & BS_NOTIFY) NotifyParent(window, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (window->style & BS_NOTIFY) NotifyParent(window, BN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      // These codes are how the dialog code recognises a default button, both for Return and when
      // a dialog is built. A group box answers as static text.
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return IsRadio(type) ? DLGC_BUTTON | DLGC_RADIOBUTTON : DLGC_BUTTON;
    default:
      return DefWindowProcA(handle, message, wParam, lParam);
  }
}

// Static controls differ from the default handling in their dialog code alone.
LRESULT StaticProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProcA(handle, message, wParam, lParam);
}

}  // namespace platform_internal
