#include "bridge/command_queue.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace brisenvolt::host {
namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 60s;

// Requests are named "<lane> <name>": the lane "-" orders nothing, and a lane written "!x" is the
// lane x for a command that starts git.
Lane lane_of(const std::string& name) {
  std::string key = name.substr(0, name.find(' '));
  const bool git = key.starts_with('!');
  if (git) key.erase(0, 1);
  return Lane{key == "-" ? "" : key, git};
}

// The commands' side: records what started on which thread and answers with the request's name.
// A request whose name contains "hold" waits until the test releases it by name. The calls handed
// to the main thread wait in a mailbox that the test, standing in for the main loop, runs.
struct Backend {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started;
  std::map<std::string, std::string> threads;  // request -> thread name
  std::set<std::string> released;
  std::deque<std::function<void()>> mailbox;

  std::string run(const std::string& request) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock lock(mutex);
    started.push_back(request);
    threads[request] = name;
    changed.notify_all();
    if (request.find("hold") != std::string::npos) {
      changed.wait(lock, [&] { return released.contains(request); });
    }
    return request;
  }
  void to_main(std::function<void()> call) {
    std::lock_guard lock(mutex);
    mailbox.push_back(std::move(call));
    changed.notify_all();
  }
  void release(const std::string& name) {
    std::lock_guard lock(mutex);
    released.insert(name);
    changed.notify_all();
  }
  template <typename Pred>
  void wait(Pred pred, const char* what) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kDeadline, pred)) << "timed out waiting for " << what;
  }
  void wait_started(const std::string& name) {
    wait([&] { return std::ranges::find(started, name) != started.end(); }, name.c_str());
  }
  bool has_started(const std::string& name) {
    std::lock_guard lock(mutex);
    return std::ranges::find(started, name) != started.end();
  }
  // Runs the handed-over calls on this thread until `n` of them have run.
  void run_mailbox(std::size_t n) {
    for (std::size_t done = 0; done < n; ++done) {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, kDeadline, [&] { return !mailbox.empty(); }))
          << "timed out waiting for reply " << done + 1 << " of " << n;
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
    auto q = CommandQueue::start([b](std::function<void()> call) { b->to_main(std::move(call)); });
    EXPECT_TRUE(q.has_value());
    return q ? *std::move(q) : nullptr;
  }
  void push(const std::string& name) {
    queue->push(
        lane_of(name),
        [b = backend, name](bool refused) {
          return refused ? std::string(CommandQueue::kClosingText) : b->run(name);
        },
        [this, name](std::string r) {
          replies[name].push_back(std::move(r));
          answer_order.push_back(name);
        });
  }
  // Answers what is handed to the main thread until `name` has been answered.
  void answer_until(const std::string& name) {
    while (!replies.contains(name)) backend->run_mailbox(1);
  }
};

TEST(CommandQueue, OneLaneRunsInArrivalOrderAndAnswersEachRequestOnce) {
  Fixture f;
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("repo-a cmd" + std::to_string(i));
  for (const auto& n : names) f.push(n);
  f.backend->run_mailbox(names.size());

  EXPECT_EQ(f.backend->started_now(), names);
  EXPECT_EQ(f.answer_order, names);
  for (const auto& n : names) EXPECT_EQ(f.replies[n], std::vector<std::string>{n}) << n;
  for (const auto& [name, thread] : f.backend->threads) EXPECT_EQ(thread, "commands") << name;
  EXPECT_FALSE(f.queue->busy());
}

// A lane waits for its running command; the other lanes, and requests that order nothing, do not.
TEST(CommandQueue, OtherLanesRunWhileOneWaits) {
  Fixture f;
  f.push("repo-a hold");
  f.push("repo-a after");
  f.backend->wait_started("repo-a hold");
  f.push("repo-b status");
  f.push("store prefs");
  f.push("- ping");
  f.push("- unknown");
  for (const char* n : {"repo-b status", "store prefs", "- ping", "- unknown"}) f.answer_until(n);
  EXPECT_FALSE(f.backend->has_started("repo-a after"));
  EXPECT_FALSE(f.replies.contains("repo-a hold"));
  EXPECT_TRUE(f.queue->busy());

  f.backend->release("repo-a hold");
  f.answer_until("repo-a after");
  const auto hold = std::ranges::find(f.answer_order, "repo-a hold");
  EXPECT_LT(hold, std::ranges::find(f.answer_order, "repo-a after"));
  EXPECT_FALSE(f.queue->busy());
}

// Commands that start git take threads of their own: with every one of them waiting on a remote,
// each local thread still serves another lane, and one more git command waits for its turn.
TEST(CommandQueue, CommandsWaitingOnGitHoldNoLocalThread) {
  Fixture f;
  std::vector<std::string> syncs, reads;
  for (std::size_t i = 0; i <= kNetworkThreads; ++i) {
    syncs.push_back("!repo-" + std::to_string(i) + " sync hold");
  }
  for (std::size_t i = 0; i < kNetworkThreads; ++i) f.push(syncs[i]);
  for (std::size_t i = 0; i < kNetworkThreads; ++i) f.backend->wait_started(syncs[i]);
  f.push(syncs.back());
  for (std::size_t i = 0; i < kLocalThreads; ++i) {
    reads.push_back("local-" + std::to_string(i) + " hold");
    f.push(reads.back());
  }
  for (const auto& r : reads) f.backend->wait_started(r);
  EXPECT_FALSE(f.backend->has_started(syncs.back()));
  for (std::size_t i = 0; i < kNetworkThreads; ++i) {
    EXPECT_EQ(f.backend->threads[syncs[i]], "git commands") << syncs[i];
  }

  f.backend->release(syncs.front());
  f.backend->wait_started(syncs.back());
  for (const auto& r : reads) f.backend->release(r);
  for (const auto& s : syncs) f.backend->release(s);
  for (const auto& n : syncs) f.answer_until(n);
  for (const auto& n : reads) f.answer_until(n);
  EXPECT_FALSE(f.queue->busy());
}

// After close, a request that would start git is answered without running, in its turn; the
// others still run, and the queue reports idle only after the last reply.
TEST(CommandQueue, AfterCloseGitIsNotStartedAndTheRestFinishes) {
  Fixture f;
  f.push("repo-a hold");
  f.push("!repo-a sync");
  f.push("repo-a status");
  f.backend->wait_started("repo-a hold");
  f.queue->close();
  f.push("!repo-b publish");
  f.push("store prefs");

  bool idle = false;
  f.queue->when_idle([&] { idle = true; });
  f.answer_until("!repo-b publish");
  f.answer_until("store prefs");
  EXPECT_FALSE(idle);
  f.backend->release("repo-a hold");
  f.answer_until("repo-a status");
  EXPECT_TRUE(idle);

  const std::string refused(CommandQueue::kClosingText);
  EXPECT_EQ(f.replies["!repo-a sync"], std::vector<std::string>{refused});
  EXPECT_EQ(f.replies["!repo-b publish"], std::vector<std::string>{refused});
  EXPECT_EQ(f.replies["repo-a status"], std::vector<std::string>{"repo-a status"});
  const auto started = f.backend->started_now();
  EXPECT_EQ(std::ranges::count_if(started, [](const auto& n) { return n.starts_with('!'); }), 0);
  const auto at = [&](const char* n) { return std::ranges::find(f.answer_order, n); };
  EXPECT_LT(at("repo-a hold"), at("!repo-a sync"));
  EXPECT_LT(at("!repo-a sync"), at("repo-a status"));
}

// What the program may leave behind at its end: only commands waiting on git, and what waits
// behind them in their lanes.
TEST(CommandQueue, OnlyGitLeftWhenNothingElseCanRun) {
  Fixture f;
  f.push("!repo-a sync hold");
  f.push("repo-a status");
  f.backend->wait_started("!repo-a sync hold");
  f.queue->close();
  EXPECT_TRUE(f.queue->only_git_left());
  EXPECT_TRUE(f.queue->busy());

  f.push("repo-b hold");
  f.backend->wait_started("repo-b hold");
  EXPECT_FALSE(f.queue->only_git_left());
  f.backend->release("repo-b hold");
  f.answer_until("repo-b hold");
  EXPECT_TRUE(f.queue->only_git_left());

  f.backend->release("!repo-a sync hold");
  f.answer_until("repo-a status");
  EXPECT_FALSE(f.queue->busy());
}

TEST(CommandQueue, WhenIdleRunsAtOnceWhenNothingWaits) {
  Fixture f;
  bool idle = false;
  f.queue->when_idle([&] { idle = true; });
  EXPECT_TRUE(idle);
}

}  // namespace
}  // namespace brisenvolt::host
