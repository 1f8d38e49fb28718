#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vrnxsim {
namespace {

constexpr unsigned kMostThreads = 16;
// The caller's spins on the last helpers before it sleeps: a helper's piece
// is short, and a sleep and its wake-up would cost more than the wait.
constexpr int kSpinsBeforeSleep = 256;

// Each helper sleeps on its own word, so a job wakes only the helpers it
// uses. The caller wakes the first; each helper woken wakes up to two more
// before it starts, so the caller pays one wake-up per job and the others
// join within a few hops.
struct Helper {
  std::atomic<uint32_t> go{0};  // bumped for each job the helper is in
  std::thread thread;
};

struct Pool {
  std::vector<Helper> helpers;
  // The job: written by the caller before it wakes the first helper, read
  // by the helpers in it; the next job starts only when all of them left.
  const std::function<void(std::size_t)>* piece = nullptr;
  std::size_t count = 0;
  std::size_t used = 0;  // helpers in the job
  std::atomic<std::size_t> next{0};
  std::atomic<uint32_t> busy{0};  // helpers in the job not finished yet
  std::atomic<bool> stop{false};

  // Takes pieces until none is left.
  void Share() {
    // With count 3, draws 0, 1 and 2 run; a thread drawing 3 or more leaves.
    for (std::size_t k; (k = next.fetch_add(1)) < count;) (*piece)(k);
  }

  void Wake(std::size_t h) {
    helpers[h].go.fetch_add(1, std::memory_order_release);
    helpers[h].go.notify_one();
  }

  void Work(std::size_t h) {
    uint32_t seen = 0;
    for (;;) {
      helpers[h].go.wait(seen, std::memory_order_acquire);
      seen = helpers[h].go.load(std::memory_order_acquire);
      if (stop.load(std::memory_order_acquire)) return;
      for (std::size_t c = 2 * h + 1; c <= 2 * h + 2 && c < used; ++c) Wake(c);
      Share();
      if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1) busy.notify_one();
    }
  }

  Pool() : helpers(std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads) - 1) {
    for (std::size_t h = 0; h < helpers.size(); ++h) {
      helpers[h].thread = std::thread([this, h] { Work(h); });
    }
  }

  ~Pool() {
    stop.store(true, std::memory_order_release);
    for (std::size_t h = 0; h < helpers.size(); ++h) Wake(h);
    for (Helper& h : helpers) h.thread.join();
  }

  void Run(std::size_t n, const std::function<void(std::size_t)>& p, std::size_t wanted) {
    piece = &p;
    count = n;
    used = std::min({wanted, n - 1, helpers.size()});
    next.store(0, std::memory_order_relaxed);
    busy.store(static_cast<uint32_t>(used), std::memory_order_relaxed);
    if (used > 0) Wake(0);
    Share();
    for (int spins = 0;; ++spins) {
      const uint32_t left = busy.load(std::memory_order_acquire);
      if (left == 0) break;
      if (spins < kSpinsBeforeSleep) {
        std::this_thread::yield();
      } else {
        busy.wait(left, std::memory_order_acquire);
      }
    }
  }
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void RunInParallel(std::size_t count, const std::function<void(std::size_t)>& piece,
                   std::size_t helpers) {
  if (count <= 1 || helpers == 0) {
    for (std::size_t k = 0; k < count; ++k) piece(k);
    return;
  }
  ThePool().Run(count, piece, helpers);
}

void RunInParallel(std::size_t count, const std::function<void(std::size_t)>& piece) {
  RunInParallel(count, piece, PoolHelpers());
}

std::size_t PoolHelpers() { return ThePool().helpers.size(); }

}  // namespace vrnxsim
