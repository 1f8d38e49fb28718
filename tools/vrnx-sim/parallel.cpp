/*
 * Hands out piece indices through one atomic counter that the pool threads and the caller both
 * draw from. A new job number, set under the lock, announces the job, and the caller returns only
 * after each pool thread has checked back in. The next call reuses the same fields, so calls must
 * not overlap or nest.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vrnxsim {
namespace {

constexpr unsigned kMostThreads = 16;

struct Pool {
  std::mutex lock;
  std::condition_variable wake;  // a new job, or the end
  std::condition_variable done;  // a thread has finished its share
  std::vector<std::thread> threads;
  const std::function<void(std::size_t)>* piece = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::size_t busy = 0;
  uint64_t job = 0;
  bool stop = false;

  // Takes pieces until none is left.
  void Share() {
    // With count 3, draws 0, 1 and 2 run; a thread drawing 3 or more leaves.
    for (std::size_t k; (k = next.fetch_add(1)) < count;) (*piece)(k);
  }

  void Work() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return stop || job != seen; });
        if (stop) return;
        seen = job;
      }
      Share();
      std::lock_guard guard(lock);
      if (--busy == 0) done.notify_one();
    }
  }

  Pool() {
    // An unknown core count reads as 0 and becomes 1: no threads, the caller does all.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    for (unsigned t = 1; t < n; ++t) threads.emplace_back([this] { Work(); });
  }

  ~Pool() {
    {
      std::lock_guard guard(lock);
      stop = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }
};

}  // namespace

void RunInParallel(std::size_t count, const std::function<void(std::size_t)>& piece) {
  if (count <= 1) {
    if (count == 1) piece(0);
    return;
  }
  static Pool pool;
  {
    std::lock_guard guard(pool.lock);
    pool.piece = &piece;
    pool.count = count;
    pool.next = 0;
    // Counts threads, not pieces: one that finds nothing left still checks in.
    pool.busy = pool.threads.size();
    ++pool.job;
  }
  pool.wake.notify_all();
  pool.Share();
  std::unique_lock guard(pool.lock);
  pool.done.wait(guard, [&] { return pool.busy == 0; });
}

}  // namespace vrnxsim
