/*
 * Lets tests run a program as a child process and ensures it and everything it started are killed
 * when the Child goes out of scope. The constructor spawns the program in a new process group and
 * in the given working directory. The destructor kills that whole group and reaps the child.
 * shell_named copies /bin/sh under a chosen name, so a test can start a process known by that
 * name.
 */
#include "child.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// The child is given the parent's environment unchanged.
extern char** environ;

namespace brisenvolt::testing {

namespace fs = std::filesystem;

// Overwrites any earlier copy and sets the mode to read, write and execute for the owner only, so
// the copy can be run.
fs::path shell_named(const fs::path& dir, const std::string& name) {
  const auto copy = dir / name;
  fs::copy_file("/bin/sh", copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

Child::Child(const fs::path& exe, std::vector<std::string> args, const fs::path& cwd) {
  std::vector<char*> argv;
  // args is taken by value so that these pointers stay valid through the spawn. data() gives the
  // non-const char* that argv needs.
  for (auto& a : args) argv.push_back(a.data());
  // exec-style argument lists end with a null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The _np call is a non-portable extension. It changes the child's directory before exec, so the
  // parent's directory is untouched.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of 0 makes the child lead a new group whose id is its pid, so the destructor
  // can signal -pid_ and reach its descendants too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  // On failure pid_ is set to -1, so the destructor leaves it alone.
  if (posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  // Without this guard, -pid_ would be 1 or 0, and kill would signal process 1 or the caller's own
  // group.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace brisenvolt::testing
