#include "brisenvolt/core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "brisenvolt/core/fd.hpp"

extern char** environ;

namespace brisenvolt::core {

void ChildGroup::end_all(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  ended_ = true;
  for (const pid_t pid : running_) ::kill(-pid, SIGTERM);
  gone_.wait_for(lock, grace, [&] { return running_.empty(); });
  for (const pid_t pid : running_) ::kill(-pid, SIGKILL);
}

// A child's place in its group, from its start until its outputs are drained.
class ChildSlot {
 public:
  explicit ChildSlot(ChildGroup* group) : group_(group) {}
  ChildSlot(const ChildSlot&) = delete;
  ChildSlot& operator=(const ChildSlot&) = delete;
  ~ChildSlot() { leave(); }

  // Starts the child under the group's lock, so that end_all sees it or refuses it.
  template <typename Spawn>
  int start(pid_t& pid, Spawn spawn) {
    if (group_ == nullptr) return spawn(pid);
    std::lock_guard lock(group_->mutex_);
    if (group_->ended_) return ECANCELED;
    const int rc = spawn(pid);
    if (rc == 0) {
      group_->running_.insert(pid);
      pid_ = pid;
    }
    return rc;
  }
  void leave() {
    if (group_ == nullptr || pid_ < 0) return;
    {
      std::lock_guard lock(group_->mutex_);
      group_->running_.erase(pid_);
    }
    group_->gone_.notify_all();
    pid_ = -1;
  }

 private:
  ChildGroup* group_;
  pid_t pid_ = -1;
};

namespace {

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, OsError> make_pipe() {
  int fds[2];
  // Close-on-exec, so that no other child started meanwhile keeps our ends open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// A posix_spawn object, initialised and destroyed with it.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { Init(&object_); }
  ~SpawnObject() { Destroy(&object_); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &object_; }

 private:
  T object_;
};
using SpawnActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                 posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Reads both pipes until each reaches its end. Reading them together means a child that fills
// one pipe while we wait on the other can never block us both.
void drain(Fd& out_fd, Fd& err_fd, std::string& out, std::string& err) {
  char buf[16384];
  while (out_fd || err_fd) {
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

}  // namespace

std::expected<ChildExit, OsError> run_child(const ChildOptions& options) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_pipe->write.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_pipe->write.get(), 2);
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), options.dir.c_str());

  SpawnAttr attr;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored SIGPIPE would be inherited through exec and change how the child reports a
  // closed pipe.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setflags(attr.get(),
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  ChildSlot slot(options.group);
  pid_t pid = 0;
  const int rc = slot.start(pid, [&](pid_t& started) {
    return posix_spawnp(&started, options.program.c_str(), actions.get(), attr.get(), argv.data(),
                        environ);
  });
  out_pipe->write.reset();
  err_pipe->write.reset();
  if (rc != 0) return std::unexpected(os_error(rc));

  ChildExit exit;
  drain(out_pipe->read, err_pipe->read, exit.out, exit.err);
  slot.leave();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
  if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

}  // namespace brisenvolt::core
