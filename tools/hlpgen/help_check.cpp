// vrnx-help-check: opens a help file in the system's help viewer at numeric
// contexts, the way the extension's Help buttons do (WinHelpA with
// HELP_CONTEXT), and checks that the viewer shows the expected topic.
//
//   vrnx-help-check FILE CONTEXT=TITLE...   each context in turn; the first
//                                           line of the viewer's text must be
//                                           TITLE. The last topic stays open
//                                           and the viewer's window rectangle
//                                           is printed as "window WxH+X+Y".
//   vrnx-help-check --quit FILE             closes the viewer.
//
// Exit code 0 when every topic was shown, 1 when one was not, 2 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The viewer's text up to its first line end; empty while none is shown.
std::string FirstLineShown(HWND viewer) {
  ViewerText found;
  EnumChildWindows(viewer, FindTextWindow, reinterpret_cast<LPARAM>(&found));
  if (found.textWindow == nullptr) return {};
  char text[512] = {};
  // WM_GETTEXT is carried across processes; GetWindowText would not ask.
  SendMessageA(found.textWindow, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
  std::string line(text);
  return line.substr(0, line.find_first_of("\r\n"));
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
  if (argc < 3) {
    std::fprintf(stderr, "usage: vrnx-help-check FILE CONTEXT=TITLE... | --quit FILE\n");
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
