#pragma once
// One bounded pool of threads for the whole process, so that work split over threads (a status's
// checks, a group's children, each splitting its own) never multiplies threads. A caller takes
// part in its own work: it runs tasks of its job until none is left and then waits only for the
// tasks that other threads are running. Nested jobs therefore never deadlock, and a pool with no
// free thread still gets every job done, on its caller. Private to the engine.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brisenvolt::repo {

class WorkPool {
 public:
  // A pool with this many threads of its own (0: every job runs on its caller).
  explicit WorkPool(std::size_t workers);
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  ~WorkPool();

  // The process's pool, created on first use and sized to the machine with a small cap.
  static WorkPool& shared();

  // Threads of the pool's own; a job runs on at most workers() + 1 threads, its caller included.
  std::size_t workers() const { return threads_.size(); }

  // task(slot, i) for each i in [0, count). slot is below workers() + 1 and tells the threads of
  // one job apart (0 is always the caller), so that a task can keep per-thread state, such as a
  // libgit2 handle, in a table of that size. Tasks report their results as values: one that
  // throws ends the process.
  using Task = std::function<void(std::size_t slot, std::size_t i)>;

  // A job that has been started: the pool's threads work on it meanwhile, and wait() takes part
  // and returns when every task is done. The destructor waits too. The task must outlive it.
  class Job {
   public:
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job();
    void wait();

   private:
    friend class WorkPool;
    struct State;
    Job(WorkPool& pool, std::unique_ptr<State> state);
    WorkPool& pool_;
    std::unique_ptr<State> state_;
  };

  Job start(std::size_t count, const Task& task);
  Job start(std::size_t count, Task&& task) = delete;  // the task must outlive the job
  void run(std::size_t count, const Task& task) { start(count, task).wait(); }

 private:
  void worker();
  void work_on(Job::State& job, std::size_t slot);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job::State*> queue_;  // jobs with tasks not yet claimed, oldest first
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace brisenvolt::repo
