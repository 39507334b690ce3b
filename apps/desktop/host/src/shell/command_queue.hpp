#pragma once
// The commands run on one worker thread that the shell owns ("commands"): one at a time, in the
// order they were pushed, so that the page sees its replies in the order of its calls. Each reply
// is handed back to the main thread, which answers the page; the main thread never waits on a
// command. No GTK here.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/router.hpp"

namespace brisenvolt::host::shell {

class CommandQueue {
 public:
  // Answers the page; called on the main thread, once per pushed request.
  using Responder = std::function<void(const Reply&)>;
  // Runs one request to its reply; called on the worker thread. It and what it captures must be
  // safe to use there and to outlive the queue (see the destructor).
  using Runner = std::function<Reply(const Request&)>;
  // Hands a call over to the main thread; called on the worker thread.
  using ToMain = std::function<void(std::function<void()>)>;

  // Fails when the worker thread cannot be started.
  static std::expected<std::unique_ptr<CommandQueue>, std::string> start(Runner run,
                                                                         ToMain to_main);

  // Never waits for a running command: the worker finishes it alone and its reply is dropped.
  // Requests not yet started are dropped unanswered.
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Main thread only.
  void push(Request request, Responder responder);

  // Starts no further command and waits up to `limit` for the running one to end. True when
  // none runs any more.
  bool stop(std::chrono::milliseconds limit);

  // A command is running or waiting to run.
  bool busy() const;

  struct Worker;
  struct Waiting;

 private:
  CommandQueue(std::shared_ptr<Worker> worker, std::shared_ptr<Waiting> waiting);

  std::shared_ptr<Worker> worker_;
  std::shared_ptr<Waiting> waiting_;  // main thread only
};

}  // namespace brisenvolt::host::shell
