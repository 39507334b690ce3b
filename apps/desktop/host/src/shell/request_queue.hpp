#pragma once
// Requests are answered one at a time, in the order they arrived: while one waits (a dialog open),
// the next ones wait behind it. Every request taken off the queue is answered exactly once.

#include <deque>
#include <functional>
#include <memory>

#include "shell/router.hpp"

namespace brisenvolt::host::shell {

class RequestQueue {
 public:
  // Delivers one answer to the page.
  using Responder = std::function<void(const Reply&)>;
  // Starts one request; must call its Done once.
  using Runner = std::function<void(const Request&, Done)>;

  explicit RequestQueue(Runner run);
  ~RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Main thread only.
  void push(Request request, Responder responder);
  std::size_t waiting() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brisenvolt::host::shell
