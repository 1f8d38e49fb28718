// GoogleTest's Notification on a Win32 event, for the Windows build: the
// compiler's win32 thread model has no std::mutex, which GoogleTest's own
// version of the class needs (forced into every GoogleTest compilation by
// windows.cmake, with GTEST_HAS_NOTIFICATION_ telling GoogleTest it is there).
#pragma once

#include <windows.h>

namespace testing::internal {

class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace testing::internal
