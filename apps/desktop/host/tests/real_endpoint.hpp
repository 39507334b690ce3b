#pragma once
// The endpoint as the program runs it, over the real command table: the commands on their
// threads, and the replies handed to the test's own thread, which stands in for the main loop and
// answers them when a test asks for one.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/endpoint.hpp"
#include "bridge/navigation.hpp"
#include "bridge/permissions.hpp"
#include "brisenvolt/json/parse.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host::testing {

// The reply a framed text carries: the value's own text, or the error text.
inline Reply unframe(const std::string& framed) {
  constexpr std::string_view ok = R"({"ok":true,"value":)";
  if (framed.starts_with(ok) && framed.ends_with("}")) {
    return Reply{true, framed.substr(ok.size(), framed.size() - ok.size() - 1)};
  }
  auto parsed = json::parse(framed);
  const auto* error = parsed ? parsed->find("error") : nullptr;
  if (error == nullptr || error->as_string() == nullptr)
    return Reply{false, "<not framed> " + framed};
  return Reply{false, *error->as_string()};
}

class RealEndpoint {
 public:
  explicit RealEndpoint(Context context, std::vector<Operation> operations = {}) {
    auto started = Endpoint::start({
        .commands = command_table(),
        .context = std::move(context),
        .origin = std::string(kOrigin),
        .granted = granted_operations(),
        .operations = std::move(operations),
        .to_main =
            [this](std::function<void()> call) {
              std::lock_guard lock(mutex_);
              mailbox_.push_back(std::move(call));
              changed_.notify_all();
            },
    });
    EXPECT_TRUE(started) << (started ? "" : started.error());
    if (started) endpoint_ = *std::move(started);
  }
  ~RealEndpoint() { endpoint_.reset(); }
  RealEndpoint(const RealEndpoint&) = delete;
  RealEndpoint& operator=(const RealEndpoint&) = delete;

  // Sends a request of our own page under a key of the test's choosing.
  void send(const std::string& key, Request request) {
    endpoint_->handle(std::move(request), nullptr,
                      [this, key](std::string framed) { framed_.emplace(key, std::move(framed)); });
  }
  void send(const std::string& key, const std::string& name, const std::string& args_json) {
    send(key, Request{name, *json::parse(args_json), std::string(kOrigin), {}, {}});
  }

  // Answers what the threads hand over until `key` has its reply; the reply as framed.
  std::string framed(const std::string& key) {
    while (!framed_.contains(key)) {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return !mailbox_.empty(); })) {
        ADD_FAILURE() << "timed out waiting for the reply to " << key;
        return "<no reply>";
      }
      auto call = std::move(mailbox_.front());
      mailbox_.pop_front();
      lock.unlock();
      call();
    }
    return framed_.at(key);
  }
  Reply reply(const std::string& key) { return unframe(framed(key)); }
  bool answered(const std::string& key) const { return framed_.contains(key); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> mailbox_;
  std::map<std::string, std::string> framed_;
  std::unique_ptr<Endpoint> endpoint_;
};

}  // namespace brisenvolt::host::testing
