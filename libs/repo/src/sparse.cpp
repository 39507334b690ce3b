/*
 * Reads a cone-form sparse-checkout definition into two folder sets, answers whether a path falls
 * outside them, and repeats git's clearing of skip-worktree bits for files present in the work
 * tree. SparseCheckout::of fills the flags from configuration and the sets from the git folder's
 * info/sparse-checkout. outside walks a path's folder upward through those sets. read_index_as_git
 * builds one from a configuration snapshot and edits the repository's in-memory index.
 */
#include "sparse.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "git.hpp"
#include "git_rules.hpp"

namespace brisenvolt::repo {
namespace {

bool config_bool(git_config* config, const char* key) {
  int value = 0;
  // A missing key or an unparsable value reads as false.
  return git_config_get_bool(&value, config, key) == 0 && value != 0;
}

// git escapes the pattern characters of a folder's name in a cone definition.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash is dropped and the next character kept, so "a\*b" gives "a*b"; a lone trailing
    // backslash is kept.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::string_view parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  // A top-level path yields the empty view, which both sets use for the top folder.
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

SparseCheckout SparseCheckout::of(git_repository* repo, git_config* config) {
  SparseCheckout out;
  out.on_ = config_bool(config, "core.sparseCheckout");
  if (!out.on_) return out;
  out.clears_present_ = !config_bool(config, "sparse.expectFilesOutsideOfPatterns");
  if (!config_bool(config, "core.sparseCheckoutCone")) return out;
  std::ifstream in(std::string(git_repository_path(repo)) + "info/sparse-checkout");
  if (!in) return out;
  // The only lines of a cone definition: "/*" and "!/*/" for the top, "/D/" for a folder taken,
  // and "!/D/*/" for a folder of which only its own files are taken.
  std::set<std::string, std::less<>> taken, own_files_only;
  bool top = false, top_files_only = false;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line == "/*") {
      top = true;
    } else if (line == "!/*/") {
      top_files_only = true;
    } else if (line.starts_with("!/") && line.ends_with("/*/") && line.size() > 5) {
      own_files_only.insert(unescaped(std::string_view(line).substr(2, line.size() - 5)));
    } else if (line.starts_with('/') && line.ends_with('/') && line.size() > 2) {
      // "/src/" has size 5, and substr(1, 3) gives "src".
      taken.insert(unescaped(std::string_view(line).substr(1, line.size() - 2)));
    } else {
      return out;  // not a cone definition, whose patterns git reads otherwise
    }
  }
  if (!top) return out;
  out.cone_ = true;
  if (top_files_only) {
    out.parents_.insert("");
  } else {
    out.recursive_.insert("");
  }
  for (const auto& folder : taken) {
    (own_files_only.contains(folder) ? out.parents_ : out.recursive_).insert(folder);
  }
  return out;
}

bool SparseCheckout::outside(std::string_view path) const {
  if (!cone_) return false;
  const bool folder = path.ends_with('/');
  while (path.ends_with('/')) path.remove_suffix(1);
  // A folder's own files follow its own rule; a file's, its folder's.
  std::string_view dir = folder ? path : parent_of(path);
  if (parents_.contains(dir)) return false;
  // With those sets, "a/x" stops at "a" in parents_; "a/b/d/y" climbs to "a/b" in recursive_;
  // "a/c/x" climbs to "" and is outside.
  for (std::string_view d = dir;; d = parent_of(d)) {
    if (recursive_.contains(d)) return false;
    if (d.empty()) return true;
  }
}

std::expected<void, EngineError> read_index_as_git(git_repository* repo) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return {};
  git_config* raw_config = nullptr;
  if (int rc = git_repository_config_snapshot(&raw_config, repo); rc != 0) return git::fail(rc);
  git::Config config(raw_config);
  const SparseCheckout sparse = SparseCheckout::of(repo, config.get());
  // Nothing is cleared when sparse.expectFilesOutsideOfPatterns is true.
  if (!sparse.on_ || !sparse.clears_present_) return {};
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, repo); rc != 0) return git::fail(rc);
  git::Index index(raw);
  // Index versions below 3 hold no extended flags, so no entry there can carry skip-worktree.
  if (git_index_version(index.get()) < 3) return {};
  const std::string root = workdir;
  for (std::size_t i = 0, n = git_index_entrycount(index.get()); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index.get(), i);
    if (!skips_worktree(*e) || GIT_INDEX_ENTRY_STAGE(e) != 0) continue;
    struct stat st;
    // lstat counts a symbolic link as present without following it; a failed stat leaves the entry
    // skipped.
    if (::lstat((root + e->path).c_str(), &st) != 0) continue;
    git_index_entry present = *e;
    present.flags_extended &= static_cast<std::uint16_t>(~GIT_INDEX_ENTRY_SKIP_WORKTREE);
    // The copy has the same path and stage 0, so it replaces the entry it came from.
    if (int rc = git_index_add(index.get(), &present); rc != 0) return git::fail(rc);
  }
  return {};
}

}  // namespace brisenvolt::repo
