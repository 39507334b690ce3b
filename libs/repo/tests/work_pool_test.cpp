/*
 * Checks the work pool's promises through its public calls. run hands each index to the task
 * exactly once, and slot 0 belongs to the calling thread. No slot is held by two tasks at once,
 * and no more threads take part than the workers plus the caller. Nested and concurrent calls all
 * finish, and a started job makes progress before wait. The shared pool is one small instance, and
 * a throwing task ends the process. Witness holds one atomic flag per slot and a mutex-guarded set
 * of thread ids that tasks report into.
 */
#include "work_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brisenvolt::repo {
namespace {

// Which threads ran tasks, and that no slot was held by two at once.
class Witness {
 public:
  // One flag per slot; the tests size it workers + 1 because slots run from 0, the caller's, up to
  // workers.
  explicit Witness(std::size_t slots) : held_(slots) {}
  void enter(std::size_t slot) {
    // A fatal assertion here returns only from enter, so the task itself carries on after
    // recording the failure.
    ASSERT_LT(slot, held_.size());
    // exchange answers the previous flag, so true means another task had not yet left this slot.
    EXPECT_FALSE(held_[slot].exchange(true)) << "slot " << slot << " held twice";
    std::lock_guard lock(mutex_);
    threads_.insert(std::this_thread::get_id());
  }
  void leave(std::size_t slot) { held_[slot] = false; }
  std::size_t threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  std::vector<std::atomic<bool>> held_;
  std::mutex mutex_;
  std::set<std::thread::id> threads_;
};

TEST(WorkPool, RunsEveryTaskOnceOnSlotsOfItsOwn) {
  // Zero workers checks that the caller alone still runs every task.
  for (const std::size_t workers : {0u, 1u, 3u}) {
    WorkPool pool(workers);
    ASSERT_EQ(pool.workers(), workers);
    // Counts cover no tasks, one, fewer than the slots, and many more than the slots.
    for (const std::size_t count : {0u, 1u, 2u, 1000u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(count) + " tasks");
      // One counter per index, so a task run twice or never shows as a value other than 1.
      std::vector<std::atomic<int>> runs(count);
      Witness witness(workers + 1);
      const auto caller = std::this_thread::get_id();
      pool.run(count, [&](std::size_t slot, std::size_t i) {
        witness.enter(slot);
        // Slot 0 must be the thread that called run.
        if (slot == 0) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
        }
        ++runs[i];
        witness.leave(slot);
      });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << i;
      // For example, 3 workers allow at most 4 distinct threads.
      EXPECT_LE(witness.threads(), workers + 1);
    }
  }
}

// Jobs inside tasks inside jobs: every task runs, on no more threads than the pool has and the
// one caller, and none waits forever for another.
TEST(WorkPool, NestedJobsNeitherMultiplyThreadsNorDeadlock) {
  WorkPool pool(3);
  std::atomic<std::size_t> leaves{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  // A std::function, so the lambda can call itself through the captured name.
  std::function<void(int)> nest = [&](int depth) {
    pool.run(4, [&](std::size_t, std::size_t) {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      if (depth == 0) {
        ++leaves;
        return;
      }
      nest(depth - 1);
    });
  };
  // Depths 3, 2, 1 and 0 each run 4 tasks, so 4^4 = 256 leaf tasks are expected.
  nest(3);
  EXPECT_EQ(leaves, 4u * 4 * 4 * 4);
  // 3 workers plus the one calling thread.
  EXPECT_LE(threads.size(), 4u);
}

// Several callers at once, each nesting: all finish, each with all of its tasks.
TEST(WorkPool, ManyCallersShareOnePool) {
  WorkPool pool(2);
  std::vector<std::thread> callers;
  std::vector<std::atomic<std::size_t>> done(6);
  for (std::size_t c = 0; c < done.size(); ++c) {
    // c is captured by value because the loop variable changes before the threads finish.
    callers.emplace_back([&, c] {
      pool.run(20, [&](std::size_t, std::size_t) {
        pool.run(5, [&](std::size_t, std::size_t) { ++done[c]; });
      });
    });
  }
  for (auto& t : callers) t.join();
  // Each caller runs 20 outer tasks of 5 inner ones, so 100 increments.
  for (const auto& d : done) EXPECT_EQ(d, 100u);
}

// A started job goes on while its caller does other work; wait() then finishes it.
TEST(WorkPool, AStartedJobRunsWhileItsCallerWorks) {
  WorkPool pool(2);
  std::atomic<std::size_t> ran{0};
  const WorkPool::Task task = [&](std::size_t, std::size_t) { ++ran; };
  auto job = pool.start(50, task);
  // The time limit turns a pool that never takes a task into a failed expectation instead of a
  // hang.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ran == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_GT(ran, 0u) << "no pool thread took a task before the caller waited";
  job.wait();
  EXPECT_EQ(ran, 50u);
}

TEST(WorkPool, TheSharedPoolIsOneAndSmall) {
  WorkPool& pool = WorkPool::shared();
  EXPECT_EQ(&pool, &WorkPool::shared());
  EXPECT_LT(pool.workers(), 8u);
  std::atomic<std::size_t> ran{0};
  pool.run(100, [&](std::size_t slot, std::size_t) {
    // Slots run from 0 to workers inclusive, hence less-or-equal.
    EXPECT_LE(slot, pool.workers());
    ++ran;
  });
  EXPECT_EQ(ran, 100u);
}

TEST(WorkPoolDeathTest, ATaskThatThrowsEndsTheProcess) {
  // The empty pattern accepts any death message. The pool is built inside the statement so it
  // exists only in the dying process.
  EXPECT_DEATH(
      {
        WorkPool pool(1);
        pool.run(4, [](std::size_t, std::size_t) { throw std::runtime_error("a bug"); });
      },
      "");
}

}  // namespace
}  // namespace brisenvolt::repo
