#pragma once
// The engine's error value and the one rule that turns it into the text a command answers with.

#include <string>
#include <variant>

#include "brisenvolt/core/os_error.hpp"

namespace brisenvolt::repo {

// The engine's own error. Its one variant carries the path exactly as the caller passed it.
struct RepoError {
  enum class Kind { NotARepo };
  Kind kind = Kind::NotARepo;
  std::string path;
  friend bool operator==(const RepoError&, const RepoError&) = default;
};

// A libgit2 failure: the message and class read right after the failing call, and its return code.
struct GitError {
  std::string message;
  int klass = 0;
  int code = 0;
  friend bool operator==(const GitError&, const GitError&) = default;
};

// An operating-system failure. number 0 means the failure carries no system number: then only
// the message is shown.
using core::OsError;

// A message of the engine's own.
struct EngineMessage {
  std::string text;
  friend bool operator==(const EngineMessage&, const EngineMessage&) = default;
};

using EngineError = std::variant<RepoError, GitError, OsError, EngineMessage>;

// The display rule: "path is not a git repository: {path}", libgit2's message with its
// "; class=" and "; code=" parts, the system's text with " (os error N)", or the engine's text.
std::string display(const EngineError& error);

// The named classes and codes of libgit2's error tables; nullptr when a number has no name.
const char* git_class_name(int klass);
const char* git_code_name(int code);

// An OsError from errno's value, with the system's text.
using core::os_error;

}  // namespace brisenvolt::repo
