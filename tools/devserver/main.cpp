// brisenvolt-devserver: the compiled-in page and the real command dispatcher over HTTP on
// 127.0.0.1, so that browser tests can drive the page in Chromium. A test tool only: the desktop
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
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assets/assets.hpp"
#include "bridge/invoke.hpp"
#include "bridge/limits.hpp"
#include "brisenvolt/json/parse.hpp"
#include "brisenvolt/json/writer.hpp"

namespace fs = std::filesystem;
namespace json = brisenvolt::json;
namespace host = brisenvolt::host;
namespace assets = brisenvolt::assets;

namespace {

// The same global the desktop window injects, over fetch, served as a file of its own: the
// page's content security policy runs no inline script. Calls are chained so that the server
// receives them one at a time in call order, as the desktop bridge answers them.
constexpr std::string_view kBridgeScript = R"((() => {
  let tail = Promise.resolve();
  const send = (command, args) =>
    fetch('/__bridge', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ command, args: args === undefined ? {} : args }),
    }).then((res) => res.json());
  window.__BRISENVOLT__ = {
    invoke(command, args) {
      const reply = tail.then(() => send(command, args));
      tail = reply.catch(() => {});
      return reply.then(
        (r) => (r.ok ? r.value : Promise.reject(String(r.error))),
        (e) => Promise.reject(String(e)),
      );
    },
  };
})();
)";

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

std::string bridge_ok(std::string_view value_json) {
  return "{\"ok\":true,\"value\":" + std::string(value_json) + "}";
}

std::string bridge_error(std::string_view text) {
  json::Writer out;
  out.begin_object().key("ok").boolean(false).key("error").string(text).end_object();
  return out.take();
}

// Everything the bridge and the test hooks share. One mutex: commands run one at a time, and the
// picker queue and command log change in the same order as the commands.
class Bridge {
 public:
  explicit Bridge(fs::path config_dir)
      : context_{[dir = std::move(config_dir)]() -> std::expected<fs::path, std::string> {
          return dir;
        }} {}

  // A reply for the bridge's HTTP body: the compact JSON "value" of a reply, or an error text.
  host::Reply call(const std::string& name, const json::Value& args) {
    std::lock_guard lock(mutex_);
    commands_.push_back(name);
    if (name == "dialog|open") {
      if (pickers_.empty()) return host::Reply{true, "null"};
      auto answer = std::move(pickers_.front());
      pickers_.pop_front();
      return host::Reply{true, json::to_text(answer)};
    }
    // The page uses no other framework operation; answer as the desktop does when nothing is
    // chosen or shown.
    if (name.starts_with("dialog|") || name.starts_with("opener|"))
      return host::Reply{true, "null"};
    if (auto reply = host::dispatch_invoke(name, host::Payload(args), context_)) return *reply;
    return host::Reply{false, host::command_not_found(name)};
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
  host::Context context_;
  std::mutex mutex_;
  std::deque<json::Value> pickers_;
  std::vector<std::string> commands_;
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
        res.set_content(bridge_error(host::request_too_large(size)), "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.Post("/__bridge", [&bridge](const httplib::Request& req, httplib::Response& res) {
    auto body = json::parse(req.body);
    const json::Value* command = body ? body->find("command") : nullptr;
    if (!command || !command->as_string()) {
      res.status = 400;
      res.set_content(
          bridge_error("bad bridge request: expected {\"command\": text, \"args\": value}"),
          "application/json");
      return;
    }
    const json::Value* args = body->find("args");
    const auto reply =
        bridge.call(*command->as_string(), args ? *args : json::Value(json::Object{}));
    res.set_content(reply.ok ? bridge_ok(reply.text) : bridge_error(reply.text),
                    "application/json");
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
      res.set_content(std::string(kBridgeScript), "text/javascript");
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

  Bridge bridge(options->config_dir);
  httplib::Server server;
  server.set_keep_alive_timeout(1);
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
  install_routes(server, bridge, page);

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
    if (reason != 0) std::cerr << ": " << std::strerror(reason) << " (os error " << reason << ")";
    std::cerr << "\n";
    return 1;
  }

  refuse_other_origins(server, port);

  // server.stop() does nothing until the listen loop runs, so a signal that came before it would
  // be lost. Shutting the listening socket down works at any moment: an accept() that waits
  // returns at once, and one that has not started yet fails, which ends the loop either way.
  // The socket stays open until the loop closes it, so its descriptor cannot be reused meanwhile.
  static std::atomic<bool> stopping = false;
  std::thread([listener, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    stopping = true;
    shutdown(listener, SHUT_RDWR);
  }).detach();

  // Bound already: connections made from here on wait in the backlog until the loop accepts them.
  std::cout << "listening on http://127.0.0.1:" << port << std::endl;
  const bool listened = server.listen_after_bind();
  return listened || stopping ? 0 : 1;
}
