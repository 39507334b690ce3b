// Smoke test of brisenvolt-devserver as the browser suite uses it: started on a free port with a
// temporary configuration folder, then driven over HTTP.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Exit {
  bool in_time = false;  // it ended by itself before the deadline
  bool exited = false;
  int code = -1;
};

// How long a test gives the server to start or to stop; far beyond what either takes.
constexpr auto kDeadline = std::chrono::seconds(30);

// Runs the dev server with `args`; reads its stdout or stderr until the first line or its exit.
class Process {
 public:
  explicit Process(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(err, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> all{BRISENVOLT_DEVSERVER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  bool started() const { return pid_ > 0; }

  // The first line of output, or nullopt when the process closes its output or the deadline
  // passes.
  std::optional<std::string> first_line() { return first_line_of(out_); }
  std::optional<std::string> first_error_line() { return first_line_of(err_); }

  // Sends `sig` (none for 0) and waits for the end until the deadline; a process still running
  // then is killed, and the answer says it was not in time.
  Exit signal_and_wait(int sig) {
    if (pid_ <= 0) return {};
    // A descriptor that polls readable once the process has ended (glibc 2.36 declares
    // pidfd_open without C linkage, so it is called by number).
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (sig) kill(pid_, sig);
    pollfd p{ended, POLLIN, 0};
    const int ms = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count();
    const bool in_time = ended >= 0 && poll(&p, 1, ms) == 1;
    if (ended >= 0) close(ended);
    if (!in_time) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return {in_time, WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

 private:
  static std::optional<std::string> first_line_of(int fd) {
    if (fd < 0) return std::nullopt;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// A folder below the tests' temporary folder, removed with its content when the test ends, also
// when it fails.
struct ScratchFolder {
  explicit ScratchFolder(const std::string& name)
      : path(fs::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

class DevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(std::vector<std::string>{"--port", "0", "--config-dir", config_.string()});
    ASSERT_TRUE(server_->started()) << "cannot start " << BRISENVOLT_DEVSERVER_PATH;
    const auto line = server_->first_line();
    ASSERT_TRUE(line) << "the dev server printed no line within 30 s";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))")))
        << *line;
    port_ = std::stoi(m[1]);
    client_.emplace("127.0.0.1", port_);
    // The client's own 5 s for each read and write is less than a busy machine can take to
    // send 17 MiB or to read thousands of paths; the deadline still ends a server that hangs.
    client_->set_read_timeout(kDeadline);
    client_->set_write_timeout(kDeadline);
  }
  void TearDown() override {
    client_.reset();
    if (server_) {
      const auto exit = server_->signal_and_wait(SIGTERM);
      EXPECT_TRUE(exit.in_time) << "the dev server did not stop within 30 s of SIGTERM";
      EXPECT_TRUE(exit.exited && exit.code == 0) << "no clean stop on SIGTERM";
    }
  }

  std::string bridge(const std::string& request) {
    auto res = client_->Post("/__bridge", request, "application/json");
    if (!res) return "<no answer>";
    return res->body;
  }

  ScratchFolder folder_{"devserver"};
  const fs::path& config_ = folder_.path;
  std::optional<Process> server_;
  std::optional<httplib::Client> client_;
  int port_ = 0;
};

TEST_F(DevServer, ServesThePageWithTheBridgeBeforeItsScript) {
  EXPECT_TRUE(fs::is_directory(config_));
  for (const char* path : {"/", "/index.html"}) {
    SCOPED_TRACE(path);
    auto res = client_->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
    const auto& page = res->body;
    const auto global = page.find("<script src=\"/__bridge.js\"></script>");
    const auto module = page.find("<script type=\"module\"");
    EXPECT_NE(global, std::string::npos);
    EXPECT_NE(module, std::string::npos);
    EXPECT_LT(global, module);
    EXPECT_NE(page.find("id=\"root\""), std::string::npos);
  }
  const auto bridge_script = client_->Get("/__bridge.js");
  ASSERT_TRUE(bridge_script);
  EXPECT_EQ(bridge_script->get_header_value("Content-Type"), "text/javascript");
  // The window's own bridge script, over fetch.
  EXPECT_NE(bridge_script->body.find("Object.defineProperty(window, '__BRISENVOLT__'"),
            std::string::npos);
  EXPECT_NE(bridge_script->body.find("fetch('/__bridge'"), std::string::npos);

  // The files the markup names are served with their types; anything else is 404.
  const auto page = client_->Get("/")->body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  const std::string script = m[1];
  ASSERT_TRUE(std::regex_search(page, m, std::regex(R"re(href="(/assets/[^"]+\.css)")re")));
  const std::string style = m[1];
  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  const Case cases[] = {
      {script, 200, "text/javascript"},
      {style, 200, "text/css"},
      {"/assets/index-missing.js", 404, ""},
      {"/favicon.ico", 404, ""},
      {"/__bridge", 404, ""},  // the bridge takes POST only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client_->Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // The page runs under the window's policy: its own files, nothing from elsewhere.
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'; "
              "base-uri 'none'; form-action 'none'");
    if (c.status == 200) {
      EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
      EXPECT_FALSE(res->body.empty());
    }
  }
}

TEST_F(DevServer, BridgeRepliesAsTheDesktopDoes) {
  // The SHA-256 of ping's reply to "world".
  const std::string ping_tag = "b9986f40f5c40eae7318ca494d0c990f6729c960f513ae0f0fa860b9e53ba3cd";
  struct Case {
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {R"({"command":"ping","args":{}})",
       R"({"ok":true,"value":{"message":"Brisenvolt says hi, world","core_version":"0.0.1"}})"},
      {R"({"command":"ping"})",
       R"({"ok":true,"value":{"message":"Brisenvolt says hi, world","core_version":"0.0.1"}})"},
      {R"({"command":"ping","args":{"name":"dev \"server\""}})",
       R"({"ok":true,"value":{"message":"Brisenvolt says hi, dev \"server\"","core_version":"0.0.1"}})"},
      {R"({"command":"Nope","args":{}})", R"({"ok":false,"error":"Command Nope not found"})"},
      {R"({"command":"opener|open_url","args":{"url":"https://example.invalid"}})",
       R"({"ok":true,"value":null})"},
      {R"({"command":"dialog|message","args":{"message":"hi"}})", R"({"ok":true,"value":null})"},
      {R"({"command":"dialog|ask","args":{}})",
       R"({"ok":false,"error":"Command dialog|ask not allowed by ACL"})"},
      {R"({"command":"ping","bytes":2})",
       R"({"ok":false,"error":"invalid args `name` for command `ping`: command ping expected a value for key name but the IPC call used a bytes payload"})"},
      // A tagged request gets the tag of its value, and the tag alone once the value is shown.
      {R"({"command":"ping","args":{},"unless":""})",
       R"({"ok":true,"value":{"tag":")" + ping_tag +
           R"(","value":{"message":"Brisenvolt says hi, world","core_version":"0.0.1"}}})"},
      {R"({"command":"ping","args":{},"unless":")" + ping_tag + R"("})",
       R"({"ok":true,"value":{"tag":")" + ping_tag + R"("}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(bridge(c.request), c.reply);
  }
  // A command's own error text passes through whole.
  const auto bad = bridge(R"({"command":"ping","args":{"name":5}})");
  EXPECT_TRUE(bad.starts_with(R"({"ok":false,"error":"invalid args `name` for command `ping`: )"))
      << bad;

  for (const char* request : {"", "{", R"({"args":{}})", R"({"command":7})", "[]"}) {
    SCOPED_TRACE(request);
    auto res = client_->Post("/__bridge", request, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
}

TEST_F(DevServer, RefusesRequestsBeyondTheirSize) {
  const auto path_of = [](std::size_t n) { return "/" + std::string(n - 1, 'p'); };
  const auto request = [](const std::string& command, const std::string& args) {
    return R"({"command":")" + command + R"(","args":)" + args + "}";
  };
  std::string many = "[";
  for (int i = 0; i < 5000; ++i) many += (i ? ",\"" : "\"") + std::string(200, 'n') + "\"";
  many += "]";
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string reply_start;
  };
  const std::string huge = request("repo_status", R"({"path":")" + path_of(17 << 20) + R"("})");
  const Case cases[] = {
      {"a request over the limit", huge, 413,
       R"({"ok":false,"error":"the request is )" + std::to_string(huge.size()) +
           R"( bytes, more than the 16777216 a command may take; nothing was run"})"},
      {"a path over the system's limit",
       request("repo_status", R"({"path":")" + path_of(4096) + R"("})"), 200,
       R"x({"ok":false,"error":"invalid args `path` for command `repo_status`: a path of 4096 bytes is longer than the system allows (4095 bytes)"})x"},
      // Thousands of paths reach the engine, which finds no repository.
      {"thousands of paths",
       request("discard_repo_files", R"({"path":"/nowhere","relativePaths":)" + many + "}"), 200,
       R"({"ok":false,"error":"path is not a git repository: /nowhere"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client_->Post("/__bridge", c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_TRUE(res->body.starts_with(c.reply_start)) << res->body.substr(0, 300);
  }
}

TEST_F(DevServer, PickerQueueAndCommandLog) {
  auto post = [&](const char* path, const char* body) {
    auto res = client_->Post(path, body, "application/json");
    return res ? res->status : -1;
  };
  const auto open = R"({"command":"dialog|open","args":{"directory":true}})";
  EXPECT_EQ(bridge(R"({"command":"ping","args":{}})").substr(0, 10), R"({"ok":true)");
  EXPECT_EQ(post("/__test/picker", R"(["/tmp/one", null])"), 204);
  EXPECT_EQ(post("/__test/picker", R"([["/tmp/a","/tmp/b"]])"), 204);
  EXPECT_EQ(bridge(open), R"({"ok":true,"value":"/tmp/one"})");
  EXPECT_EQ(bridge(open), R"({"ok":true,"value":null})");
  EXPECT_EQ(bridge(open), R"({"ok":true,"value":["/tmp/a","/tmp/b"]})");
  EXPECT_EQ(bridge(open), R"({"ok":true,"value":null})") << "an empty queue answers null";
  EXPECT_EQ(bridge(R"({"command":"Nope"})"), R"({"ok":false,"error":"Command Nope not found"})");
  EXPECT_EQ(client_->Get("/__test/commands")->body,
            R"(["ping","dialog|open","dialog|open","dialog|open","dialog|open","Nope"])");

  for (const char* body : {"", "{}", "[1]", R"(["/a", {}])", "[[null]]"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post("/__test/picker", body), 400);
  }

  EXPECT_EQ(post("/__test/picker", R"(["/left/over"])"), 204);
  EXPECT_EQ(post("/__test/reset", ""), 204);
  EXPECT_EQ(client_->Get("/__test/commands")->body, "[]");
  EXPECT_EQ(bridge(open), R"({"ok":true,"value":null})") << "reset empties the queue";
}

TEST_F(DevServer, RefusesOtherOrigins) {
  const std::string self = "127.0.0.1:" + std::to_string(port_);
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"own page", {{"Origin", "http://" + self}}, 200},
      {"no origin (a test harness)", {}, 200},
      {"localhost name", {{"Host", "localhost:" + std::to_string(port_)}}, 200},
      {"another site's script", {{"Origin", "http://evil.example"}}, 403},
      {"another port on this machine", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"rebound host name", {{"Host", "evil.example:" + std::to_string(port_)}}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client_->Post("/__bridge", c.headers, R"({"command":"ping"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
  // Only the allowed ones reached the dispatcher.
  EXPECT_EQ(client_->Get("/__test/commands")->body, R"(["ping","ping","ping"])");
}

// Two servers on one port would share its requests, and overlapping test runs would talk to
// each other's stores: the second must fail at start instead.
TEST_F(DevServer, OwnsItsPort) {
  const auto port = std::to_string(port_);
  const ScratchFolder other_config("devserver-second");
  Process second({"--port", port, "--config-dir", other_config.path.string()});
  EXPECT_EQ(second.first_error_line(),
            "cannot listen on 127.0.0.1:" + port + ": Address already in use (os error 98)");
  const auto exit = second.signal_and_wait(0);
  EXPECT_TRUE(exit.in_time) << "the second server did not exit within 30 s";
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.code, 1);

  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(bridge(R"({"command":"ping"})").substr(0, 10), R"({"ok":true)");
  EXPECT_EQ(client_->Get("/__test/commands")->body, R"(["ping","ping","ping","ping"])")
      << "every request reached the first server";
}

// Connections of a stopped server may linger in TIME_WAIT; a new server still gets the port.
TEST_F(DevServer, RestartsOnThePortItJustLeft) {
  EXPECT_EQ(bridge(R"({"command":"ping"})").substr(0, 10), R"({"ok":true)");
  client_.reset();
  const auto stopped = server_->signal_and_wait(SIGTERM);
  EXPECT_TRUE(stopped.in_time) << "the dev server did not stop within 30 s of SIGTERM";
  EXPECT_TRUE(stopped.exited && stopped.code == 0);
  const auto port = std::to_string(port_);
  server_.emplace(std::vector<std::string>{"--port", port, "--config-dir", config_.string()});
  EXPECT_EQ(server_->first_line(), "listening on http://127.0.0.1:" + port);
}

// A test harness may stop the server at any moment of its start, even before it has printed its
// line: the stop must not be lost. The signal is sent at moments spread over the start (about
// 20 ms here), and then right after the line.
TEST(DevServerStop, EndsOnASignalAtAnyMomentOfItsStart) {
  const ScratchFolder config("devserver-stop");
  const std::vector<std::string> args{"--port", "0", "--config-dir", config.path.string()};
  for (int step = 0; step <= 60; ++step) {
    const auto delay = std::chrono::microseconds(500 * step);
    SCOPED_TRACE("SIGTERM " + std::to_string(delay.count()) + " us after the start");
    Process server(args);
    ASSERT_TRUE(server.started());
    std::this_thread::sleep_for(delay);
    const auto exit = server.signal_and_wait(SIGTERM);
    // Before the server blocks the signal, its default action ends the process.
    ASSERT_TRUE(exit.in_time) << "the dev server did not stop within 30 s of SIGTERM";
  }
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("SIGTERM right after the line, round " + std::to_string(round));
    Process server(args);
    ASSERT_TRUE(server.first_line()) << "no line within 30 s";
    const auto exit = server.signal_and_wait(SIGTERM);
    ASSERT_TRUE(exit.in_time) << "the dev server did not stop within 30 s of SIGTERM";
    EXPECT_TRUE(exit.exited && exit.code == 0);
  }
}

TEST(DevServerOptions, RefusesBadCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--port", "0"},
      {"--config-dir"},
      {"--config-dir", ""},
      {"--port", "x", "--config-dir", "/tmp"},
      {"--port", "70000", "--config-dir", "/tmp"},
      {"--port", "-1", "--config-dir", "/tmp"},
      {"--verbose", "1", "--config-dir", "/tmp"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    Process p(args);
    EXPECT_EQ(p.first_line(), std::nullopt);
    const auto exit = p.signal_and_wait(0);
    EXPECT_TRUE(exit.in_time) << "no exit within 30 s";
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 2);
  }
}

}  // namespace
