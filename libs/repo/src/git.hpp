#pragma once
// Owners for every libgit2 handle the engine takes, and the one helper that turns a libgit2
// return code into the engine error. Private to the engine.

#include <git2.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo::git {

// libgit2 must be initialised once per process before any call.
void ensure_init();

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owner = std::unique_ptr<T, Deleter<T, Free>>;

using Repository = Owner<git_repository, git_repository_free>;
using Reference = Owner<git_reference, git_reference_free>;
using StatusList = Owner<git_status_list, git_status_list_free>;
using Index = Owner<git_index, git_index_free>;
using Diff = Owner<git_diff, git_diff_free>;
using Commit = Owner<git_commit, git_commit_free>;
using Tree = Owner<git_tree, git_tree_free>;
using Object = Owner<git_object, git_object_free>;
using Signature = Owner<git_signature, git_signature_free>;
using Blob = Owner<git_blob, git_blob_free>;
using TreeEntry = Owner<git_tree_entry, git_tree_entry_free>;
using Odb = Owner<git_odb, git_odb_free>;
using Config = Owner<git_config, git_config_free>;

// Frees a git_buf on every path.
struct Buf {
  git_buf buf = GIT_BUF_INIT;
  Buf() = default;
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  ~Buf() { git_buf_dispose(&buf); }
};

// Frees the names of a git_strarray that libgit2 filled.
struct StrArray {
  git_strarray arr{nullptr, 0};
  StrArray() = default;
  StrArray(const StrArray&) = delete;
  StrArray& operator=(const StrArray&) = delete;
  ~StrArray() { git_strarray_dispose(&arr); }
};

// Reads libgit2's last error for the call that just returned `code`. Call it right away, on the
// same thread. A failure with nothing recorded (libgit2 then answers "no error" of class 0) is
// the operating system's text for errno, or an empty message of class 0 when errno is 0: "no
// error" would read as a success.
GitError last_error(int code);

// last_error as the engine's error, with libgit2's refusal of an index form it cannot read
// turned into a text that says what to do.
std::unexpected<EngineError> fail(int code);

// True when the text can be handed to libgit2 whole (a NUL would silently cut it).
inline bool passable(std::string_view s) { return s.find('\0') == std::string_view::npos; }

// Opens the repository that holds path, searching upward across file systems with no ceiling and
// following a ".git" file to its git folder. Any failure is NotARepo with the path as given.
std::expected<Repository, EngineError> open_repo(const std::string& path);

// Opens exactly the repository whose work tree or git folder is path, without searching upward.
std::expected<Repository, EngineError> open_repo_here(const std::string& path);

// The 40-digit lowercase hex form of an id.
std::string oid_hex(const git_oid& oid);

}  // namespace brisenvolt::repo::git
