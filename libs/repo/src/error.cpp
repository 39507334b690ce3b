/*
 * Renders each kind of engine error as one line of text for the user. A libgit2 error gets its
 * class and its code appended, each as a name with the number beside it, but only when the fixed
 * tables here hold that number.
 */
#include "brisenvolt/repo/error.hpp"

#include <string>

namespace brisenvolt::repo {
namespace {

// Written out rather than taken from git2.h: the names and numbers shown to the user must not move
// with the installed libgit2 release.
constexpr const char* kClassNames[] = {
    nullptr,     "NoMemory",  "Os",       "Invalid",    "Reference", "Zlib",     "Repository",
    "Config",    "Regex",     "Odb",      "Index",      "Object",    "Net",      "Tag",
    "Tree",      "Indexer",   "Ssl",      "Submodule",  "Thread",    "Stash",    "Checkout",
    "FetchHead", "Merge",     "Ssh",      "Filter",     "Revert",    "Callback", "CherryPick",
    "Describe",  "Rebase",    "Filesystem", "Patch",    "Worktree",  "Sha1",     "Http",
};

// One row of the code table: a negative libgit2 return code and its name.
struct CodeName {
  int code;
  const char* name;
};
constexpr CodeName kCodeNames[] = {
    {-3, "NotFound"},       {-4, "Exists"},          {-5, "Ambiguous"},   {-6, "BufSize"},
    {-7, "User"},           {-8, "BareRepo"},        {-9, "UnbornBranch"}, {-10, "Unmerged"},
    {-11, "NotFastForward"}, {-12, "InvalidSpec"},   {-13, "Conflict"},    {-14, "Locked"},
    {-15, "Modified"},      {-16, "Auth"},           {-17, "Certificate"}, {-18, "Applied"},
    {-19, "Peel"},          {-20, "Eof"},            {-21, "Invalid"},     {-22, "Uncommitted"},
    {-23, "Directory"},     {-24, "MergeConflict"},  {-33, "HashsumMismatch"},
    {-34, "IndexDirty"},    {-35, "ApplyFail"},      {-36, "Owner"},       {-37, "Timeout"},
};

}  // namespace

// The class table's indexes run from 0 to 34, and index 0 holds no name, so 0 and anything outside
// 1..34 give nullptr.
const char* git_class_name(int klass) {
  if (klass < 1 || klass > 34) return nullptr;
  return kClassNames[klass];
}

// A linear scan over the table; a code without a row, such as -1 or 0, gives nullptr, and display
// then adds no code part.
const char* git_code_name(int code) {
  for (const auto& c : kCodeNames) {
    if (c.code == code) return c.name;
  }
  return nullptr;
}

// Example: a GitError with message "object not found", klass 11 and code -3 reads "object not
// found; class=Object (11); code=NotFound (-3)"; with klass 0 the class part is left off.
std::string display(const EngineError& error) {
  struct Visit {
    std::string operator()(const RepoError& e) {
      return "path is not a git repository: " + e.path;
    }
    std::string operator()(const GitError& e) {
      std::string out = e.message;
      if (const char* name = git_class_name(e.klass)) {
        out += "; class=";
        out += name;
        out += " (" + std::to_string(e.klass) + ")";
      }
      if (const char* name = git_code_name(e.code)) {
        out += "; code=";
        out += name;
        out += " (" + std::to_string(e.code) + ")";
      }
      return out;
    }
    std::string operator()(const OsError& e) { return core::display(e); }
    std::string operator()(const EngineMessage& e) { return e.text; }
  };
  return std::visit(Visit{}, error);
}

}  // namespace brisenvolt::repo
