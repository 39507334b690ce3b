#include "shell/command_queue.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace brisenvolt::host::shell {
namespace {

using namespace std::chrono_literals;

// The commands' side: records what started on which thread, answers with the request's name, and
// holds requests named "hold..." until the test opens the gate. The calls handed to the main
// thread wait in a mailbox that the test, standing in for the main loop, runs.
struct Backend {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started;
  std::vector<std::string> threads;
  bool gate_open = false;
  std::deque<std::function<void()>> mailbox;

  Reply run(const Request& r) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock lock(mutex);
    started.push_back(r.name);
    threads.emplace_back(name);
    changed.notify_all();
    if (r.name.starts_with("hold")) changed.wait(lock, [&] { return gate_open; });
    return Reply{true, r.name};
  }
  void to_main(std::function<void()> call) {
    std::lock_guard lock(mutex);
    mailbox.push_back(std::move(call));
    changed.notify_all();
  }
  void open_gate() {
    std::lock_guard lock(mutex);
    gate_open = true;
    changed.notify_all();
  }
  void wait_started(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started.size() >= n; });
  }
  // Runs the handed-over calls on this thread until `n` of them have run.
  void run_mailbox(std::size_t n) {
    for (std::size_t done = 0; done < n; ++done) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !mailbox.empty(); });
      auto call = std::move(mailbox.front());
      mailbox.pop_front();
      lock.unlock();
      call();
    }
  }
  std::vector<std::string> started_now() {
    std::lock_guard lock(mutex);
    return started;
  }
};

struct Fixture {
  std::shared_ptr<Backend> backend = std::make_shared<Backend>();
  std::unique_ptr<CommandQueue> queue = start(backend);
  // request name -> the replies its own responder received
  std::map<std::string, std::vector<std::string>> replies;
  std::vector<std::string> answer_order;

  static std::unique_ptr<CommandQueue> start(const std::shared_ptr<Backend>& b) {
    auto q = CommandQueue::start([b](const Request& r) { return b->run(r); },
                                 [b](std::function<void()> call) { b->to_main(std::move(call)); });
    EXPECT_TRUE(q.has_value());
    return q ? *std::move(q) : nullptr;
  }
  void push(const std::string& name) {
    queue->push(Request{name, json::Value(json::Object{}), {}, {}}, [this, name](const Reply& r) {
      replies[name].push_back(r.text);
      answer_order.push_back(name);
    });
  }
};

TEST(CommandQueue, RunsInArrivalOrderOnTheCommandsThreadAndAnswersEachRequestOnce) {
  Fixture f;
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back((i % 3 == 0 ? "Nope" : "ping") + std::to_string(i));
  for (const auto& n : names) f.push(n);
  f.backend->run_mailbox(names.size());

  EXPECT_EQ(f.backend->started_now(), names);
  EXPECT_EQ(f.answer_order, names);
  for (const auto& n : names) EXPECT_EQ(f.replies[n], std::vector<std::string>{n}) << n;
  for (const auto& t : f.backend->threads) EXPECT_EQ(t, "commands");
  EXPECT_FALSE(f.queue->busy());
}

TEST(CommandQueue, LaterCommandsWaitForTheRunningOne) {
  Fixture f;
  f.push("hold");
  f.push("after");
  f.backend->wait_started(1);
  EXPECT_TRUE(f.queue->busy());
  // One thread runs the commands: while "hold" runs, nothing else can have started.
  EXPECT_EQ(f.backend->started_now(), std::vector<std::string>{"hold"});
  EXPECT_TRUE(f.answer_order.empty());

  f.backend->open_gate();
  f.backend->run_mailbox(2);
  EXPECT_EQ(f.answer_order, (std::vector<std::string>{"hold", "after"}));
}

TEST(CommandQueue, StopStartsNothingMoreAndReportsTheRunningCommand) {
  Fixture f;
  f.push("hold");
  f.push("never");
  f.backend->wait_started(1);
  EXPECT_FALSE(f.queue->stop(0ms));

  f.backend->open_gate();
  EXPECT_TRUE(f.queue->stop(60s));
  EXPECT_FALSE(f.queue->busy());
  f.backend->run_mailbox(1);
  EXPECT_EQ(f.answer_order, std::vector<std::string>{"hold"});
  EXPECT_EQ(f.backend->started_now(), std::vector<std::string>{"hold"});
}

TEST(CommandQueue, ClosingDoesNotWaitForTheRunningCommandAndDropsItsReply) {
  Fixture f;
  f.push("hold");
  f.push("never");
  f.backend->wait_started(1);
  f.queue.reset();  // returns although "hold" still runs

  f.backend->open_gate();
  f.backend->run_mailbox(1);  // the late reply reaches the main thread and answers nobody
  EXPECT_TRUE(f.answer_order.empty());
  EXPECT_EQ(f.backend->started_now(), std::vector<std::string>{"hold"});
}

}  // namespace
}  // namespace brisenvolt::host::shell
