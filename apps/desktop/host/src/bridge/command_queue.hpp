#pragma once
// The commands run in lanes, off the main thread. Requests of one lane run one at a time in the
// order they were pushed, so a read sent after a write sees it and the page gets that lane's
// replies in the order of its calls; different lanes run side by side. Local commands take one of
// kLocalThreads threads ("commands"), those that start git one of kNetworkThreads others ("git
// commands"), so a remote that never answers holds back no local lane. Each reply is handed
// back to the main thread, which answers the page; the main thread never waits on a command.
// No GTK here.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/lanes.hpp"

namespace brisenvolt::host {

class CommandQueue {
 public:
  // Runs one request on a command thread and gives the text that answers it; several run at once
  // for different lanes, so it and what it captures must be safe to use there. `refused`: the
  // program is closing and the request would start git, so it answers without running
  // (kClosingText).
  using Work = std::function<std::string(bool refused)>;
  // Answers the page; called on the main thread, once per pushed request.
  using Responder = std::function<void(std::string)>;
  // Hands a call over to the main thread; called on a command thread. Calls handed over keep
  // their order.
  using ToMain = std::function<void(std::function<void()>)>;

  // Fails when the threads cannot be started.
  static std::expected<std::unique_ptr<CommandQueue>, std::string> start(ToMain to_main);

  // Waits for the running commands; requests not yet started are dropped unanswered.
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Main thread only.
  void push(const Lane& lane, Work work, Responder responder);

  // For a program that is ending: from now on a request that would start git is answered with
  // kClosingText and not run; every other one still runs in its turn.
  void close();
  static constexpr std::string_view kClosingText = "the program is closing; git was not started";

  // A command is running or waiting to run.
  bool busy() const;

  // Nothing can run any more but the commands that wait on git, and what waits behind them in
  // their lanes.
  bool only_git_left() const;

  // Main thread only: runs `call` there once no command runs or waits, after the last reply; at
  // once when idle now.
  void when_idle(std::function<void()> call);

  struct Shared;
  struct Waiting;

 private:
  CommandQueue(std::shared_ptr<Shared> shared, std::shared_ptr<Waiting> waiting);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Waiting> waiting_;  // main thread only
};

}  // namespace brisenvolt::host
