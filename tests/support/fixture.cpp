#include "fixture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace brisenvolt::testing {
namespace fs = std::filesystem;

// libgit2 settles where its global configuration lives at its first use, which may come before any
// git run of a test: isolate the environment before main() so no test can read the user's settings.
const bool kIsolatedAtStart = (isolate_git_environment(), true);

TempDir::TempDir() {
  isolate_git_environment();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = fs::temp_directory_path() / ("brisenvolt-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      // Canonical form, so that paths compare equal to what libgit2 and realpath report.
      path_ = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

namespace {

// Removes a folder tree that a test may have left without write permission.
void remove_tree(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root, ec);
}

// Names the private HOME for the processes that a test process starts from its own binary (a
// death test's child): they use the parent's folder, and only the parent removes it.
constexpr const char* kInheritedHome = "BRISENVOLT_TEST_HOME";

// The private HOME of one test process, removed when that process exits, a failed test's
// included. A process started with the folder already set up uses it without owning it.
class ProcessHome {
 public:
  ProcessHome() {
    if (const char* inherited = std::getenv(kInheritedHome);
        inherited && fs::is_directory(inherited)) {
      path_ = inherited;
      return;
    }
    auto pattern = (fs::temp_directory_path() / "brisenvolt-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    path_ = pattern;
    owner_ = ::getpid();
    ::setenv(kInheritedHome, path_.c_str(), 1);
  }
  ~ProcessHome() {
    // A forked child that exits normally must not take the folder from its parent.
    if (owner_ == ::getpid()) remove_tree(path_);
  }
  ProcessHome(const ProcessHome&) = delete;
  ProcessHome& operator=(const ProcessHome&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  pid_t owner_ = -1;
};

}  // namespace

TempDir::~TempDir() { remove_tree(path_); }

void isolate_git_environment() {
  static bool done = false;
  if (done) return;
  done = true;
  static const ProcessHome process_home;
  const auto& home = process_home.path();
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_AUTHOR_NAME", "Test Author", 1);
  ::setenv("GIT_AUTHOR_EMAIL", "author@example.invalid", 1);
  ::setenv("GIT_COMMITTER_NAME", "Test Author", 1);
  ::setenv("GIT_COMMITTER_EMAIL", "author@example.invalid", 1);
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_WORK_TREE");
  std::ofstream(home / ".gitconfig")
      << "[user]\n\tname = Test Author\n\temail = author@example.invalid\n"
         "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n";
}

namespace {

// Runs argv[0] from the search path in dir, stdin on /dev/null, standard error with standard
// output or dropped.
GitRun run(const fs::path& dir, std::vector<std::string> args, bool with_errors) {
  isolate_git_environment();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipefd[2];
  if (::pipe(pipefd) != 0) return {-1, "pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  if (with_errors) {
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  GitRun result;
  if (rc != 0) {
    ::close(pipefd[0]);
    return {-1, "cannot start " + args[0]};
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
    result.output.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

GitRun run_git(const fs::path& dir, std::vector<std::string> args, bool with_errors) {
  args.insert(args.begin(), "git");
  return run(dir, std::move(args), with_errors);
}

}  // namespace

GitRun try_git(const fs::path& dir, std::vector<std::string> args) {
  return run_git(dir, std::move(args), true);
}

GitRun run_program(const fs::path& dir, std::vector<std::string> argv) {
  return run(dir, std::move(argv), true);
}

std::string git_output(const fs::path& dir, std::vector<std::string> args) {
  std::string joined;
  for (const auto& a : args) joined += " " + a;
  auto run = run_git(dir, std::move(args), false);
  EXPECT_EQ(run.exit_code, 0) << "git" << joined << " in " << dir;
  return run.output;
}

std::string git(const fs::path& dir, std::vector<std::string> args) {
  std::string joined;
  for (const auto& a : args) joined += " " + a;
  auto run = try_git(dir, std::move(args));
  EXPECT_EQ(run.exit_code, 0) << "git" << joined << " in " << dir << ":\n" << run.output;
  return run.output;
}

void write_file(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool present(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void set_mtime(const fs::path& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void date_back(const fs::path& root) {
  const std::time_t past = std::time(nullptr) - 100000;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    set_mtime(it->path(), past);
  }
}

void init_repo(const fs::path& dir) {
  fs::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
}

void init_work_and_bare(const fs::path& work, const fs::path& bare) {
  fs::create_directories(bare);
  git(bare, {"init", "-q", "--bare", "-b", "main"});
  init_repo(work);
  commit_files(work, {{"a.txt", "a\n"}});
}

void commit_files(const fs::path& dir,
                  std::initializer_list<std::pair<std::string, std::string>> files,
                  const std::string& message) {
  for (const auto& [name, content] : files) {
    write_file(dir / name, content);
    git(dir, {"add", "--", name});
  }
  git(dir, {"commit", "-q", "-m", message});
}

// Version 2, the `TREE` extension, and the checksum.
void write_stale_cache_tree(const std::filesystem::path& r) {
  auto raw_id = [&](const std::string& spec) {
    const std::string hex = git_output(r, {"rev-parse", spec});
    std::string raw;
    for (std::size_t i = 0; i + 1 < 41 && i + 1 < hex.size(); i += 2) {
      raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return raw;
  };
  const std::string tree = std::string("\0", 1) + "1 1\n" + raw_id("HEAD^{tree}") + "f" +
                           std::string("\0", 1) + "1 0\n" + raw_id("HEAD:f");
  std::string body = std::string("DIRC\0\0\0\x02\0\0\0\0", 12) + "TREE";
  for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>(tree.size() >> shift);
  body += tree;
  write_file(r / ".git/index.body", body);
  const auto sum = run_program(r, {"sha1sum", ".git/index.body"});
  ASSERT_EQ(sum.exit_code, 0) << sum.output;
  std::string checksum;
  for (std::size_t i = 0; i < 40; i += 2) {
    checksum += static_cast<char>(std::stoi(sum.output.substr(i, 2), nullptr, 16));
  }
  fs::remove(r / ".git/index.body");
  write_file(r / ".git/index", body + checksum);
}

}  // namespace brisenvolt::testing
