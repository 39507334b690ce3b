#include "brisenvolt/repo/discard.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "git.hpp"
#include "pathspec.hpp"

namespace brisenvolt::repo {
namespace {

constexpr unsigned int kUntracked = 0x80;
constexpr unsigned int kWorkTreeChange = 0xF00;
constexpr unsigned int kConflicted = 0x8000;
constexpr unsigned int kForceExactPath = 0x2002;  // GIT_CHECKOUT_FORCE | DISABLE_PATHSPEC_MATCH

using Result = std::expected<void, EngineError>;

std::unexpected<EngineError> os_failure() { return std::unexpected<EngineError>(os_error(errno)); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in a folder, read once, without "." and "..".
std::expected<std::vector<std::string>, EngineError> names_in(int dir_fd) {
  const int dup_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return os_failure();
  Dir dir(::fdopendir(dup_fd));
  if (!dir) {
    ::close(dup_fd);
    return os_failure();
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return os_failure();
  return names;
}

// Refuses, before anything is removed, a tree that holds a repository of its own or reaches into
// another device; links are not followed.
Result check_tree(int dir_fd, dev_t dev) {
  auto names = names_in(dir_fd);
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names) {
    if (name == ".git") {
      return std::unexpected<EngineError>(
          EngineMessage{"cannot discard a folder that holds a git repository"});
    }
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_failure();
    if (!S_ISDIR(st.st_mode)) continue;
    if (st.st_dev != dev) {
      return std::unexpected<EngineError>(
          EngineMessage{"cannot discard a folder that reaches into another device"});
    }
    Fd sub(::openat(dir_fd, name.c_str(), kDirFlags));
    if (!sub) return os_failure();
    if (auto r = check_tree(sub.get(), dev); !r) return r;
  }
  return {};
}

// Removes everything below dir_fd: links and files are unlinked, folders emptied and removed.
Result empty_tree(int dir_fd) {
  auto names = names_in(dir_fd);
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_failure();
    if (S_ISDIR(st.st_mode)) {
      Fd sub(::openat(dir_fd, name.c_str(), kDirFlags));
      if (!sub) return os_failure();
      if (auto r = empty_tree(sub.get()); !r) return r;
      if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return os_failure();
    } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return os_failure();
    }
  }
  return {};
}

// Deletes the untracked file, link or folder at relative_path below the work tree. Every folder
// on the way is opened without following links, so a link in the path cannot lead elsewhere.
Result remove_untracked(const std::string& workdir, std::string_view relative_path) {
  while (relative_path.size() > 1 && relative_path.back() == '/') relative_path.remove_suffix(1);
  Fd parent(::open(workdir.c_str(), kDirFlags));
  if (!parent) return os_failure();
  std::string_view rest = relative_path;
  std::string name;
  for (;;) {
    const auto slash = rest.find('/');
    name.assign(rest.substr(0, slash));
    if (name.empty() || name == "." || name == "..") {
      return std::unexpected<EngineError>(EngineMessage{"repo path `" + std::string(relative_path) +
                                                        "` is not a plain relative path"});
    }
    if (slash == std::string_view::npos) break;
    Fd next(::openat(parent.get(), name.c_str(), kDirFlags));
    if (!next) return errno == ENOENT ? Result{} : os_failure();
    parent = std::move(next);
    rest.remove_prefix(slash + 1);
  }

  struct stat st;
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Result{} : os_failure();
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT) return os_failure();
    return {};
  }
  struct stat parent_st;
  if (::fstat(parent.get(), &parent_st) != 0) return os_failure();
  if (st.st_dev != parent_st.st_dev) {
    return std::unexpected<EngineError>(
        EngineMessage{"cannot discard a folder that reaches into another device"});
  }
  Fd dir(::openat(parent.get(), name.c_str(), kDirFlags));
  if (!dir) return os_failure();
  if (auto r = check_tree(dir.get(), st.st_dev); !r) return r;
  if (auto r = empty_tree(dir.get()); !r) return r;
  if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) return os_failure();
  return {};
}

Result restore_from_index(git_repository* repo, const std::string& relative_path) {
  git_checkout_options opts;
  git_checkout_options_init(&opts, GIT_CHECKOUT_OPTIONS_VERSION);
  opts.checkout_strategy = kForceExactPath;
  std::string exact = relative_path;
  char* entries[] = {exact.data()};
  opts.paths = git_strarray{entries, 1};
  if (int rc = git_checkout_index(repo, nullptr, &opts); rc != 0) return git::fail(rc);
  return {};
}

Result discard_one(git_repository* repo, const std::string& workdir,
                   const std::string& relative_path) {
  if (auto refusal = refuse_repo_path(relative_path)) return std::unexpected(*refusal);
  unsigned int status = 0;
  if (int rc = git_status_file(&status, repo, relative_path.c_str()); rc != 0) {
    return git::fail(rc);
  }
  if ((status & kConflicted) != 0) {
    return std::unexpected<EngineError>(EngineMessage{"cannot discard conflicted file"});
  }
  if ((status & kUntracked) != 0) return remove_untracked(workdir, relative_path);
  if ((status & kWorkTreeChange) != 0) return restore_from_index(repo, relative_path);
  return std::unexpected<EngineError>(EngineMessage{"no discardable unstaged changes for file"});
}

}  // namespace

std::expected<DiscardResult, EngineError> discard_files(
    const std::string& repo_path, const std::vector<std::string>& relative_paths) {
  auto repo = git::open_repo(repo_path);
  if (!repo) return std::unexpected(repo.error());
  const char* workdir = git_repository_workdir(repo->get());
  if (workdir == nullptr) {
    return std::unexpected<EngineError>(EngineMessage{"repository has no working tree"});
  }
  const std::string root = workdir;

  DiscardResult result;
  for (const auto& relative_path : relative_paths) {
    if (auto r = discard_one(repo->get(), root, relative_path)) {
      result.discarded.push_back(relative_path);
    } else {
      result.failed.emplace_back(relative_path, display(r.error()));
    }
  }
  return result;
}

}  // namespace brisenvolt::repo
