#include "work_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>

namespace brisenvolt::repo {
namespace {

// More threads than this gained nothing on an 8-core machine: the checks then wait on the
// kernel's path lookups.
constexpr std::size_t kMaxThreads = 8;

}  // namespace

struct WorkPool::Job::State {
  std::size_t count = 0;
  const Task* task = nullptr;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> slots{1};  // slot 0 is the caller's
  // Guarded by the pool's mutex:
  std::size_t inside = 0;  // pool threads working on it
  bool queued = false;
};

WorkPool::WorkPool(std::size_t workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { worker(); });
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

WorkPool& WorkPool::shared() {
  // Never destroyed: a command may still be running on some thread while the process exits.
  static WorkPool* const pool = [] {
    const std::size_t machine = std::max(1u, std::thread::hardware_concurrency());
    return new WorkPool(std::min(machine, kMaxThreads) - 1);
  }();
  return *pool;
}

void WorkPool::work_on(Job::State& job, std::size_t slot) {
  for (std::size_t i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
    try {
      (*job.task)(slot, i);
    } catch (...) {
      std::terminate();  // tasks give their failures as values
    }
  }
}

void WorkPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    Job::State* job = queue_.front();
    if (job->next.load() >= job->count) {
      queue_.pop_front();
      job->queued = false;
      continue;
    }
    ++job->inside;
    const std::size_t slot = job->slots.fetch_add(1);
    lock.unlock();
    work_on(*job, slot);
    lock.lock();
    if (job->queued) {
      std::erase(queue_, job);
      job->queued = false;
    }
    if (--job->inside == 0) done_.notify_all();
  }
}

WorkPool::Job WorkPool::start(std::size_t count, const Task& task) {
  auto state = std::make_unique<Job::State>();
  state->count = count;
  state->task = &task;
  if (count > 1 && !threads_.empty()) {
    {
      std::lock_guard lock(mutex_);
      state->queued = true;
      queue_.push_back(state.get());
    }
    wake_.notify_all();
  }
  return Job(*this, std::move(state));
}

WorkPool::Job::Job(WorkPool& pool, std::unique_ptr<State> state)
    : pool_(pool), state_(std::move(state)) {}

WorkPool::Job::~Job() { wait(); }

void WorkPool::Job::wait() {
  if (!state_) return;
  pool_.work_on(*state_, 0);
  {
    std::unique_lock lock(pool_.mutex_);
    if (state_->queued) {
      std::erase(pool_.queue_, state_.get());
      state_->queued = false;
    }
    pool_.done_.wait(lock, [&] { return state_->inside == 0; });
  }
  state_.reset();
}

}  // namespace brisenvolt::repo
