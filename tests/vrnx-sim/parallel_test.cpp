// vrnx-sim's pool: every piece of a job runs once and is done when the job
// returns, on no more threads than the job asked for, and the helpers it
// asked for all take part, job after job.
#include "parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Job {
  std::size_t count;
  std::size_t helpers;
};

// Runs the job; the times each piece ran and the threads that ran them.
struct Ran {
  std::vector<int> times;
  std::set<std::thread::id> threads;
};

Ran RunJob(const Job& job) {
  Ran ran;
  ran.times.assign(job.count, 0);
  std::mutex lock;
  vrnxsim::RunInParallel(
      job.count,
      [&](std::size_t k) {
        {
          std::lock_guard guard(lock);
          ran.times[k] += 1;
          ran.threads.insert(std::this_thread::get_id());
        }
        // Long enough for any helper woken to find pieces left.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      },
      job.helpers);
  return ran;
}

TEST(Pool, EveryPieceRunsOnceOnNoMoreThreadsThanAskedFor) {
  const Job jobs[] = {{0, 4},  {1, 4},   {1, 0},   {5, 0},      {2, 1},  {3, 1},
                      {16, 2}, {100, 3}, {7, 100}, {1000, 100}, {2, 100}};
  for (const Job& job : jobs) {
    const Ran ran = RunJob(job);
    EXPECT_EQ(std::count(ran.times.begin(), ran.times.end(), 1),
              static_cast<std::ptrdiff_t>(job.count))
        << job.count << " pieces, " << job.helpers << " helpers";
    const std::size_t most = job.count <= 1 ? 1 : std::min(job.count, job.helpers + 1);
    EXPECT_LE(ran.threads.size(), most) << job.count << " pieces, " << job.helpers << " helpers";
    if (job.count == 1 || job.helpers == 0) {
      EXPECT_TRUE(ran.threads.empty() || *ran.threads.begin() == std::this_thread::get_id())
          << job.count << " pieces, " << job.helpers << " helpers: not on the caller";
    }
  }
}

TEST(Pool, JobAfterJobEveryPieceRunsOnce) {
  // Jobs of every size one after the other, as the cycles of a run give
  // them: a helper woken late or twice would run a piece of the wrong job.
  for (int round = 0; round < 3000; ++round) {
    const Job job{static_cast<std::size_t>(round % 37), static_cast<std::size_t>(round % 5)};
    std::vector<std::atomic<int>> times(job.count);
    vrnxsim::RunInParallel(
        job.count, [&](std::size_t k) { times[k].fetch_add(1); }, job.helpers);
    for (std::size_t k = 0; k < job.count; ++k) {
      ASSERT_EQ(times[k].load(), 1) << "job " << round << ", piece " << k;
    }
  }
}

TEST(Pool, AllHelpersAskedForTakePart) {
  // Each piece waits until every thread of the job has one: a helper never
  // woken would leave the others waiting until the time runs out.
  for (std::size_t helpers : {1u, 2u, 3u, 6u}) {
    const std::size_t used = std::min(helpers, vrnxsim::PoolHelpers());
    std::atomic<std::size_t> started{0};
    std::atomic<bool> allThere{true};
    vrnxsim::RunInParallel(
        used + 1,
        [&](std::size_t) {
          started.fetch_add(1);
          const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (started.load() < used + 1) {
            if (std::chrono::steady_clock::now() > limit) {
              allThere = false;
              return;
            }
            std::this_thread::yield();
          }
        },
        helpers);
    EXPECT_TRUE(allThere.load()) << helpers << " helpers asked for, " << started.load() << " of "
                                 << used + 1 << " pieces started";
  }
}

}  // namespace
