#include "bridge/command_queue.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brisenvolt::host {

namespace {
enum Kind : std::size_t { local = 0, network = 1 };
}  // namespace

// Shared by the queue and its threads.
struct CommandQueue::Shared {
  struct Job {
    std::uint64_t id;
    Work work;
    bool starts_git;
  };
  struct LaneState {
    std::deque<Job> jobs;
    bool running = false;
  };

  ToMain to_main;
  mutable std::mutex mutex;
  std::condition_variable wake[2];
  // Only lanes with a job running or waiting; a lane is in `ready` while its first job waits for
  // a thread of that job's kind and none of the lane's jobs runs.
  std::unordered_map<std::string, LaneState> lanes;
  std::deque<std::string> ready[2];
  std::size_t running[2] = {0, 0};
  std::size_t waiting = 0;
  std::uint64_t unordered = 0;  // names the lanes of requests that order nothing
  bool closing = false;
  bool stopping = false;
  std::vector<std::thread> threads;

  static Kind kind_of(const Job& job) { return job.starts_git ? network : local; }

  // Under the lock.
  void make_ready(const std::string& key, const LaneState& lane) {
    const Kind kind = kind_of(lane.jobs.front());
    ready[kind].push_back(key);
    wake[kind].notify_one();
  }
  bool busy() const { return running[local] + running[network] + waiting > 0; }
};

// The responders of the requests not yet answered, by id. Only the main thread touches it, and
// only there are WebKit's reply handles released.
struct CommandQueue::Waiting {
  const Shared* shared;  // lives as long as the queue, which owns this
  std::unordered_map<std::uint64_t, Responder> responders;
  std::uint64_t next_id = 0;
  std::function<void()> on_idle;
};

namespace {

void answer(const std::weak_ptr<CommandQueue::Waiting>& weak, std::uint64_t id, std::string reply) {
  const auto waiting = weak.lock();
  if (!waiting) return;  // the queue is gone: nobody to answer
  if (const auto found = waiting->responders.find(id); found != waiting->responders.end()) {
    const auto responder = std::move(found->second);
    waiting->responders.erase(found);
    responder(std::move(reply));
  }
  if (!waiting->on_idle) return;
  {
    std::lock_guard lock(waiting->shared->mutex);
    if (waiting->shared->busy()) return;
  }
  std::exchange(waiting->on_idle, nullptr)();
}

void work(CommandQueue::Shared& shared, Kind kind,
          const std::weak_ptr<CommandQueue::Waiting>& waiting) {
  // Named for logs and debuggers; the main thread keeps the process's name.
  pthread_setname_np(pthread_self(), kind == local ? "commands" : "git commands");
  std::unique_lock lock(shared.mutex);
  for (;;) {
    shared.wake[kind].wait(lock, [&] { return shared.stopping || !shared.ready[kind].empty(); });
    if (shared.stopping) return;
    const std::string key = std::move(shared.ready[kind].front());
    shared.ready[kind].pop_front();
    // References into an unordered_map stay valid while other lanes come and go.
    auto& lane = shared.lanes.at(key);
    auto job = std::move(lane.jobs.front());
    lane.jobs.pop_front();
    lane.running = true;
    --shared.waiting;
    ++shared.running[kind];
    const bool refused = shared.closing && job.starts_git;
    lock.unlock();
    std::string reply = job.work(refused);
    job.work = nullptr;  // what the request held goes now, off the main thread
    lock.lock();
    // Handed over before the lane's next job can start, so that its replies keep their order,
    // and before the counts drop, so that the main thread sees the queue idle only after the
    // last reply.
    shared.to_main([waiting, id = job.id, reply = std::move(reply)]() mutable {
      answer(waiting, id, std::move(reply));
    });
    --shared.running[kind];
    lane.running = false;
    if (lane.jobs.empty()) {
      shared.lanes.erase(key);
    } else {
      shared.make_ready(key, lane);
    }
  }
}

void stop_threads(CommandQueue::Shared& shared) {
  {
    std::lock_guard lock(shared.mutex);
    shared.stopping = true;
  }
  for (auto& wake : shared.wake) wake.notify_all();
  for (auto& thread : shared.threads) thread.join();
}

}  // namespace

std::expected<std::unique_ptr<CommandQueue>, std::string> CommandQueue::start(ToMain to_main) {
  auto shared = std::make_shared<Shared>();
  shared->to_main = std::move(to_main);
  auto waiting = std::make_shared<Waiting>();
  waiting->shared = shared.get();
  std::unique_ptr<CommandQueue> queue(new CommandQueue(shared, waiting));
  const std::weak_ptr<Waiting> weak = waiting;
  try {
    for (std::size_t i = 0; i < kLocalThreads + kNetworkThreads; ++i) {
      const Kind kind = i < kLocalThreads ? local : network;
      shared->threads.emplace_back([&s = *shared, kind, weak] { work(s, kind, weak); });
    }
  } catch (const std::system_error& e) {
    return std::unexpected("unable to start the command threads: " + std::string(e.what()));
  }
  return queue;
}

CommandQueue::CommandQueue(std::shared_ptr<Shared> shared, std::shared_ptr<Waiting> waiting)
    : shared_(std::move(shared)), waiting_(std::move(waiting)) {}

CommandQueue::~CommandQueue() { stop_threads(*shared_); }

void CommandQueue::push(const Lane& lane, Work work, Responder responder) {
  const auto id = waiting_->next_id++;
  waiting_->responders.emplace(id, std::move(responder));
  std::lock_guard lock(shared_->mutex);
  const std::string key =
      lane.key.empty() ? std::string(1, '\0') + std::to_string(shared_->unordered++) : lane.key;
  auto& state = shared_->lanes[key];
  state.jobs.push_back({id, std::move(work), lane.starts_git});
  ++shared_->waiting;
  if (!state.running && state.jobs.size() == 1) shared_->make_ready(key, state);
}

void CommandQueue::close() {
  std::lock_guard lock(shared_->mutex);
  shared_->closing = true;
}

bool CommandQueue::busy() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->busy();
}

bool CommandQueue::only_git_left() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running[local] == 0 && shared_->ready[local].empty() &&
         shared_->ready[network].empty();
}

void CommandQueue::when_idle(std::function<void()> call) {
  if (!busy()) {
    call();
    return;
  }
  waiting_->on_idle = std::move(call);
}

}  // namespace brisenvolt::host
