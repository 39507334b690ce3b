#include "shell/command_queue.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace brisenvolt::host::shell {

// Shared by the queue and its thread, so that a thread left running at shutdown still has it.
struct CommandQueue::Worker {
  struct Job {
    std::uint64_t id;
    Request request;
  };
  Runner run;
  ToMain to_main;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable settled;
  std::deque<Job> jobs;
  bool running = false;
  bool stopping = false;
  std::thread thread;
};

// The responders of the requests not yet answered, by id. Only the main thread touches it, and
// only there are WebKit's reply handles released.
struct CommandQueue::Waiting {
  std::unordered_map<std::uint64_t, Responder> responders;
  std::uint64_t next_id = 0;
};

namespace {

void answer(const std::weak_ptr<CommandQueue::Waiting>& weak, std::uint64_t id,
            const Reply& reply) {
  const auto waiting = weak.lock();
  if (!waiting) return;  // the queue is gone: nobody to answer
  const auto found = waiting->responders.find(id);
  if (found == waiting->responders.end()) return;
  const auto responder = std::move(found->second);
  waiting->responders.erase(found);
  responder(reply);
}

void work(const std::shared_ptr<CommandQueue::Worker>& worker,
          const std::weak_ptr<CommandQueue::Waiting>& waiting) {
  // Named for logs and debuggers; the main thread keeps the process's name.
  pthread_setname_np(pthread_self(), "commands");
  std::unique_lock lock(worker->mutex);
  for (;;) {
    worker->wake.wait(lock, [&] { return worker->stopping || !worker->jobs.empty(); });
    if (worker->stopping) break;
    auto job = std::move(worker->jobs.front());
    worker->jobs.pop_front();
    worker->running = true;
    lock.unlock();
    Reply reply = worker->run(job.request);
    worker->to_main(
        [waiting, id = job.id, reply = std::move(reply)] { answer(waiting, id, reply); });
    lock.lock();
    worker->running = false;
    worker->settled.notify_all();
  }
  worker->running = false;
  worker->settled.notify_all();
}

}  // namespace

std::expected<std::unique_ptr<CommandQueue>, std::string> CommandQueue::start(Runner run,
                                                                              ToMain to_main) {
  auto worker = std::make_shared<Worker>();
  worker->run = std::move(run);
  worker->to_main = std::move(to_main);
  auto waiting = std::make_shared<Waiting>();
  try {
    worker->thread = std::thread(work, worker, std::weak_ptr<Waiting>(waiting));
  } catch (const std::system_error& e) {
    return std::unexpected("unable to start the commands thread: " + std::string(e.what()));
  }
  return std::unique_ptr<CommandQueue>(new CommandQueue(std::move(worker), std::move(waiting)));
}

CommandQueue::CommandQueue(std::shared_ptr<Worker> worker, std::shared_ptr<Waiting> waiting)
    : worker_(std::move(worker)), waiting_(std::move(waiting)) {}

CommandQueue::~CommandQueue() {
  bool running = false;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stopping = true;
    running = worker_->running;
  }
  worker_->wake.notify_all();
  // An idle thread ends at once; one inside a command is left to finish it on its own, holding
  // its share of the worker.
  if (running) {
    worker_->thread.detach();
  } else {
    worker_->thread.join();
  }
}

void CommandQueue::push(Request request, Responder responder) {
  const auto id = waiting_->next_id++;
  waiting_->responders.emplace(id, std::move(responder));
  {
    std::lock_guard lock(worker_->mutex);
    worker_->jobs.push_back({id, std::move(request)});
  }
  worker_->wake.notify_one();
}

bool CommandQueue::stop(std::chrono::milliseconds limit) {
  std::unique_lock lock(worker_->mutex);
  worker_->stopping = true;
  worker_->wake.notify_all();
  return worker_->settled.wait_for(lock, limit, [&] { return !worker_->running; });
}

bool CommandQueue::busy() const {
  std::lock_guard lock(worker_->mutex);
  return worker_->running || (!worker_->stopping && !worker_->jobs.empty());
}

}  // namespace brisenvolt::host::shell
