// vrnx-help-check: opens a help file in the system's help viewer at numeric
// contexts, the way the extension's Help buttons do (WinHelpA with
// HELP_CONTEXT), and checks that the viewer shows the expected topic.
//
//   vrnx-help-check FILE CONTEXT=TITLE...   each context in turn; the first
//                                           line of the viewer's text must be
//                                           TITLE. The last topic stays open
//                                           and the viewer's window rectangle
//                                           is printed as "window WxH+X+Y".
//   vrnx-help-check --index FILE CONTEXT KEYWORD=TITLE...
//                                           opens CONTEXT, then for each
//                                           keyword the viewer's Index: the
//                                           list must hold it, and choosing
//                                           it must show TITLE. The number
//                                           of keywords listed is printed.
//   vrnx-help-check --jump FILE CONTEXT TEXT=TITLE...
//                                           opens CONTEXT and clicks the
//                                           last jump of each TEXT in turn
//                                           (each in the topic the one before
//                                           opened); TITLE must be shown.
//   vrnx-help-check --quit FILE             closes the viewer.
//
// Exit code 0 when every topic was shown, 1 when one was not, 2 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The viewer's main window class, which WinHelpA itself looks for.
constexpr const char* kViewerClass = "MS_WINHELP";
constexpr DWORD kWaitMs = 20000;
constexpr DWORD kPollMs = 100;

struct ViewerText {
  HWND textWindow = nullptr;
};

BOOL CALLBACK FindTextWindow(HWND child, LPARAM param) {
  char name[64] = {};
  GetClassNameA(child, name, sizeof(name));
  if (_strnicmp(name, "RichEdit", 8) == 0) {
    reinterpret_cast<ViewerText*>(param)->textWindow = child;
    return FALSE;
  }
  return TRUE;
}

HWND TextWindow(HWND viewer) {
  ViewerText found;
  EnumChildWindows(viewer, FindTextWindow, reinterpret_cast<LPARAM>(&found));
  return found.textWindow;
}

// The whole text the viewer shows, paragraphs ended by "\r\n".
std::string TextShown(HWND viewer) {
  HWND textWindow = TextWindow(viewer);
  if (textWindow == nullptr) return {};
  static char text[65536];
  text[0] = 0;
  // WM_GETTEXT is carried across processes; GetWindowText would not ask.
  SendMessageA(textWindow, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
  return text;
}

// The viewer's text up to its first line end; empty while none is shown.
std::string FirstLineShown(HWND viewer) {
  std::string line = TextShown(viewer);
  return line.substr(0, line.find_first_of("\r\n"));
}

HWND Viewer() {
  HWND viewer = FindWindowA(kViewerClass, nullptr);
  return viewer != nullptr && IsWindowVisible(viewer) ? viewer : nullptr;
}

// Waits until the viewer shows the topic of this title.
bool WaitForTitle(const std::string& what, const std::string& title) {
  std::string shown;
  for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
    if (HWND viewer = Viewer()) {
      shown = FirstLineShown(viewer);
      if (shown == title) {
        std::printf("%s: \"%s\"\n", what.c_str(), shown.c_str());
        return true;
      }
    }
    Sleep(kPollMs);
  }
  std::printf("%s: expected \"%s\", the viewer shows \"%s\"\n", what.c_str(), title.c_str(),
              shown.c_str());
  return false;
}

struct ChildSearch {
  const char* className;
  const char* text;  // null: any
  HWND found = nullptr;
};

BOOL CALLBACK FindChild(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ChildSearch*>(param);
  char name[64] = {}, text[128] = {};
  GetClassNameA(child, name, sizeof(name));
  SendMessageA(child, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
  if (_stricmp(name, search->className) == 0 &&
      (search->text == nullptr || std::strcmp(text, search->text) == 0)) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

HWND Child(HWND parent, const char* className, const char* text) {
  ChildSearch search{className, text};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct ListSearch {
  DWORD process;
  HWND list = nullptr;
};

// The keyword list of the viewer's Index: a list box in a window of the
// viewer's process other than its main window.
BOOL CALLBACK FindIndexList(HWND top, LPARAM param) {
  auto* search = reinterpret_cast<ListSearch*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(top, &process);
  if (process != search->process || !IsWindowVisible(top)) return TRUE;
  char name[64] = {};
  GetClassNameA(top, name, sizeof(name));
  if (std::strcmp(name, kViewerClass) == 0) return TRUE;
  search->list = Child(top, "ListBox", nullptr);
  return search->list == nullptr;
}

HWND OpenIndex(HWND viewer) {
  HWND button = Child(viewer, "Button", "Index");
  if (button == nullptr) button = Child(viewer, "Button", "&Index");
  if (button == nullptr) return nullptr;
  // Posted: the Index is a modal dialog of the viewer's own.
  PostMessageA(button, BM_CLICK, 0, 0);
  ListSearch search{};
  GetWindowThreadProcessId(viewer, &search.process);
  for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
    Sleep(kPollMs);
    search.list = nullptr;
    EnumWindows(FindIndexList, reinterpret_cast<LPARAM>(&search));
    if (search.list != nullptr && SendMessageA(search.list, LB_GETCOUNT, 0, 0) > 0) {
      return search.list;
    }
  }
  return nullptr;
}

// Chooses a keyword in the Index as a double click does.
bool ShowKeyword(const std::string& keyword, const std::string& title, bool printCount) {
  HWND viewer = Viewer();
  HWND list = viewer != nullptr ? OpenIndex(viewer) : nullptr;
  if (list == nullptr) {
    std::printf("keyword \"%s\": the Index did not open\n", keyword.c_str());
    return false;
  }
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  if (printCount) std::printf("index: %ld keywords\n", static_cast<long>(count));
  // The viewer's list is a Unicode window: its texts are read as such.
  wchar_t wanted[256] = {};
  MultiByteToWideChar(CP_ACP, 0, keyword.c_str(), -1, wanted, 256);
  LRESULT at = -1;
  for (LRESULT i = 0; i < count && at < 0; ++i) {
    wchar_t text[256] = {};
    if (SendMessageW(list, LB_GETTEXTLEN, i, 0) >= 256) continue;
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    if (std::wcscmp(wanted, text) == 0) at = i;
  }
  if (at < 0) {
    std::printf("keyword \"%s\": not in the Index\n", keyword.c_str());
    return false;
  }
  SendMessageA(list, LB_SETCURSEL, at, 0);
  PostMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_DBLCLK),
               reinterpret_cast<LPARAM>(list));
  return WaitForTitle("keyword \"" + keyword + "\"", title);
}

// Clicks the last jump whose text is TEXT in the topic shown.
bool FollowJump(const std::string& jumpText, const std::string& title) {
  HWND viewer = Viewer();
  HWND textWindow = viewer != nullptr ? TextWindow(viewer) : nullptr;
  const std::string text = viewer != nullptr ? TextShown(viewer) : std::string();
  const size_t at = text.rfind(jumpText);
  if (textWindow == nullptr || at == std::string::npos) {
    std::printf("jump \"%s\": not in the topic shown\n", jumpText.c_str());
    return false;
  }
  // The control counts a paragraph end as one character, WM_GETTEXT as two.
  size_t index = at;
  for (size_t p = text.find("\r\n"); p != std::string::npos && p < at;
       p = text.find("\r\n", p + 2)) {
    --index;
  }
  // The middle of the jump's first characters, in the control's client area.
  LRESULT pos = SendMessageA(textWindow, EM_POSFROMCHAR, index + 1, 0);
  const int x = static_cast<short>(LOWORD(pos)) + 3, y = static_cast<short>(HIWORD(pos)) + 6;
  PostMessageA(textWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageA(textWindow, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  return WaitForTitle("jump \"" + jumpText + "\"", title);
}

bool ShowContext(const char* file, DWORD context, const std::string& title) {
  if (!WinHelpA(nullptr, file, HELP_CONTEXT, context)) {
    std::printf("context %lu: WinHelpA failed\n", context);
    return false;
  }
  std::string shown;
  for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
    HWND viewer = FindWindowA(kViewerClass, nullptr);
    if (viewer != nullptr && IsWindowVisible(viewer)) {
      shown = FirstLineShown(viewer);
      if (shown == title) {
        char caption[256] = {};
        GetWindowTextA(viewer, caption, sizeof(caption));
        std::printf("context %lu: \"%s\" in \"%s\"\n", context, shown.c_str(), caption);
        return true;
      }
    }
    Sleep(kPollMs);
  }
  std::printf("context %lu: expected \"%s\", the viewer shows \"%s\"\n", context, title.c_str(),
              shown.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--quit") == 0) {
    WinHelpA(nullptr, argv[2], HELP_QUIT, 0);
    return 0;
  }
  if (argc >= 5 && (std::strcmp(argv[1], "--index") == 0 || std::strcmp(argv[1], "--jump") == 0)) {
    const bool index = std::strcmp(argv[1], "--index") == 0;
    if (!WinHelpA(nullptr, argv[2], HELP_CONTEXT, std::strtoul(argv[3], nullptr, 10))) return 1;
    for (int i = 4; i < argc; ++i) {
      const char* equals = std::strchr(argv[i], '=');
      if (equals == nullptr) {
        std::fprintf(stderr, "vrnx-help-check: '%s' is not TEXT=TITLE\n", argv[i]);
        return 2;
      }
      const std::string text(argv[i], static_cast<size_t>(equals - argv[i]));
      if (i == 4) Sleep(1000);  // the first topic painted, so that its jumps have places
      if (!(index ? ShowKeyword(text, equals + 1, i == 4) : FollowJump(text, equals + 1))) return 1;
      Sleep(500);
    }
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: vrnx-help-check FILE CONTEXT=TITLE... | --index FILE CONTEXT "
                 "KEYWORD=TITLE... | --jump FILE CONTEXT TEXT=TITLE... | --quit FILE\n");
    return 2;
  }
  const char* file = argv[1];
  for (int i = 2; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    char* end = nullptr;
    unsigned long context = std::strtoul(argv[i], &end, 10);
    if (equals == nullptr || end != equals) {
      std::fprintf(stderr, "vrnx-help-check: '%s' is not CONTEXT=TITLE\n", argv[i]);
      return 2;
    }
    if (!ShowContext(file, context, equals + 1)) return 1;
  }
  // Painting follows the text; give it a moment before a picture is taken.
  Sleep(1000);
  RECT r{};
  GetWindowRect(FindWindowA(kViewerClass, nullptr), &r);
  std::printf("window %ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
  return 0;
}
