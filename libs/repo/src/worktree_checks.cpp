/*
 * Performs, on pool threads, the work-tree checks a status needs: hashing index entries whose
 * content must be compared, and deciding whether untracked names would be listed under the ignore
 * rules. SlotHandles gives each pool slot its own repository handle. The handle is opened lazily
 * and carries an in-memory index holding the stage-0 attributes files, so attribute lookups see
 * the indexed ones. WorktreeChecks::run maps a task number either to a batch of hashes or to a
 * batch of untracked names. It writes only into that slot's Output and into listed_ entries that
 * no other task touches. Once a slot is unsure it does no further work. finish is called after
 * every task is done and merges the slots' outputs.
 */
#include "worktree_checks.hpp"

#include <fcntl.h>
#include <git2/sys/repository.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "brisenvolt/core/dir.hpp"
#include "brisenvolt/core/fd.hpp"
#include "brisenvolt/core/files.hpp"

namespace brisenvolt::repo {
namespace {

// Hashes and names are grouped so that a task is worth handing out, and a few untracked names
// do not open a handle on every thread.
constexpr std::size_t kHashesPerTask = 8;
// The task counts in the constructor round up. For example, 20 hashes give 3 tasks of 8, 8 and 4.
constexpr std::size_t kNamesPerTask = 16;

// Falls back to the given text when libgit2 has no last error or that error has no message.
std::string last_error_text(const char* fallback) {
  const git_error* e = git_error_last();
  return e != nullptr && e->message != nullptr ? std::string(e->message) : std::string(fallback);
}

}  // namespace

// out.path borrows path's characters, so path must outlive the returned entry. Only mode, size, id
// and path are set; every other field stays zero.
git_index_entry index_entry_of(const IndexEntry& e, const std::string& path) {
  git_index_entry out{};
  out.mode = e.mode();
  out.file_size = e.size();
  git_oid_fromraw(&out.id, e.id());
  out.path = path.c_str();
  return out;
}

namespace {

// Gives nullopt when the file cannot be opened or read, so callers treat both cases as no content.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  const core::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto bytes = core::read_all(fd.get(), limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// git's test of a HEAD file: a link into refs/, a "ref: refs/..." line, or an object id.
bool valid_head(const std::string& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) return false;
  // A link is judged by its target text alone; the target is not opened.
  if (S_ISLNK(st.st_mode)) {
    const auto target = core::read_link_at(AT_FDCWD, file.c_str());
    return target && target->starts_with("refs/");
  }
  const auto text = read_small_file(file, 255);
  if (!text) return false;
  // Whitespace after "ref:" is skipped. For "ref: refs/heads/x", at moves from 4 to 5 and "refs/"
  // matches there.
  if (text->starts_with("ref:")) {
    std::size_t at = 4;
    while (at < text->size() && std::isspace(static_cast<unsigned char>((*text)[at]))) ++at;
    return text->compare(at, 5, "refs/") == 0;
  }
  // An object id is 40 leading hex digits; anything after them is not looked at.
  if (text->size() < 40) return false;
  return std::all_of(text->begin(), text->begin() + 40,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// git's test of a git folder: a valid HEAD, and objects/ and refs/ that can be entered.
bool is_git_folder(const std::string& dir) {
  // X_OK tests that the folders can be entered, and access follows links.
  return valid_head(dir + "/HEAD") && ::access((dir + "/objects").c_str(), X_OK) == 0 &&
         ::access((dir + "/refs").c_str(), X_OK) == 0;
}

// When the path cannot be resolved, its own text is compared instead.
std::string real_path(const std::string& path) { return core::real_path(path).value_or(path); }

}  // namespace

bool is_nested_repository(const std::string& folder, const std::string& own_git_dir) {
  const std::string dot_git = folder + "/.git";
  struct stat st;
  // stat follows links, so a ".git" link counts by what it points to; a missing ".git" means no
  // repository.
  if (::stat(dot_git.c_str(), &st) != 0) return false;
  bool nested = false;
  if (S_ISREG(st.st_mode)) {
    // A ".git" file names the git folder. git counts one it cannot open or read as a repository.
    constexpr std::size_t kLargest = 1 << 20;
    // A ".git" file over 1 MiB is taken as no repository.
    if (static_cast<std::size_t>(st.st_size) > kLargest) return false;
    auto text = read_small_file(dot_git, static_cast<std::size_t>(st.st_size));
    // A short read counts as unreadable, and git counts an unreadable file as a repository.
    if (!text || text->size() != static_cast<std::size_t>(st.st_size)) return true;
    if (!text->starts_with("gitdir: ")) return false;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    // "gitdir: " is 8 characters, so a shorter text names no folder.
    if (text->size() < 9) return false;
    std::string dir = text->substr(8);
    // A relative gitdir is taken from the folder holding the ".git" file.
    if (dir.front() != '/') dir = folder + "/" + dir;
    nested = is_git_folder(dir);
  } else if (S_ISDIR(st.st_mode)) {
    nested = is_git_folder(dot_git);
  }
  // A work tree's own git folder inside it is not another repository.
  return nested && real_path(dot_git) != real_path(own_git_dir);
}

// Keeps pointers into index's entries, so index must outlive the handles. Only stage-0 attributes
// files are kept, since they are all that the per-slot index is built from.
SlotHandles::SlotHandles(git_repository* main, const IndexFile& index, std::size_t slots)
    : git_dir_(git_repository_path(main)),
      workdir_(git_repository_workdir(main) != nullptr ? git_repository_workdir(main) : ""),
      slots_(slots) {
  for (const IndexEntry& e : index.entries()) {
    if (e.stage() == 0 && is_attributes_file(e.path())) attributes_.push_back(&e);
  }
}

// Only the first call for a slot opens anything. Later calls give the same handle, or repeat the
// same error without trying again.
git_repository* SlotHandles::get(std::size_t slot, std::string& error) {
  Slot& s = slots_[slot];
  if (s.tried) {
    error = s.error;
    return s.repo.get();
  }
  s.tried = true;
  auto fail = [&](std::string text) -> git_repository* {
    // Dropping the handle keeps a half-set-up slot out of the count in opened().
    s.repo.reset();
    s.error = std::move(text);
    error = s.error;
    return nullptr;
  };
  git_repository* raw = nullptr;
  // NO_SEARCH opens git_dir_ itself, with no walk up to parent folders.
  if (git_repository_open_ext(&raw, git_dir_.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) !=
      0) {
    return fail(last_error_text("cannot open the repository"));
  }
  s.repo.reset(raw);
  // The caller's work tree, whatever the git folder says of its own.
  if (git_repository_set_workdir(s.repo.get(), workdir_.c_str(), 0) != 0) {
    return fail(last_error_text("cannot set the work tree"));
  }
  git_index* index = nullptr;
  // git_index_new makes an index in memory only, so adding entries here never writes the
  // repository's index file.
  if (git_index_new(&index) != 0) return fail(last_error_text("cannot make an index"));
  s.index.reset(index);
  for (const IndexEntry* e : attributes_) {
    const std::string path(e->path());
    const git_index_entry entry = index_entry_of(*e, path);
    if (git_index_add(s.index.get(), &entry) != 0) return fail(last_error_text("cannot add"));
  }
  if (git_repository_set_index(s.repo.get(), s.index.get()) != 0) {
    return fail(last_error_text("cannot set the index"));
  }
  return s.repo.get();
}

std::size_t SlotHandles::opened() const {
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.repo != nullptr; }));
}

WorktreeChecks::WorktreeChecks(git_repository* main, const IndexFile& index,
                               const IndexFolders& folders, const CoreConfig& config,
                               std::string workdir, std::vector<ToHash> to_hash,
                               const std::vector<Untracked>& untracked, std::size_t slots)
    : index_(index),
      folders_(folders),
      config_(config),
      workdir_(std::move(workdir)),
      git_dir_(git_repository_path(main)),
      to_hash_(std::move(to_hash)),
      untracked_(untracked),
      hash_tasks_((to_hash_.size() + kHashesPerTask - 1) / kHashesPerTask),
      untracked_tasks_((untracked.size() + kNamesPerTask - 1) / kNamesPerTask),
      handles_(main, index, slots),
      outputs_(slots),
      listed_(untracked.size(), 0) {}

// Tasks below hash_tasks_ are hash batches and the rest are name batches. With 20 hashes and 40
// names, tasks 0 to 2 hash, and task 4 takes names 16 to 31.
void WorktreeChecks::run(std::size_t slot, std::size_t task) {
  Output& out = outputs_[slot];
  if (out.unsure) return;  // the answer is not the core's already
  std::string error;
  git_repository* repo = handles_.get(slot, error);
  if (repo == nullptr) {
    out.unsure = error;
    return;
  }
  if (task < hash_tasks_) {
    const std::size_t end = std::min(to_hash_.size(), (task + 1) * kHashesPerTask);
    for (std::size_t k = task * kHashesPerTask; k < end; ++k) {
      hash(repo, handles_.index(slot), to_hash_[k], out);
    }
    return;
  }
  const std::size_t first = (task - hash_tasks_) * kNamesPerTask;
  const std::size_t end = std::min(untracked_.size(), first + kNamesPerTask);
  // Stops partway through a batch as soon as the slot becomes unsure; the names left keep a
  // listed_ value of 0.
  for (std::size_t u = first; u < end && !out.unsure; ++u) {
    listed_[u] = untracked_listed(repo, untracked_[u], out) ? 1 : 0;
  }
}

void WorktreeChecks::hash(git_repository* repo, git_index* own, const ToHash& item, Output& out) {
  const IndexEntry& entry = index_.entries()[item.entry];
  ++out.counts.hashed;
  std::string why;
  const auto id = hash_content(repo, own, entry, why);
  // An id-only entry is recorded even when hashing failed, with a zero id, and never makes the
  // slot unsure.
  if (item.id_only) {
    out.modified.emplace_back(item.entry, id.value_or(git_oid{}));
    return;
  }
  if (!id) {
    out.unsure = std::string(entry.path()) + ": " + why;
    out.unsure_of_content = true;
    return;
  }
  // Only content whose hash differs from the indexed id is reported as modified.
  if (std::memcmp(id->id, entry.id(), GIT_OID_RAWSZ) != 0) {
    out.modified.emplace_back(item.entry, *id);
  }
}

std::optional<git_oid> WorktreeChecks::hash_content(git_repository* repo, git_index* own,
                                                    const IndexEntry& entry, std::string& why) {
  const std::string path(entry.path());
  const std::string full = workdir_ + path;
  git_oid id;
  // A link's content is its target text, hashed as a blob.
  if ((entry.mode() & S_IFMT) == S_IFLNK) {
    const auto target = core::read_link_at(AT_FDCWD, full.c_str());
    if (!target) {
      why = "cannot read the link";
      return std::nullopt;
    }
    git_odb_hash(&id, target->data(), target->size(), GIT_OBJECT_BLOB);
    return id;
  }
  // What only git can apply: a filter driver's command, or a conversion from another encoding.
  const char* names[] = {"filter", "working-tree-encoding"};
  const char* values[2] = {nullptr, nullptr};
  if (git_attr_get_many(values, repo, GIT_ATTR_CHECK_FILE_THEN_INDEX, path.c_str(), 2, names) !=
      0) {
    why = last_error_text("cannot read the attributes");
    return std::nullopt;
  }
  // A filter attribute matters only when the configuration names a driver of that name.
  // binary_search needs filter_drivers sorted.
  if (GIT_ATTR_HAS_VALUE(values[0]) &&
      std::binary_search(config_.filter_drivers.begin(), config_.filter_drivers.end(),
                         std::string(values[0]))) {
    why = std::string("filter driver ") + values[0];
    return std::nullopt;
  }
  if (GIT_ATTR_HAS_VALUE(values[1])) {
    why = std::string("working-tree-encoding ") + values[1];
    return std::nullopt;
  }
  // Without this step, a filter list could not be loaded for the path's attributes; the list stays
  // null when no filter applies.
  git_filter_list* raw = nullptr;
  // As libgit2's own status hashes: an irreversible line-ending conversion is no failure here.
  if (git_filter_list_load(&raw, repo, nullptr, path.c_str(), GIT_FILTER_TO_ODB,
                           GIT_FILTER_ALLOW_UNSAFE) != 0) {
    why = last_error_text("cannot load the filters");
    return std::nullopt;
  }
  std::unique_ptr<git_filter_list, decltype(&git_filter_list_free)> filters(raw,
                                                                            git_filter_list_free);
  // A null list means no filter applies, so the file is hashed straight from disk.
  if (!filters) {
    if (git_odb_hashfile(&id, full.c_str(), GIT_OBJECT_BLOB) != 0) {
      why = last_error_text("cannot hash the file");
      return std::nullopt;
    }
    return id;
  }
  // The line-ending filter leaves a file alone whose indexed content holds a carriage return; it
  // looks for the entry in the handle's index.
  const git_index_entry added = index_entry_of(entry, path);
  if (git_index_add(own, &added) != 0) {
    why = last_error_text("cannot index the file");
    return std::nullopt;
  }
  git::Buf filtered;
  const int rc = git_filter_list_apply_to_file(&filtered.buf, filters.get(), repo, path.c_str());
  // The error text is taken before git_index_remove runs, because that call could replace
  // libgit2's last error.
  if (rc != 0) why = last_error_text("cannot filter the file");
  // Attributes files stay in the index, since they were placed there when the handle was opened.
  if (!is_attributes_file(path)) git_index_remove(own, path.c_str(), 0);
  if (rc != 0) return std::nullopt;
  git_odb_hash(&id, filtered.buf.ptr, filtered.buf.size, GIT_OBJECT_BLOB);
  return id;
}

// Gives nullopt and marks the slot unsure when the ignore rules cannot be read.
std::optional<bool> WorktreeChecks::ignored(git_repository* repo, const std::string& path,
                                            Output& out) {
  ++out.counts.ignore_checks;
  int ignored = 0;
  if (git_ignore_path_is_ignored(&ignored, repo, path.c_str()) != 0) {
    out.unsure = path + ": " + last_error_text("cannot read the ignore rules");
    return std::nullopt;
  }
  return ignored != 0;
}

// libgit2 reads a name as a folder's when its path stat()s as one, which a link to a folder does;
// git reads it as the link it is. Where the two could differ, the core does not answer.
bool WorktreeChecks::file_listed(git_repository* repo, const std::string& path, bool link,
                                 Output& out) {
  if (link) {
    struct stat st;
    // stat follows the link, so this tests what the link points to.
    if (::stat((workdir_ + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out.unsure = path + ": a link to a folder, which libgit2's ignore rules read as a folder";
      return false;
    }
  }
  // An unsure answer (nullopt) does not compare equal to false, so it gives false.
  return ignored(repo, path, out) == false;
}

// A folder counts as listed when a listed file, or a nested repository, lies somewhere below it
// that no ignored folder hides. The search stops at the first such find, or at the first unsure
// answer.
bool WorktreeChecks::untracked_listed(git_repository* repo, const Untracked& u, Output& out) {
  const std::string_view parent = folders_.folders()[u.folder].path;
  const std::string rel = (parent.empty() ? std::string() : std::string(parent) + "/") + u.name;
  if (u.mode != file_mode::kFolder) return file_listed(repo, rel, u.mode == file_mode::kLink, out);
  // The trailing "/" lets rules that match only folders apply. true or nullopt both give false.
  const auto top = ignored(repo, rel + "/", out);
  if (top != false) return false;
  // Depth first, each folder's names read whole before its subfolders are entered.
  std::vector<std::string> pending{rel};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    // A nested repository is listed as it stands, without reading inside it.
    if (is_nested_repository(workdir_ + folder, git_dir_)) return true;
    auto dir = core::Dir::open(workdir_ + folder);
    if (!dir) continue;  // gone, or not a folder any more: nothing in it is listed
    std::vector<std::pair<std::string, unsigned char>> names;  // name, type
    while (const auto d = dir->next()) {
      if (d->name == ".git") continue;
      const auto type = dir->type_of(*d);
      // Entries whose type cannot be read are skipped, and so is any type other than folder, file
      // or link.
      if (!type) continue;
      if (*type == DT_DIR || *type == DT_REG || *type == DT_LNK) names.emplace_back(d->name, *type);
    }
    for (const auto& [name, type] : names) {
      const std::string path = folder + "/" + name;
      if (type != DT_DIR) {
        if (file_listed(repo, path, type == DT_LNK, out)) return true;
        if (out.unsure) return false;
        continue;
      }
      // An ignored subfolder is never entered.
      const auto hidden = ignored(repo, path + "/", out);
      if (!hidden) return false;  // unsure
      if (!*hidden) pending.push_back(path);
    }
  }
  return false;
}

ChecksResult WorktreeChecks::finish() {
  ChecksResult result;
  for (Output& out : outputs_) {
    // The first unsure slot, in slot order, supplies the reason that is reported.
    if (out.unsure && !result.unsure) {
      result.unsure = std::move(out.unsure);
      result.unsure_of_content = out.unsure_of_content;
    }
    result.counts.hashed += out.counts.hashed;
    result.counts.ignore_checks += out.counts.ignore_checks;
    result.modified.insert(result.modified.end(), out.modified.begin(), out.modified.end());
  }
  // Sorting by entry index makes the result independent of which slot hashed which entry.
  std::sort(result.modified.begin(), result.modified.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  result.listed.assign(listed_.begin(), listed_.end());
  result.handles = handles_.opened();
  return result;
}

}  // namespace brisenvolt::repo
