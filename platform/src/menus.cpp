// Menus: loaded from templates, built and extended at run time.
#include <cstring>

#include "core.h"

namespace platform_internal {
namespace {

// Keeps menus as lists of items under handles from the shared counter. Templates are parsed into
// the same AppendMenuA calls that a program uses at run time, and both end in InsertMenuA, where
// an item is built and placed. The item calls find their target through FindItem, by position or
// by a command id searched through the submenus. A submenu is an ordinary menu referred to by
// handle, and destroying its parent destroys it too. Nothing is drawn here; states such as grayed
// or checked are flag bits to be read back.
struct MenuItem {
  UINT flags = 0;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED, ...
  // Stays 0 for a popup, which is known by its handle instead.
  UINT_PTR id = 0;
  std::string text;
  // Set when flags has MF_POPUP. The menu holding the item destroys it along with itself.
  HMENU popup = nullptr;
};

struct Menu {
  std::vector<MenuItem> items;
};

std::map<uintptr_t, std::shared_ptr<Menu>>& Menus() {
  static auto* menus = new std::map<uintptr_t, std::shared_ptr<Menu>>;
  return *menus;
}

std::shared_ptr<Menu> FindMenu(HMENU handle) {
  std::lock_guard guard(Lock());
  auto found = Menus().find(reinterpret_cast<uintptr_t>(handle));
  return found == Menus().end() ? nullptr : found->second;
}

// The map owns the menu until DestroyMenu removes it.
HMENU NewMenu() {
  auto handle = reinterpret_cast<HMENU>(NewHandleValue());
  std::lock_guard guard(Lock());
  Menus()[reinterpret_cast<uintptr_t>(handle)] = std::make_shared<Menu>();
  return handle;
}

// Finds the item by position or, with MF_BYCOMMAND, by command id in the
// menu and its submenus.
MenuItem* FindItem(HMENU handle, UINT item, UINT flags, std::shared_ptr<Menu>* owner,
                   size_t* index) {
  // The pointer returned points into the items vector and holds only until that menu gains or
  // loses an item. owner and index are optional and name the menu that really holds the item,
  // which may be a submenu. They are left unset when nothing is found.
  auto menu = FindMenu(handle);
  if (!menu) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return nullptr;
    if (owner) *owner = menu;
    if (index) *index = item;
    return &menu->items[item];
  }
  // MF_BYCOMMAND is 0, so it is the case without MF_BYPOSITION. The search is depth first, and of
  // two equal ids the earlier one wins.
  for (size_t i = 0; i < menu->items.size(); ++i) {
    auto& entry = menu->items[i];
    // Popups never match by id, so a search for 0 does not stop at one.
    if (!(entry.flags & MF_POPUP) && entry.id == item) {
      if (owner) *owner = menu;
      if (index) *index = i;
      return &entry;
    }
    if (entry.flags & MF_POPUP) {
      if (MenuItem* found = FindItem(entry.popup, item, flags, owner, index)) return found;
    }
  }
  return nullptr;
}

// Reads one level of a template: flags, an id unless the item is a popup, then zero-terminated
// UTF-16 text. position is shared with the nested calls, so the outer level goes on where the
// popup's items ended. Data that runs out before an item with MF_END is a failure.
bool ParseMenuItems(const uint8_t* data, size_t size, size_t& position, HMENU menu, int depth) {
  // Bounds the recursion, whose depth is dictated by the data.
  if (depth > 16) return false;
  for (;;) {
    if (position + 2 > size) return false;
    WORD flags;
    std::memcpy(&flags, data + position, 2);
    position += 2;
    WORD id = 0;
    if (!(flags & MF_POPUP)) {
      if (position + 2 > size) return false;
      std::memcpy(&id, data + position, 2);
      position += 2;
    }
    std::u16string text;
    for (;;) {
      if (position + 2 > size) return false;
      WORD unit;
      std::memcpy(&unit, data + position, 2);
      position += 2;
      if (!unit) break;
      text.push_back(static_cast<char16_t>(unit));
    }
    // MF_END marks the end of a level in the file alone. It has the same value as MF_HILITE, so if
    // it were kept, the last item would read as highlighted.
    UINT itemFlags = flags & ~static_cast<UINT>(MF_END);
    if (flags & MF_POPUP) {
      HMENU popup = NewMenu();
      // The popup's items directly follow its text, so they are read before the popup joins its
      // parent.
      if (!ParseMenuItems(data, size, position, popup, depth + 1)) return false;
      AppendMenuA(menu, itemFlags | MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                  Utf16ToAnsi(text).c_str());
    } else if (id == 0 && text.empty() && !(itemFlags & ~MF_SEPARATOR)) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(menu, itemFlags, id, Utf16ToAnsi(text).c_str());
    }
    if (flags & MF_END) return true;
  }
}

}  // namespace

// Checks the four header bytes, skips the extra header that headerSize announces and parses the
// rest. The caller owns the menu returned.
HMENU BuildMenuFromTemplate(const uint8_t* data, uint32_t size) {
  if (size < 4) return nullptr;
  WORD version, headerSize;
  std::memcpy(&version, data, 2);
  std::memcpy(&headerSize, data + 2, 2);
  if (version != 0) return nullptr;  // extended menus are not used here
  size_t position = 4 + headerSize;
  HMENU menu = NewMenu();
  if (!ParseMenuItems(data, size, position, menu, 0)) {
    // Takes the submenus already attached down with it.
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

}  // namespace platform_internal

using namespace platform_internal;

extern "C" {

HMENU WINAPI CreateMenu(void) { return NewMenu(); }
HMENU WINAPI CreatePopupMenu(void) { return NewMenu(); }

// The handle leaves the map first, and the local reference keeps the items readable while the
// submenus follow. A menu reached a second time is no longer found, which ends the recursion.
BOOL WINAPI DestroyMenu(HMENU handle) {
  std::shared_ptr<Menu> menu;
  {
    std::lock_guard guard(Lock());
    auto found = Menus().find(reinterpret_cast<uintptr_t>(handle));
    if (found == Menus().end()) return FALSE;
    menu = found->second;
    Menus().erase(found);
  }
  for (auto& item : menu->items) {
    if (item.flags & MF_POPUP) DestroyMenu(item.popup);
  }
  return TRUE;
}

// Puts the new item before the one named. By command, that item may sit in a submenu, and the new
// one then goes there: with 10 and a popup holding 20 and 30, inserting at 30 makes it the popup's
// second item.
BOOL WINAPI InsertMenuA(HMENU handle, UINT position, UINT flags, UINT_PTR idOrMenu, LPCSTR text) {
  std::shared_ptr<Menu> menu = FindMenu(handle);
  if (!menu) return FALSE;
  size_t index = menu->items.size();
  if (flags & MF_BYPOSITION) {
    if (position < menu->items.size()) index = position;  // beyond the end: append
  } else {
    std::shared_ptr<Menu> owner;
    if (!FindItem(handle, position, MF_BYCOMMAND, &owner, &index)) {
      // An id of 0xFFFFFFFF that no item has means the end of the menu; another unknown id is an
      // error.
      if (position != 0xFFFFFFFFu) return FALSE;
      index = menu->items.size();
    } else {
      menu = owner;
    }
  }
  MenuItem item;
  // MF_BYPOSITION describes the call, not the item, so it is not stored.
  item.flags = flags & ~static_cast<UINT>(MF_BYPOSITION);
  if (flags & MF_POPUP) {
    item.popup = reinterpret_cast<HMENU>(idOrMenu);
    // A popup must be a live menu when it is attached.
    if (!FindMenu(item.popup)) return FALSE;
  } else {
    item.id = idOrMenu;
  }
  // For these kinds text is not a string to copy, so it is not read.
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) item.text = text;
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return TRUE;
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrMenu, LPCSTR text) {
  // No menu has this many items, so the position is beyond the end and InsertMenuA appends.
  return InsertMenuA(menu, 0xFFFFFFFFu, flags | MF_BYPOSITION, idOrMenu, text);
}

// Takes the item out but leaves a popup alive, so the caller can attach it elsewhere or destroy
// it. DeleteMenu destroys it as well.
BOOL WINAPI RemoveMenu(HMENU handle, UINT position, UINT flags) {
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!FindItem(handle, position, flags, &owner, &index)) return FALSE;
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
  return TRUE;
}

BOOL WINAPI DeleteMenu(HMENU handle, UINT position, UINT flags) {
  std::shared_ptr<Menu> owner;
  size_t index;
  MenuItem* item = FindItem(handle, position, flags, &owner, &index);
  if (!item) return FALSE;
  // Copied first, because the erase invalidates item.
  HMENU popup = (item->flags & MF_POPUP) ? item->popup : nullptr;
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
  if (popup) DestroyMenu(popup);
  return TRUE;
}

HMENU WINAPI GetSubMenu(HMENU handle, int position) {
  auto menu = FindMenu(handle);
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
  const auto& item = menu->items[static_cast<size_t>(position)];
  return (item.flags & MF_POPUP) ? item.popup : nullptr;
}

// An unknown menu gives -1, which tells it from an empty one.
int WINAPI GetMenuItemCount(HMENU handle) {
  auto menu = FindMenu(handle);
  return menu ? static_cast<int>(menu->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU handle, int position) {
  auto menu = FindMenu(handle);
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size())
    return 0xFFFFFFFFu;
  const auto& item = menu->items[static_cast<size_t>(position)];
  // A popup has no command id and answers as a missing item does.
  return (item.flags & MF_POPUP) ? 0xFFFFFFFFu : static_cast<UINT>(item.id);
}

int WINAPI GetMenuStringA(HMENU handle, UINT item, LPSTR buffer, int size, UINT flags) {
  MenuItem* found = FindItem(handle, item, flags, nullptr, nullptr);
  if (!found) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  // Without a buffer this is the full length; with one, the number of characters copied.
  if (!buffer) return static_cast<int>(found->text.size());
  return CopyText(found->text, buffer, size);
}

UINT WINAPI GetMenuState(HMENU handle, UINT item, UINT flags) {
  MenuItem* found = FindItem(handle, item, flags, nullptr, nullptr);
  if (!found) return 0xFFFFFFFFu;
  UINT state = found->flags &
               (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_MENUBARBREAK |
                MF_MENUBREAK | MF_HILITE | MF_OWNERDRAW | MF_BITMAP | MF_DEFAULT);
  if (found->flags & MF_POPUP) {
    // A popup reports its item count in the high byte of the low word.
    int count = GetMenuItemCount(found->popup);
    // A popup with 3 items and no other flags gives 0x0310: the count, then MF_POPUP (0x10). Flags
    // above the low byte make room for the count, and a popup destroyed meanwhile counts as 0.
    state = (static_cast<UINT>(count > 0 ? count : 0) << 8) | (state & 0xFF);
  }
  return state;
}

// Replaces both state bits at once. Enabled is the absence of both, so flags without either
// enables the item. Returns the earlier bits, or -1 when there is no such item.
BOOL WINAPI EnableMenuItem(HMENU handle, UINT item, UINT flags) {
  MenuItem* found = FindItem(handle, item, flags, nullptr, nullptr);
  if (!found) return -1;
  UINT previous = found->flags & (MF_GRAYED | MF_DISABLED);
  found->flags = (found->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) |
                 (flags & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(previous);
}

// Returns the earlier check state, either 0 or MF_CHECKED, so 0xFFFFFFFF is free to mean a missing
// item.
DWORD WINAPI CheckMenuItem(HMENU handle, UINT item, UINT flags) {
  MenuItem* found = FindItem(handle, item, flags, nullptr, nullptr);
  if (!found) return 0xFFFFFFFFu;
  DWORD previous = found->flags & MF_CHECKED;
  found->flags = (found->flags & ~static_cast<UINT>(MF_CHECKED)) | (flags & MF_CHECKED);
  return previous;
}

HMENU WINAPI GetMenu(HWND window) {
  auto object = FindWindowObject(window);
  return object ? object->menu : nullptr;
}

BOOL WINAPI SetMenu(HWND window, HMENU menu) {
  auto object = FindWindowObject(window);
  // A child window has no menu: CreateWindowExA reads its menu argument as the control id.
  if (!object || (object->style & WS_CHILD)) return FALSE;
  // The menu replaced is not destroyed and remains the caller's to free.
  object->menu = menu;
  return TRUE;
}

BOOL WINAPI DrawMenuBar(HWND window) { return FindWindowObject(window) ? TRUE : FALSE; }

}  // extern "C"
