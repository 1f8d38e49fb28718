// Window classes, windows and synchronous message dispatch.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "core.h"

namespace platform_internal {
namespace {

// Keeps window classes and a tree of windows, and delivers messages by calling window procedures
// directly. CreateWindowExA resolves a class, registers the window, links it to its parent and
// then sends the creation messages; DestroyWindow undoes this in reverse while the handle still
// works. Nearly all calls start with FindWindowObject, which turns a handle into a shared object
// or null. Lock() guards the registry and is not held here while a window procedure runs. Posted
// messages wait in a queue with its own mutex until DrainPostedMessages or PeekMessageA takes
// them.
struct WindowRegistry {
  std::map<uintptr_t, WindowPtr> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  // Registered classes count up from here, and the built-in ones from 0x8000.
  ATOM nextAtom = 0xC000;
  HWND desktop = nullptr;
};

WindowRegistry& Registry() {
  static auto* registry = new WindowRegistry;
  return *registry;
}

struct PostedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Guards posted and nothing else. It is not recursive, so no message may be sent while it is held.
std::mutex postedMutex;
std::deque<PostedMessage> posted;

uintptr_t HandleKey(HWND window) { return reinterpret_cast<uintptr_t>(window); }

// The width of the frame on each side, not a rectangle. Child windows get none, so their client
// area is the whole window.
RECT FrameFor(DWORD style) {
  if (style & WS_CHILD) return RECT{0, 0, 0, 0};
  // Caption and dialog frame as the classic Windows look measures them.
  if ((style & WS_CAPTION) == WS_CAPTION) return RECT{3, 3 + 19, 3, 3};
  // WS_CAPTION is made of two bits, one of them WS_DLGFRAME, which is why the test above compares
  // all of it and has to come before this one.
  if (style & (WS_DLGFRAME | WS_THICKFRAME)) return RECT{3, 3, 3, 3};
  if (style & WS_BORDER) return RECT{1, 1, 1, 1};
  return RECT{0, 0, 0, 0};
}

// Takes the handle out of the parent's list but leaves window->parent as it is, for the caller to
// replace.
void RemoveFromParent(const WindowPtr& window) {
  if (!window->parent) return;
  if (auto parent = FindWindowObject(window->parent)) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window->handle), siblings.end());
  }
}

// Follows parents and not owners, so an owned popup does not count as a descendant.
bool IsDescendantOrSelf(HWND candidate, HWND ancestor) {
  for (auto window = FindWindowObject(candidate); window;
       window = FindWindowObject(window->parent)) {
    if (window->handle == ancestor) return true;
  }
  return false;
}

// Lists a child before its own children: with A holding a1 and a sibling B, the order is A, a1, B.
void CollectDescendants(const WindowPtr& window, std::vector<HWND>& out) {
  for (HWND child : window->children) {
    out.push_back(child);
    if (auto object = FindWindowObject(child)) CollectDescendants(object, out);
  }
}

}  // namespace

uintptr_t NewHandleValue() {
  // Windows, menus and threads all draw from this counter, so a handle of one kind is never that
  // of another. Starting above 0xFFFF keeps handles distinct from ordinals and from null.
  static std::atomic<uintptr_t> next{0x10000};
  return next.fetch_add(0x10);
}

// Recursive because holders call helpers that lock again, as DesktopWindow does with
// FindWindowObject.
std::recursive_mutex& Lock() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

// Null for a null, unknown or destroyed window. The shared pointer keeps the object's memory
// alive, not the window: after a message has been sent, its destroyed flag may have become true.
WindowPtr FindWindowObject(HWND window) {
  if (!window) return nullptr;
  std::lock_guard guard(Lock());
  auto& windows = Registry().windows;
  auto found = windows.find(HandleKey(window));
  if (found == windows.end() || found->second->destroyed) return nullptr;
  return found->second;
}

// A snapshot, so callers can destroy windows while they go through it, testing destroyed as they
// go. It runs in handle order, which is the order in which handles were given out.
std::vector<WindowPtr> AllWindows() {
  std::lock_guard guard(Lock());
  std::vector<WindowPtr> all;
  for (auto& [key, window] : Registry().windows) all.push_back(window);
  return all;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter, since tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// size includes the terminator and the result does not: "Hello" into 4 bytes stores "Hel" and
// returns 3. Without room for a terminator nothing is written.
int CopyText(std::string_view text, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

// name is a string or a class atom. A built-in class or one of the same module ends the search;
// one from another module is kept as second choice. If module X registers its own "Edit", X gets
// that one, while module Y passes over it and reaches the built-in class.
std::shared_ptr<WindowClass> FindClass(LPCSTR name, HINSTANCE instance) {
  if (!name) return nullptr;
  std::lock_guard guard(Lock());
  std::shared_ptr<WindowClass> any;
  for (auto& windowClass : Registry().classes) {
    bool matches = IS_INTRESOURCE(name)
                       ? windowClass->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                       : EqualsNoCase(windowClass->name, name);
    if (!matches) continue;
    // A null instance accepts the first match from whichever module.
    if (windowClass->builtIn || windowClass->instance == instance || !instance) return windowClass;
    // A class registered by another module is still found, as a global
    // class would be: the extension's dialogs use the host's classes.
    if (!any) any = windowClass;
  }
  return any;
}

void RegisterBuiltInClasses() {
  // The classes are added a single time however many threads ask, so callers can simply call this
  // first.
  static std::once_flag once;
  std::call_once(once, [] {
    struct BuiltIn {
      const char* name;
      WNDPROC proc;
      ControlKind kind;
      int extra;
      UINT style;
    };
    const BuiltIn builtIns[] = {
        {"Edit", EditProc, ControlKind::Edit, 0, CS_DBLCLKS},
        {"ListBox", ListBoxProc, ControlKind::ListBox, 0, CS_DBLCLKS},
        {"ComboBox", ComboBoxProc, ControlKind::ComboBox, 0, CS_DBLCLKS},
        {"Button", ButtonProc, ControlKind::Button, 0, CS_DBLCLKS},
        {"Static", StaticProc, ControlKind::Static, 0, 0},
        {"#32770", DialogClassProc, ControlKind::Dialog, DLGWINDOWEXTRA, CS_SAVEBITS},
        {"#32769", DefWindowProcA, ControlKind::Desktop, 0, 0},
    };
    std::lock_guard guard(Lock());
    ATOM atom = 0x8000;
    for (const auto& builtIn : builtIns) {
      auto windowClass = std::make_shared<WindowClass>();
      windowClass->name = builtIn.name;
      windowClass->proc = builtIn.proc;
      windowClass->kind = builtIn.kind;
      windowClass->windowExtra = builtIn.extra;
      windowClass->style = builtIn.style;
      windowClass->builtIn = true;
      windowClass->cursor = StandardCursor(32512);
      windowClass->atom = atom++;
      Registry().classes.push_back(windowClass);
    }
  });
}

// Makes the desktop window on first use, and again if it has been destroyed. Top-level windows are
// not its children: their parent is null, and that is where the walks up the tree end.
HWND DesktopWindow() {
  RegisterBuiltInClasses();
  {
    std::lock_guard guard(Lock());
    if (Registry().desktop && FindWindowObject(Registry().desktop)) return Registry().desktop;
  }
  // Built by hand rather than through CreateWindowExA, so it gets no creation messages.
  auto window = std::make_shared<Window>();
  window->handle = reinterpret_cast<HWND>(NewHandleValue());
  window->windowClass = FindClass("#32769", nullptr);
  window->proc = DefWindowProcA;
  window->style = WS_POPUP | WS_VISIBLE;
  std::lock_guard guard(Lock());
  Registry().windows[HandleKey(window->handle)] = window;
  Registry().desktop = window->handle;
  return window->handle;
}

// The screen position of the client area: the window's own offset and frame, added to its parent's
// client origin. A captioned window at (100, 100) has its client origin at (103, 122), and a child
// at (10, 20) in it has (113, 142).
POINT ClientOrigin(const WindowPtr& window) {
  POINT origin{window->rect.left + window->frame.left, window->rect.top + window->frame.top};
  if (window->parent) {
    if (auto parent = FindWindowObject(window->parent)) {
      POINT parentOrigin = ClientOrigin(parent);
      origin.x += parentOrigin.x;
      origin.y += parentOrigin.y;
    }
  }
  return origin;
}

// A window counts as disabled when one of its ancestors is. IsWindowEnabled looks at the window's
// own bit alone.
bool IsEffectivelyEnabled(const WindowPtr& window) {
  for (auto current = window; current; current = FindWindowObject(current->parent)) {
    if (current->style & WS_DISABLED) return false;
  }
  return true;
}

// Packs the control id in the low word and the code in the high word, as WM_COMMAND expects. The
// parent has handled it by the time this returns.
void NotifyParent(const WindowPtr& control, WORD code) {
  HWND parent = control->parent;
  if (!parent) return;
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(control->id, code),
               reinterpret_cast<LPARAM>(control->handle));
}

void DestroyAllWindows() {
  for (auto& window : AllWindows()) {
    // Starting from parentless windows lets DestroyWindow take children and owned popups along.
    // The flag is tested again because an earlier turn may have destroyed a window of this
    // snapshot. The desktop stays.
    if (!window->destroyed && !window->parent && window->windowClass &&
        window->windowClass->kind != ControlKind::Desktop)
      DestroyWindow(window->handle);
  }
  std::lock_guard guard(Lock());
  auto& windows = Registry().windows;
  // Sweeps out entries that are flagged as destroyed but still registered.
  for (auto it = windows.begin(); it != windows.end();) {
    it = it->second->destroyed ? windows.erase(it) : std::next(it);
  }
}

void ResetWindowState() {
  // The windows go first, as their destroy handlers may still post messages or move the focus. The
  // queue and the records are cleared after that.
  DestroyAllWindows();
  ClearPostedMessages();
  auto& records = Recorded();
  records.focus = nullptr;
  records.capture = nullptr;
}

// Delivers posted messages in order until the queue is empty, including those posted by the
// handlers meanwhile. Handlers that keep posting therefore keep it running.
void DrainPostedMessages() {
  for (;;) {
    PostedMessage message;
    {
      std::lock_guard guard(postedMutex);
      if (posted.empty()) return;
      // Copied and removed under the mutex, which is released before the send: a handler that
      // posts would otherwise deadlock on it.
      message = posted.front();
      posted.pop_front();
    }
    // A window may have been destroyed since the post; its message is then dropped.
    if (FindWindowObject(message.window))
      SendMessageA(message.window, message.message, message.wParam, message.lParam);
  }
}

void ClearPostedMessages() {
  std::lock_guard guard(postedMutex);
  posted.clear();
}

}  // namespace platform_internal

using namespace platform_internal;

namespace {

// The extra window bytes at index as a T; 0 when they lie outside the bytes
// the class gave its windows.
template <typename T>
T ReadExtraBytes(const Window& window, int index) {
  // The negative case comes first, because the cast would turn it into a huge number. With 8 extra
  // bytes a 4-byte value fits at index 4, where 4 + 4 = 8, but not at 5.
  if (index < 0 || static_cast<size_t>(index) + sizeof(T) > window.extra.size()) return 0;
  T value;
  // Copied because index need not be a multiple of the size of T.
  std::memcpy(&value, window.extra.data() + index, sizeof value);
  return value;
}

// Stores value there and answers the previous one; outside the bytes,
// nothing is stored and the answer is 0.
template <typename T>
T WriteExtraBytes(Window& window, int index, T value) {
  if (index < 0 || static_cast<size_t>(index) + sizeof(T) > window.extra.size()) return 0;
  const T previous = ReadExtraBytes<T>(window, index);
  std::memcpy(window.extra.data() + index, &value, sizeof value);
  return previous;
}

}  // namespace

extern "C" {

// Returns the new atom, or 0 when the definition is incomplete or this module has already
// registered the name. Names are compared without case, and different modules may use the same
// one.
ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass) {
  RegisterBuiltInClasses();
  if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc) return 0;
  // A negative count would turn into an enormous size when the extra bytes are allocated.
  if (wndClass->cbWndExtra < 0 || wndClass->cbClsExtra < 0) return 0;
  std::lock_guard guard(Lock());
  for (auto& existing : Registry().classes) {
    if (!existing->builtIn && existing->instance == wndClass->hInstance &&
        EqualsNoCase(existing->name, wndClass->lpszClassName))
      return 0;  // already registered by this module
  }
  auto windowClass = std::make_shared<WindowClass>();
  windowClass->name = wndClass->lpszClassName;
  windowClass->style = wndClass->style;
  windowClass->proc = wndClass->lpfnWndProc;
  windowClass->classExtra = wndClass->cbClsExtra;
  windowClass->windowExtra = wndClass->cbWndExtra;
  windowClass->instance = wndClass->hInstance;
  windowClass->cursor = wndClass->hCursor;
  windowClass->background = wndClass->hbrBackground;
  windowClass->extra.assign(static_cast<size_t>(wndClass->cbClsExtra), 0);
  windowClass->atom = Registry().nextAtom++;
  // Registered classes win over the built-in ones of the same name.
  Registry().classes.insert(Registry().classes.begin(), windowClass);
  return windowClass->atom;
}

// Removes a class only for the module that registered it and only when no live window uses it.
// Built-in classes are passed over.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  std::lock_guard guard(Lock());
  auto& classes = Registry().classes;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    auto& windowClass = *it;
    if (windowClass->builtIn) continue;
    bool matches =
        IS_INTRESOURCE(className)
            ? windowClass->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(className))
            : (className && EqualsNoCase(windowClass->name, className));
    if (!matches || windowClass->instance != instance) continue;
    for (auto& [key, window] : Registry().windows) {
      if (!window->destroyed && window->windowClass == windowClass) return FALSE;  // in use
    }
    classes.erase(it);
    return TRUE;
  }
  return FALSE;
}

// The instance reported is that of the class found, which may differ from the one asked for. The
// name is the caller's own pointer, and the icon and menu name are null.
BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wndClass) {
  RegisterBuiltInClasses();
  auto found = FindClass(className, instance);
  if (!found || !wndClass) return FALSE;
  *wndClass = WNDCLASSA{found->style,    found->proc, found->classExtra, found->windowExtra,
                        found->instance, nullptr,     found->cursor,     found->background,
                        nullptr,         className};
  return TRUE;
}

// Returns null if the class is unknown, a child has no live parent, or the window procedure
// refuses or destroys the window during creation.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  RegisterBuiltInClasses();
  auto windowClass = FindClass(className, instance);
  if (!windowClass) return nullptr;
  if ((style & WS_CHILD) && !FindWindowObject(parent)) return nullptr;

  auto window = std::make_shared<Window>();
  window->handle = reinterpret_cast<HWND>(NewHandleValue());
  window->windowClass = windowClass;
  window->proc = windowClass->proc;
  window->style = style;
  window->exStyle = exStyle;
  window->text = windowName && !IS_INTRESOURCE(windowName) ? windowName : "";
  window->instance = instance;
  window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
  window->frame = FrameFor(style);
  // Two arguments change meaning with the style. For a child, parent is its place in the tree and
  // menu carries the control id; otherwise parent is the owner and menu a real menu.
  if (style & WS_CHILD) {
    window->parent = parent;
    window->id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
  } else {
    window->owner = parent;
    window->menu = menu;
  }
  // With a default x, y is ignored as well, and with a default width so is the height.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 320;
    height = 240;
  }
  window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  {
    std::lock_guard guard(Lock());
    // Registered and linked before the first message, since SendMessageA finds windows through the
    // registry and a handler may already look up its parent or make children.
    Registry().windows[HandleKey(window->handle)] = window;
  }
  if (auto parentWindow = FindWindowObject(window->parent))
    parentWindow->children.push_back(window->handle);

  // Lives on this stack frame, so handlers may use the pointer in lParam only while they process
  // the message.
  CREATESTRUCTA create{param,
                       instance,
                       menu,
                       parent,
                       height,
                       width,
                       y,
                       x,
                       static_cast<LONG>(style),
                       window->text.c_str(),
                       IS_INTRESOURCE(className) ? "" : className,
                       exStyle};
  LPARAM createParam = reinterpret_cast<LPARAM>(&create);
  // A zero from WM_NCCREATE or a -1 from WM_CREATE cancels the creation. The window then goes
  // through the full DestroyWindow, so its procedure also sees the destroy messages.
  if (!SendMessageA(window->handle, WM_NCCREATE, 0, createParam) ||
      SendMessageA(window->handle, WM_CREATE, 0, createParam) == -1) {
    DestroyWindow(window->handle);
    return nullptr;
  }
  // A handler can destroy its own window and still report success, so the flag is asked too.
  if (window->destroyed) return nullptr;
  return window->handle;
}

// Tears down in a fixed order: capture and focus, owned popups, WM_DESTROY, children,
// WM_NCDESTROY, then the registry entry. The handle stays valid until the end, so handlers can
// still read the window and its controls.
BOOL WINAPI DestroyWindow(HWND handle) {
  auto window = FindWindowObject(handle);
  if (!window) return FALSE;
  auto& records = Recorded();
  // Released while the window exists, so that it still receives WM_CAPTURECHANGED. The focus is
  // simply cleared, without WM_KILLFOCUS.
  if (records.capture && IsDescendantOrSelf(records.capture, handle)) ReleaseCapture();
  if (records.focus && IsDescendantOrSelf(records.focus, handle)) records.focus = nullptr;
  // Owned popups go first, as on Windows.
  for (auto& other : AllWindows()) {
    if (!other->destroyed && other->owner == handle) DestroyWindow(other->handle);
  }
  SendMessageA(handle, WM_DESTROY, 0, 0);
  // A copy, because each child takes itself out of window->children as it goes.
  std::vector<HWND> children = window->children;
  for (HWND child : children) DestroyWindow(child);
  SendMessageA(handle, WM_NCDESTROY, 0, 0);
  RemoveFromParent(window);
  // The font goes after the last message, when no handler of this window will need it any more.
  if (window->ownedFont) {
    DeleteObject(window->ownedFont);
    window->ownedFont = nullptr;
  }
  if (records.activeWindow == handle) records.activeWindow = nullptr;
  std::lock_guard guard(Lock());
  // Other holders of the shared object learn from this flag that the window is gone.
  window->destroyed = true;
  Registry().windows.erase(HandleKey(handle));
  return TRUE;
}

BOOL WINAPI IsWindow(HWND window) { return FindWindowObject(window) ? TRUE : FALSE; }

// True only if the window and all its ancestors have WS_VISIBLE. The walk succeeds when it reaches
// a window without a parent.
BOOL WINAPI IsWindowVisible(HWND handle) {
  for (auto window = FindWindowObject(handle); window; window = FindWindowObject(window->parent)) {
    if (!(window->style & WS_VISIBLE)) return FALSE;
    if (!window->parent) return TRUE;
  }
  return FALSE;
}

// Changes the style bit and sends no message. Every command but SW_HIDE shows the window. The
// result is the state before the call.
BOOL WINAPI ShowWindow(HWND handle, int command) {
  auto window = FindWindowObject(handle);
  if (!window) return FALSE;
  BOOL wasVisible = (window->style & WS_VISIBLE) ? TRUE : FALSE;
  if (command == SW_HIDE)
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
  else
    window->style |= WS_VISIBLE;
  return wasVisible;
}

WORD WINAPI GetWindowWord(HWND handle, int index) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  // The id is the one named value served here. Other indexes address the extra bytes, and those
  // outside them give 0.
  if (index == GWL_ID) return static_cast<WORD>(window->id);
  return ReadExtraBytes<WORD>(*window, index);
}

WORD WINAPI SetWindowWord(HWND handle, int index, WORD value) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  return WriteExtraBytes<WORD>(*window, index, value);
}

// Negative indexes name fields of the window, and the rest are offsets into its extra bytes. A
// negative index that is not listed falls through to ReadExtraBytes and gives 0.
LONG_PTR WINAPI GetWindowLongPtrA(HWND handle, int index) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
      // A child answers its parent, other windows their owner.
      return reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
    case GWLP_ID:
      return window->id;
    case GWL_STYLE:
      return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(window->exStyle);
    case GWLP_USERDATA:
      return window->userData;
    default:
      break;
  }
  return ReadExtraBytes<LONG_PTR>(*window, index);
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND handle, int index, LONG_PTR value) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  // Read before the change, as the previous value is the result.
  LONG_PTR previous = GetWindowLongPtrA(handle, index);
  switch (index) {
    case GWLP_WNDPROC:
      // Subclassing: later messages go to the new procedure, which can pass them on to the
      // returned one with CallWindowProcA.
      window->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWLP_ID:
      window->id = static_cast<int>(value);
      return previous;
    case GWL_STYLE:
      // Replaces the stored bits and no more. The frame widths worked out at creation stay, and no
      // message is sent.
      window->style = static_cast<DWORD>(value);
      return previous;
    case GWL_EXSTYLE:
      window->exStyle = static_cast<DWORD>(value);
      return previous;
    case GWLP_USERDATA:
      window->userData = value;
      return previous;
    case GWLP_HINSTANCE:
    case GWLP_HWNDPARENT:
      return 0;
    default:
      break;
  }
  return WriteExtraBytes<LONG_PTR>(*window, index, value);
}

LONG WINAPI GetWindowLongA(HWND handle, int index) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  // Named fields go through the pointer-sized call, while extra bytes are read as a LONG here, so
  // that a value near their end is not refused for its size.
  if (index < 0) return static_cast<LONG>(GetWindowLongPtrA(handle, index));
  return ReadExtraBytes<LONG>(*window, index);
}

LONG WINAPI SetWindowLongA(HWND handle, int index, LONG value) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  if (index < 0) {
    if (index == GWLP_WNDPROC) return 0;  // a pointer does not fit natively
    return static_cast<LONG>(SetWindowLongPtrA(handle, index, value));
  }
  return WriteExtraBytes<LONG>(*window, index, value);
}

// Offsets within the class's extra bytes are read as a DWORD. Beyond those, GCL_STYLE is the one
// index answered.
DWORD WINAPI GetClassLongA(HWND handle, int index) {
  auto window = FindWindowObject(handle);
  if (!window || !window->windowClass) return 0;
  const auto& extra = window->windowClass->extra;
  if (index < 0 || static_cast<size_t>(index) + sizeof(DWORD) > extra.size()) {
    if (index == GCL_STYLE) return window->windowClass->style;
    return 0;
  }
  DWORD value;
  std::memcpy(&value, extra.data() + index, sizeof value);
  return value;
}

// A direct call on the calling thread, whichever thread made the window. The local reference keeps
// the object alive if the procedure destroys its own window. A dead handle gives 0, which a caller
// cannot tell from a real 0.
LRESULT WINAPI SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = FindWindowObject(handle);
  if (!window || !window->proc) return 0;
  return window->proc(handle, message, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null is refused too, so there are no messages without a window.
  if (!FindWindowObject(handle)) return FALSE;
  std::lock_guard guard(postedMutex);
  posted.push_back(PostedMessage{handle, message, wParam, lParam});
  return TRUE;
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam,
                               LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

// The answers for messages a window procedure does not handle itself. Text and font are kept in
// the window object, and the getters read them back.
LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = FindWindowObject(handle);
  if (!window) return 0;
  switch (message) {
    case WM_NCCREATE:
      // CreateWindowExA gives up on 0, so a procedure that passes this message on gets its window.
      return TRUE;
    case WM_SETTEXT:
      window->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    case WM_GETTEXT:
      // wParam is the buffer size with the terminator, and the result is the count without it.
      return CopyText(window->text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    case WM_SETFONT:
      // The font is borrowed: DestroyWindow deletes ownedFont, not this one.
      window->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(handle, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(window->font);
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(handle, &paint);
      EndPaint(handle, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports whether the class has a background brush; nothing is painted here.
      return window->windowClass && window->windowClass->background ? 1 : 0;
    case WM_SETCURSOR:
      if (window->windowClass && window->windowClass->cursor) {
        SetCursor(window->windowClass->cursor);
        return TRUE;
      }
      return FALSE;
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    default:
      return 0;
  }
}

// For a popup the answer is its owner. A plain top-level window gives null even if it has one.
HWND WINAPI GetParent(HWND handle) {
  auto window = FindWindowObject(handle);
  if (!window) return nullptr;
  if (window->style & WS_CHILD) return window->parent;
  return (window->style & WS_POPUP) ? window->owner : nullptr;
}

// Climbs through child windows only, so it stops at the first top-level window. A window is not
// its own child.
BOOL WINAPI IsChild(HWND parent, HWND handle) {
  auto window = FindWindowObject(handle);
  while (window && (window->style & WS_CHILD) && window->parent) {
    if (window->parent == parent) return TRUE;
    window = FindWindowObject(window->parent);
  }
  return FALSE;
}

// Moves a child to the end of the new parent's list, keeping its rectangle, which from then on is
// relative to the new parent. Windows without WS_CHILD are refused.
HWND WINAPI SetParent(HWND handle, HWND newParent) {
  auto window = FindWindowObject(handle);
  if (!window || !(window->style & WS_CHILD)) return nullptr;
  auto parent = FindWindowObject(newParent);
  if (!parent) return nullptr;
  HWND previous = window->parent;
  RemoveFromParent(window);
  window->parent = newParent;
  parent->children.push_back(handle);
  return previous;
}

HWND WINAPI GetWindow(HWND handle, UINT command) {
  auto window = FindWindowObject(handle);
  if (!window) return nullptr;
  if (command == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
  if (command == GW_OWNER) return window->owner;
  // The remaining commands walk the parent's child list. Top-level windows have no such list here
  // and get null.
  auto parent = FindWindowObject(window->parent);
  if (!parent) return nullptr;
  const auto& siblings = parent->children;
  auto self = std::find(siblings.begin(), siblings.end(), handle);
  switch (command) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return (self != siblings.end() && self + 1 != siblings.end()) ? *(self + 1) : nullptr;
    case GW_HWNDPREV:
      return (self != siblings.end() && self != siblings.begin()) ? *(self - 1) : nullptr;
    default:
      return nullptr;
  }
}

int WINAPI GetDlgCtrlID(HWND handle) {
  auto window = FindWindowObject(handle);
  return window && (window->style & WS_CHILD) ? window->id : 0;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  // One lock and no copies for the whole search: dialogs ask for their
  // controls by id all the time, and a dialog has many.
  if (!dialog) return nullptr;
  std::lock_guard guard(Lock());
  const auto& windows = Registry().windows;
  // Returns a bare pointer, which is good only while the lock above is held.
  const auto live = [&](HWND handle) -> const Window* {
    auto found = windows.find(HandleKey(handle));
    return found == windows.end() || found->second->destroyed ? nullptr : found->second.get();
  };
  // Ids are 16-bit in templates: -1 and 65535 name the same control.
  const auto wanted = static_cast<WORD>(id);
  // The control found last, if it is still that dialog's: most lookups ask
  // for the same control several times in a row.
  static HWND lastDialog = nullptr;
  static HWND lastControl = nullptr;
  if (dialog == lastDialog) {
    const Window* control = live(lastControl);
    // The remembered pair is checked afresh each time, so a control that was destroyed, moved to
    // another dialog or given a new id just leads to the full search.
    if (control && control->parent == dialog && static_cast<WORD>(control->id) == wanted) {
      return lastControl;
    }
  }
  const Window* window = live(dialog);
  if (!window) return nullptr;
  // Looks at direct children only, and of two controls with the same id the earlier one is found.
  for (HWND child : window->children) {
    const Window* control = live(child);
    if (control && static_cast<WORD>(control->id) == wanted) {
      lastDialog = dialog;
      lastControl = child;
      return child;
    }
  }
  return nullptr;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

// Goes through the window procedure, so a control with its own idea of text can take part.
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  if (!FindWindowObject(window)) return FALSE;
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Emptied first, so the caller has a valid string even when the procedure writes nothing.
  buffer[0] = '\0';
  if (!FindWindowObject(window)) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                       reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthA(HWND window) {
  return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

// Sends WM_ENABLE only when the state really changes, after the style bit is set, so the handler
// sees the new state. The result tells whether the window was disabled before.
BOOL WINAPI EnableWindow(HWND handle, BOOL enable) {
  auto window = FindWindowObject(handle);
  if (!window) return FALSE;
  BOOL wasDisabled = (window->style & WS_DISABLED) ? TRUE : FALSE;
  if (enable && wasDisabled) {
    window->style &= ~static_cast<DWORD>(WS_DISABLED);
    SendMessageA(handle, WM_ENABLE, TRUE, 0);
  } else if (!enable && !wasDisabled) {
    window->style |= WS_DISABLED;
    // A disabled window must not keep the focus. Just the window itself is looked at, not its
    // children.
    if (Recorded().focus == handle) SetFocus(nullptr);
    SendMessageA(handle, WM_ENABLE, FALSE, 0);
  }
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND handle) {
  auto window = FindWindowObject(handle);
  return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

// Returns the previous focus, or null if the new window does not exist. A null handle takes the
// focus away from all windows.
HWND WINAPI SetFocus(HWND handle) {
  auto& records = Recorded();
  HWND previous = records.focus;
  if (handle && !FindWindowObject(handle)) return nullptr;
  if (handle == previous) return previous;
  // Set before the messages, so GetFocus in a WM_KILLFOCUS handler already names the new window.
  records.focus = handle;
  if (previous && FindWindowObject(previous))
    SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
  // The handler of WM_KILLFOCUS may have moved the focus on. The window that lost its turn then
  // gets no WM_SETFOCUS.
  if (handle && records.focus == handle)
    SendMessageA(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND WINAPI GetFocus(void) {
  HWND focus = Recorded().focus;
  return FindWindowObject(focus) ? focus : nullptr;
}

// Covers all levels below parent, or the parentless windows when parent is null. The handles are
// collected first, so the callback may create or destroy windows; those gone by their turn are
// skipped. The result is TRUE even when the callback stops early.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  std::vector<HWND> handles;
  if (parent) {
    auto window = FindWindowObject(parent);
    if (!window) return FALSE;
    CollectDescendants(window, handles);
  } else {
    for (auto& window : AllWindows()) {
      if (!window->parent && !window->destroyed) handles.push_back(window->handle);
    }
  }
  for (HWND handle : handles) {
    if (FindWindowObject(handle) && !proc(handle, param)) break;
  }
  return TRUE;
}

int WINAPI GetClassNameA(HWND handle, LPSTR buffer, int size) {
  auto window = FindWindowObject(handle);
  if (!window || !window->windowClass) return 0;
  return CopyText(window->windowClass->name, buffer, size);
}

BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect) {
  auto window = FindWindowObject(handle);
  if (!window || !rect) return FALSE;
  if (window->windowClass && window->windowClass->kind == ControlKind::Desktop) {
    auto& records = Recorded();
    *rect = RECT{0, 0, records.screenWidth, records.screenHeight};
    return TRUE;
  }
  POINT offset{0, 0};
  // rect is stored relative to the parent's client area, so the parent's origin turns it into
  // screen coordinates. Top-level windows are stored in screen coordinates already.
  if (auto parent = FindWindowObject(window->parent)) offset = ClientOrigin(parent);
  *rect = RECT{window->rect.left + offset.x, window->rect.top + offset.y,
               window->rect.right + offset.x, window->rect.bottom + offset.y};
  return TRUE;
}

// Always starts at (0, 0). A captioned window of 200 by 100 has frames of 3 + 3 and 22 + 3, which
// leaves 194 by 75. A window smaller than its frame gives 0, not a negative size.
BOOL WINAPI GetClientRect(HWND handle, LPRECT rect) {
  auto window = FindWindowObject(handle);
  if (!window || !rect) return FALSE;
  if (window->windowClass && window->windowClass->kind == ControlKind::Desktop) {
    auto& records = Recorded();
    *rect = RECT{0, 0, records.screenWidth, records.screenHeight};
    return TRUE;
  }
  LONG width = window->rect.right - window->rect.left - window->frame.left - window->frame.right;
  LONG height = window->rect.bottom - window->rect.top - window->frame.top - window->frame.bottom;
  *rect = RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
  return TRUE;
}

// Stores the new rectangle first, so handlers read the new place and size, then sends WM_MOVE and
// WM_SIZE for what really changed. Negative sizes become 0.
BOOL WINAPI MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  auto window = FindWindowObject(handle);
  if (!window) return FALSE;
  RECT old = window->rect;
  window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  if (old.left != window->rect.left || old.top != window->rect.top)
    SendMessageA(handle, WM_MOVE, 0, MAKELPARAM(x, y));
  if (old.right - old.left != window->rect.right - window->rect.left ||
      old.bottom - old.top != window->rect.bottom - window->rect.top) {
    RECT client;
    // WM_SIZE reports the client area and not the outer size passed in.
    GetClientRect(handle, &client);
    SendMessageA(handle, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  }
  if (repaint) InvalidateRect(handle, nullptr, TRUE);
  return TRUE;
}

// Fills in the current place or size for the parts to be left alone and hands the rest to
// MoveWindow. The stacking order argument is ignored.
BOOL WINAPI SetWindowPos(HWND handle, HWND, int x, int y, int cx, int cy, UINT flags) {
  auto window = FindWindowObject(handle);
  if (!window) return FALSE;
  RECT rect = window->rect;
  if (flags & SWP_NOMOVE) {
    x = rect.left;
    y = rect.top;
  }
  if (flags & SWP_NOSIZE) {
    cx = rect.right - rect.left;
    cy = rect.bottom - rect.top;
  }
  MoveWindow(handle, x, y, cx, cy, !(flags & SWP_NOREDRAW));
  if (flags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
  // Applied after SWP_SHOWWINDOW, so hiding wins if both flags are given.
  if (flags & SWP_HIDEWINDOW) window->style &= ~static_cast<DWORD>(WS_VISIBLE);
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND handle, LPPOINT point) {
  auto window = FindWindowObject(handle);
  if (!window || !point) return FALSE;
  // The desktop's client area starts at the screen origin, so the point is right as it is.
  if (window->windowClass && window->windowClass->kind == ControlKind::Desktop) return TRUE;
  POINT origin = ClientOrigin(window);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND handle, LPPOINT point) {
  auto window = FindWindowObject(handle);
  if (!window || !point) return FALSE;
  if (window->windowClass && window->windowClass->kind == ControlKind::Desktop) return TRUE;
  POINT origin = ClientOrigin(window);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

HWND WINAPI GetDesktopWindow(void) { return DesktopWindow(); }

// Fixed sizes of the classic look. Caption 19, dialog frame 3 and border 1 are the widths FrameFor
// uses, so the two must be changed together. An index not listed gives 0.
int WINAPI GetSystemMetrics(int index) {
  auto& records = Recorded();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      return records.screenWidth;
    case SM_CYSCREEN:
      return records.screenHeight;
    case SM_CYFULLSCREEN:
      // The screen without one caption: a height of 600 gives 581.
      return records.screenHeight - 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 16;
    case SM_CYCAPTION:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CYMENU:
      return 19;
    default:
      return 0;
  }
}

DWORD WINAPI GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
      return RGB(255, 255, 255);
    case COLOR_BTNFACE:
      return RGB(192, 192, 192);
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
      return RGB(128, 128, 128);
    default:
      return RGB(0, 0, 0);
  }
}

HBRUSH WINAPI GetSysColorBrush(int index) {
  // Two stock brushes stand for all colors: white for white, light gray for the rest.
  // COLOR_BTNSHADOW, for one, gets the light gray brush. Callers must not rely on the brush having
  // the exact color.
  return static_cast<HBRUSH>(
      GetStockObject(GetSysColor(index) == RGB(255, 255, 255) ? WHITE_BRUSH : LTGRAY_BRUSH));
}

HWND WINAPI GetActiveWindow(void) {
  auto& modal = Modal();
  // The dialog opened last comes first, and dialogs already destroyed are passed over. The
  // recorded window counts only when no dialog is open.
  for (auto it = modal.openDialogs.rbegin(); it != modal.openDialogs.rend(); ++it) {
    if (FindWindowObject(*it)) return *it;
  }
  HWND active = Recorded().activeWindow;
  return FindWindowObject(active) ? active : nullptr;
}

HWND WINAPI SetActiveWindow(HWND window) {
  HWND previous = GetActiveWindow();
  // While a dialog is open this is remembered without effect on GetActiveWindow, which answers the
  // dialog until it has gone.
  if (FindWindowObject(window)) Recorded().activeWindow = window;
  return previous;
}

BOOL WINAPI SetForegroundWindow(HWND window) { return FindWindowObject(window) ? TRUE : FALSE; }

// A dead or null handle changes nothing; ReleaseCapture is the way to end a capture. The window
// that loses it hears of the new one through lParam.
HWND WINAPI SetCapture(HWND handle) {
  auto& records = Recorded();
  HWND previous = records.capture;
  if (!FindWindowObject(handle)) return previous;
  records.capture = handle;
  if (previous && previous != handle)
    SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(handle));
  return previous;
}

BOOL WINAPI ReleaseCapture(void) {
  auto& records = Recorded();
  HWND previous = records.capture;
  // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
  // release and sends no second message.
  records.capture = nullptr;
  if (previous) SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  HWND capture = Recorded().capture;
  return FindWindowObject(capture) ? capture : nullptr;
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

// The left and top edges are inside, the right and bottom ones are not: in a 10 by 10 rectangle at
// the origin, (9, 9) is inside and (10, 9) is not.
BOOL WINAPI PtInRect(const RECT* rect, POINT point) {
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
                 point.y < rect->bottom
             ? TRUE
             : FALSE;
}

// Each side moves by dx or dy, so the width grows by twice dx. Negative values shrink the
// rectangle.
BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  *rect = RECT{rect->left - dx, rect->top - dy, rect->right + dx, rect->bottom + dy};
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  *rect = RECT{rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
  return TRUE;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  *point = POINT{0, 0};
  return TRUE;
}

// Takes the oldest posted message for the window, or for any window when it is null, and returns
// at once if there is none. The message range is not looked at, and time and point are 0.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT, UINT, UINT remove) {
  std::lock_guard guard(postedMutex);
  for (auto it = posted.begin(); it != posted.end(); ++it) {
    if (window && it->window != window) continue;
    if (msg) *msg = MSG{it->window, it->message, it->wParam, it->lParam, 0, POINT{0, 0}};
    // The message has been copied out by now. The erase invalidates the iterator, which is
    // harmless because the loop ends here.
    if (remove & PM_REMOVE) posted.erase(it);
    return TRUE;
  }
  return FALSE;
}

}  // extern "C"
