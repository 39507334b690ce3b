// brisenvolt-devserver: the compiled-in page and the program's own request endpoint over HTTP on
// 127.0.0.1, so that browser tests drive the page in Chromium through the path users meet: the
// same bridge script, lanes and tagged replies as the window. A test tool only: the desktop
// program never starts it and it is never installed.
//
//   brisenvolt-devserver --port N --config-dir DIR

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assets/assets.hpp"
#include "bridge/endpoint.hpp"
#include "bridge/frame.hpp"
#include "bridge/limits.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/permissions.hpp"
#include "brisenvolt/core/os_error.hpp"
#include "brisenvolt/json/parse.hpp"
#include "brisenvolt/json/writer.hpp"
#include "brisenvolt/repo/git_children.hpp"
#include "commands/table.hpp"

namespace fs = std::filesystem;
namespace json = brisenvolt::json;
namespace host = brisenvolt::host;
namespace assets = brisenvolt::assets;

namespace {

// The bridge script's transport here: each message text is POSTed to /__bridge, and the reply's
// text is the response's body. The server answers with its headers as soon as the request is in
// its lane, before the reply, so the next message is sent only then: the requests reach the
// lanes in call order, as the window's do, while their replies come as they are ready.
constexpr std::string_view kPost = R"js((() => {
    let sent = Promise.resolve();
    return (text) => {
      const response = sent.then(() => fetch('/__bridge', {
        method: 'POST', headers: { 'content-type': 'application/json' }, body: text,
      }));
      sent = response.catch(() => {});
      return response.then((r) => r.text());
    };
  })())js";

constexpr std::string_view kBridgeScriptPath = "/__bridge.js";

// Before the module script, so the global exists when the page's code first runs.
std::string inject_bridge(std::string page) {
  auto at = page.find("<script type=\"module\"");
  if (at == std::string::npos) at = page.find("</head>");
  if (at == std::string::npos) at = 0;
  page.insert(at, "<script src=\"" + std::string(kBridgeScriptPath) + "\"></script>\n    ");
  return page;
}

struct Options {
  int port = 0;
  fs::path config_dir;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  bool have_dir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (arg == "--port") {
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (ec != std::errc() || end != value.data() + value.size() || options.port < 0 ||
          options.port > 65535)
        return std::nullopt;
    } else if (arg == "--config-dir" && !value.empty()) {
      options.config_dir = fs::absolute(value);
      have_dir = true;
    } else {
      return std::nullopt;
    }
  }
  if (!have_dir) return std::nullopt;
  return options;
}

// The dev server's main thread: the endpoint takes its requests and answers them here, one at a
// time, as the window's main loop does.
class MainThread {
 public:
  MainThread() : thread_([this] { loop(); }) {}
  ~MainThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  // Calls keep the order they were posted in.
  void post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    wake_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !calls_.empty(); });
      if (calls_.empty()) return;
      auto call = std::move(calls_.front());
      calls_.pop_front();
      lock.unlock();
      call();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> calls_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

// The endpoint with the dev server's extensions, and the test hooks: the picker queue that
// dialog|open answers from, and the log of the names received, in the order they reached the
// endpoint.
class Bridge {
 public:
  // `origin`: the server's own; the routes refuse every other before a request gets here.
  static std::expected<std::unique_ptr<Bridge>, std::string> start(fs::path config_dir,
                                                                   std::string origin) {
    std::unique_ptr<Bridge> bridge(new Bridge(std::move(origin)));
    auto endpoint = host::Endpoint::start({
        .commands = host::command_table(),
        .context = {[dir = std::move(config_dir)]() -> std::expected<fs::path, std::string> {
          return dir;
        }},
        .origin = bridge->origin_,
        .granted = host::granted_operations(),
        .operations = bridge->operations(),
        .to_main =
            [main = &bridge->main_](std::function<void()> call) { main->post(std::move(call)); },
    });
    if (!endpoint) return std::unexpected(endpoint.error());
    bridge->endpoint_ = *std::move(endpoint);
    return bridge;
  }

  // Hands the request to the endpoint and returns once it is in its lane (or answered); the
  // reply's text follows.
  std::shared_future<std::string> call(host::Request request) {
    request.origin = origin_;
    auto reply = std::make_shared<std::promise<std::string>>();
    std::shared_future<std::string> answer = reply->get_future().share();
    std::promise<void> taken;
    main_.post([&] {
      {
        std::lock_guard lock(mutex_);
        commands_.push_back(request.name);
      }
      endpoint_->handle(std::move(request), nullptr,
                        [reply](std::string framed) { reply->set_value(std::move(framed)); });
      taken.set_value();
    });
    taken.get_future().wait();
    return answer;
  }

  // For a server that is stopping: no git starts any more, and the running ones end.
  void close() {
    std::promise<void> closed;
    main_.post([&] {
      endpoint_->commands().close();
      closed.set_value();
    });
    closed.get_future().wait();
    brisenvolt::repo::end_git_children(std::chrono::milliseconds(1000));
  }

  void queue_pickers(std::vector<json::Value> answers) {
    std::lock_guard lock(mutex_);
    for (auto& answer : answers) pickers_.push_back(std::move(answer));
  }

  std::string commands_json() {
    std::lock_guard lock(mutex_);
    json::Writer out;
    out.begin_array();
    for (const auto& name : commands_) out.string(name);
    out.end_array();
    return out.take();
  }

  void reset() {
    std::lock_guard lock(mutex_);
    pickers_.clear();
    commands_.clear();
  }

 private:
  explicit Bridge(std::string origin) : origin_(std::move(origin)) {}

  // The page's picker takes the next queued answer (null when none is queued); the other
  // operations answer as the desktop does when nothing is chosen or shown.
  std::vector<host::Operation> operations() {
    const auto nothing = [](const host::Payload&, void*, host::Done done) {
      done(host::Reply{true, "null"});
    };
    return {
        {"dialog|open",
         [this](const host::Payload&, void*, host::Done done) {
           std::unique_lock lock(mutex_);
           if (pickers_.empty()) {
             lock.unlock();
             return done(host::Reply{true, "null"});
           }
           auto answer = json::to_text(pickers_.front());
           pickers_.pop_front();
           lock.unlock();
           done(host::Reply{true, std::move(answer)});
         }},
        {"dialog|save", nothing},
        {"dialog|message", nothing},
        {"opener|open_url", nothing},
        {"opener|reveal_item_in_dir", nothing},
    };
  }

  std::string origin_;
  std::mutex mutex_;  // the picker queue and the log
  std::deque<json::Value> pickers_;
  std::vector<std::string> commands_;
  // The main thread outlives the endpoint, whose command threads hand their replies to it.
  MainThread main_;
  std::unique_ptr<host::Endpoint> endpoint_;
};

// A picker answers one path, several paths, or nothing.
bool is_picker_answer(const json::Value& v) {
  if (v.is_null() || v.as_string()) return true;
  const auto* list = v.as_array();
  if (!list) return false;
  for (const auto& item : *list)
    if (!item.as_string()) return false;
  return true;
}

struct Page {
  std::string index;  // with the bridge script
  std::string index_type;
};

void install_routes(httplib::Server& server, Bridge& bridge, const Page& page) {
  // A body beyond the limit is refused unread, with the window's text.
  server.set_payload_max_length(host::kMaxRequestBytes);
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
        const auto size = req.get_header_value<std::uint64_t>("Content-Length");
        res.set_content(host::frame_reply({false, host::request_too_large(size)}, {}),
                        "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.Post("/__bridge", [&bridge](const httplib::Request& req, httplib::Response& res) {
    host::Request request = host::read_request(req.body);
    // A message the bridge script would never send is answered like any, under 400.
    if (!request.malformed.empty()) res.status = 400;
    auto reply = bridge.call(std::move(request));
    // The headers go out now, the reply's text when it is ready.
    res.set_chunked_content_provider("application/json",
                                     [reply](std::size_t, httplib::DataSink& sink) {
                                       const std::string& text = reply.get();
                                       sink.write(text.data(), text.size());
                                       sink.done();
                                       return true;
                                     });
  });

  server.Post("/__test/picker", [&bridge](const httplib::Request& req, httplib::Response& res) {
    auto body = json::parse(req.body);
    const auto* list = body ? body->as_array() : nullptr;
    bool valid = list != nullptr;
    for (std::size_t i = 0; valid && i < list->size(); ++i) valid = is_picker_answer((*list)[i]);
    if (!valid) {
      res.status = 400;
      res.set_content("expected a JSON array of paths (text), path lists or null", "text/plain");
      return;
    }
    bridge.queue_pickers(*list);
    res.status = 204;
  });
  server.Get("/__test/commands", [&bridge](const httplib::Request&, httplib::Response& res) {
    res.set_content(bridge.commands_json(), "application/json");
  });
  server.Post("/__test/reset", [&bridge](const httplib::Request&, httplib::Response& res) {
    bridge.reset();
    res.status = 204;
  });

  server.Get(".*", [&page](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy", std::string(assets::kContentSecurityPolicy));
    if (req.path == kBridgeScriptPath) {
      res.set_content(host::bridge_script(kPost), "text/javascript");
      return;
    }
    if (req.path == "/" || req.path == "/index.html") {
      res.set_content(page.index, page.index_type.c_str());
      return;
    }
    const auto* asset = assets::find_asset(req.path);
    auto bytes = asset ? assets::decode(*asset) : std::nullopt;
    if (!bytes) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.set_content(std::move(*bytes), std::string(asset->media_type).c_str());
  });
}

// The bridge runs real commands (discard, commit) on the developer's machine, so only our own
// page may reach it: a foreign Host is DNS rebinding, a foreign Origin another site's script.
void refuse_other_origins(httplib::Server& server, int port) {
  const std::string suffix = ":" + std::to_string(port);
  const std::vector<std::string> hosts{"127.0.0.1" + suffix, "localhost" + suffix};
  server.set_pre_routing_handler([hosts](const httplib::Request& req, httplib::Response& res) {
    const auto host = req.get_header_value("Host");
    const bool host_ok = std::ranges::find(hosts, host) != hosts.end();
    const bool origin_ok =
        !req.has_header("Origin") || req.get_header_value("Origin") == "http://" + host;
    if (host_ok && origin_ok) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("refused: not this server's own origin", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "usage: brisenvolt-devserver --port N --config-dir DIR\n";
    return 2;
  }
  std::error_code ec;
  fs::create_directories(options->config_dir, ec);
  if (ec) {
    std::cerr << "cannot create " << options->config_dir << ": " << ec.message() << "\n";
    return 1;
  }
  const auto* index = assets::find_asset("/index.html");
  auto markup = index ? assets::decode(*index) : std::nullopt;
  if (!markup) {
    std::cerr << "the compiled-in page has no readable /index.html\n";
    return 1;
  }
  const Page page{inject_bridge(std::move(*markup)), std::string(index->media_type)};

  // Stop cleanly on SIGINT/SIGTERM: block them here (the server's threads inherit the mask) and
  // wait for them on one thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  server.set_keep_alive_timeout(1);
  // Each request waits on a thread of the server until its reply is ready, and the browser keeps
  // up to six of them open: room for those, the test hooks and the replies being written.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // The library's default adds SO_REUSEPORT, which lets a second server bind the same port and
  // take half of the requests. SO_REUSEADDR alone only lets a restart reuse a port whose old
  // connections linger in TIME_WAIT; on Linux it never admits a second live listener.
  // The first socket it sees is the listening one, kept for the stop below.
  socket_t listener = INVALID_SOCKET;
  server.set_socket_options([&listener](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (listener == INVALID_SOCKET) listener = sock;
  });
  int port = options->port;
  errno = 0;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) port = 0;
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = 0;
  }
  if (port == 0) {
    // errno still holds the failed bind's or listen's reason ("Address already in use").
    const int reason = errno;
    std::cerr << "cannot listen on 127.0.0.1:" << options->port;
    if (reason != 0) std::cerr << ": " << brisenvolt::core::os_error_text(reason);
    std::cerr << "\n";
    return 1;
  }

  // Started with the signals blocked, so that none of its threads takes them.
  auto started = Bridge::start(options->config_dir, "http://127.0.0.1:" + std::to_string(port));
  if (!started) {
    std::cerr << started.error() << "\n";
    return 1;
  }
  const std::shared_ptr<Bridge> bridge = *std::move(started);
  refuse_other_origins(server, port);
  install_routes(server, *bridge, page);

  // server.stop() does nothing until the listen loop runs, so a signal that came before it would
  // be lost. Shutting the listening socket down works at any moment: an accept() that waits
  // returns at once, and one that has not started yet fails, which ends the loop either way.
  // The socket stays open until the loop closes it, so its descriptor cannot be reused meanwhile.
  // Before that, git is ended as the window ends it, so that no request waits on a remote.
  static std::atomic<bool> stopping = false;
  std::thread([listener, stop_signals, bridge] {
    int received = 0;
    sigwait(&stop_signals, &received);
    stopping = true;
    bridge->close();
    shutdown(listener, SHUT_RDWR);
  }).detach();

  // Bound already: connections made from here on wait in the backlog until the loop accepts them.
  std::cout << "listening on http://127.0.0.1:" << port << std::endl;
  const bool listened = server.listen_after_bind();
  return listened || stopping ? 0 : 1;
}
