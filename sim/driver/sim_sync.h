// A mutex and a condition variable for the simulated driver. The Windows
// cross compiler's thread model has no std::mutex, so that build uses the
// kernel's slim locks; natively the standard ones (which TSan understands).
#pragma once

#if defined(_WIN32)
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <windows.h>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#endif

#if defined(_WIN32)

struct SimMutex {
  SRWLOCK lock = SRWLOCK_INIT;
};

class SimLock {
 public:
  explicit SimLock(SimMutex& mutex) : mutex_(mutex) { AcquireSRWLockExclusive(&mutex_.lock); }
  ~SimLock() { ReleaseSRWLockExclusive(&mutex_.lock); }
  SimLock(const SimLock&) = delete;
  SimLock& operator=(const SimLock&) = delete;
  SRWLOCK* native() { return &mutex_.lock; }

 private:
  SimMutex& mutex_;
};

struct SimCondition {
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
  void Wait(SimLock& lock) { SleepConditionVariableSRW(&condition, lock.native(), INFINITE, 0); }
  void WaitMs(SimLock& lock, int ms) {
    SleepConditionVariableSRW(&condition, lock.native(), static_cast<DWORD>(ms), 0);
  }
  void NotifyAll() { WakeAllConditionVariable(&condition); }
};

#else

struct SimMutex {
  std::mutex mutex;
};

class SimLock {
 public:
  explicit SimLock(SimMutex& mutex) : lock_(mutex.mutex) {}
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

struct SimCondition {
  std::condition_variable condition;
  void Wait(SimLock& lock) { condition.wait(lock.native()); }
  void WaitMs(SimLock& lock, int ms) {
    condition.wait_for(lock.native(), std::chrono::milliseconds(ms));
  }
  void NotifyAll() { condition.notify_all(); }
};

#endif
