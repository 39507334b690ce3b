/*
 * Runs queued requests one at a time. pump starts the next request only while none is busy, and
 * each request's Done clears busy and pumps again. The state is shared, so a Done arriving after
 * the queue is gone still answers its own responder but starts nothing more.
 */
#include "shell/request_queue.hpp"

namespace brisenvolt::host::shell {

struct RequestQueue::State : std::enable_shared_from_this<State> {
  struct Item {
    Request request;
    Responder responder;
  };
  Runner run;
  std::deque<Item> pending;
  bool busy = false;
  bool pumping = false;

  void pump() {
    // A request answered inside run() comes back here; the loop below picks up the next one.
    if (pumping) return;
    pumping = true;
    while (!busy && !pending.empty()) {
      auto item = std::move(pending.front());
      pending.pop_front();
      busy = true;
      // A second call of the same Done does nothing, so each request is answered once.
      auto answered = std::make_shared<bool>(false);
      std::weak_ptr<State> weak = weak_from_this();
      run(item.request, [weak, answered, responder = std::move(item.responder)](Reply reply) {
        if (*answered) return;
        *answered = true;
        responder(reply);
        // A Done called synchronously inside run() reaches the pumping guard and returns. The
        // outer loop then continues, because busy is false again.
        if (auto self = weak.lock()) {
          self->busy = false;
          self->pump();
        }
      });
    }
    pumping = false;
  }
};

RequestQueue::RequestQueue(Runner run) : state_(std::make_shared<State>()) {
  state_->run = std::move(run);
}

RequestQueue::~RequestQueue() = default;

void RequestQueue::push(Request request, Responder responder) {
  state_->pending.push_back({std::move(request), std::move(responder)});
  state_->pump();
}

std::size_t RequestQueue::waiting() const { return state_->pending.size(); }

}  // namespace brisenvolt::host::shell
