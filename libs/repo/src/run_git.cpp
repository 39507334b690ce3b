#include "run_git.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "brisenvolt/core/utf8.hpp"
#include "brisenvolt/repo/git_children.hpp"

extern char** environ;

namespace brisenvolt::repo {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, EngineError> make_pipe() {
  int fds[2];
  // Close-on-exec, so that no other child started meanwhile keeps our ends open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected<EngineError>(os_error(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttr {
 public:
  SpawnAttr() { posix_spawnattr_init(&attr_); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Reads both pipes until each reaches its end. Reading them together means a child that fills
// one pipe while we wait on the other can never block us both.
void drain(Fd& out_fd, Fd& err_fd, std::string& out, std::string& err) {
  char buf[16384];
  while (out_fd.get() >= 0 || err_fd.get() >= 0) {
    pollfd fds[2] = {{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    Fd* owners[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&out, &err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        owners[i]->reset();
      }
    }
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the valid UTF-8 character starting at s[i], and its value.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = len == 1 ? b : b & (0x3F >> (len - 1));
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string trim_text(std::string text) {
  std::string_view s = text;
  std::size_t begin = 0, len = 0;
  while (begin < s.size() && is_white_space(decode_at(s, begin, len))) begin += len;
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_at(s, start, len))) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

// The running children, each the leader of its own session and process group. A pid stays here
// until its pipes are drained and is removed before it is reaped, so a signal sent under the lock
// can never reach a reused pid. Never destroyed: a thread may still be in run_git at exit.
struct Children {
  std::mutex mutex;
  std::condition_variable gone;
  std::set<pid_t> running;
  bool ended = false;
};

Children& children() {
  static Children* c = new Children;
  return *c;
}

}  // namespace

void end_git_children(std::chrono::milliseconds grace) {
  auto& c = children();
  std::unique_lock lock(c.mutex);
  c.ended = true;
  for (const pid_t pid : c.running) ::kill(-pid, SIGTERM);
  c.gone.wait_for(lock, grace, [&] { return c.running.empty(); });
  for (const pid_t pid : c.running) ::kill(-pid, SIGKILL);
}

std::expected<void, EngineError> run_git(const std::string& dir,
                                         std::span<const std::string> args) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_pipe->write.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_pipe->write.get(), 2);
  posix_spawn_file_actions_addchdir_np(actions.get(), dir.c_str());

  SpawnAttr attr;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored SIGPIPE would be inherited through exec and change how git reports a closed pipe.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setflags(attr.get(),
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>("git"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ECANCELED;
  {
    std::lock_guard lock(children().mutex);
    if (!children().ended) {
      rc = posix_spawnp(&pid, "git", actions.get(), attr.get(), argv.data(), environ);
      if (rc == 0) children().running.insert(pid);
    }
  }
  out_pipe->write.reset();
  err_pipe->write.reset();
  if (rc != 0) return std::unexpected<EngineError>(os_error(rc));

  std::string out, err;
  drain(out_pipe->read, err_pipe->read, out, err);
  {
    std::lock_guard lock(children().mutex);
    children().running.erase(pid);
  }
  children().gone.notify_all();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected<EngineError>(os_error(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};

  std::string text = trim_text(core::lossy_utf8(err));
  if (text.empty()) text = trim_text(core::lossy_utf8(out));
  if (text.empty() && WIFSIGNALED(status)) {
    text = "git was killed by signal " + std::to_string(WTERMSIG(status));
  }
  return std::unexpected<EngineError>(EngineMessage{std::move(text)});
}

}  // namespace brisenvolt::repo
