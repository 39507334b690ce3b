/*
 * Gives one status list as plain values, from the status core when it may answer and otherwise
 * from libgit2. walk_status asks core_status only when the caller allows it and the flags are
 * exactly GIT_STATUS_OPT_INCLUDE_UNTRACKED. On a refusal it falls back to list_status, whose list
 * then passes through apply_git_rules. Deltas are copied field by field, so no value refers into
 * the freed libgit2 list.
 */
#include "status_walk.hpp"

#include "git.hpp"
#include "git_rules.hpp"
#include "gitlinks.hpp"
#include "status_core.hpp"

namespace brisenvolt::repo {
namespace {

StatusFile copy_file(const git_diff_file& f) {
  // A null path becomes empty, the value StatusFile reads as a path libgit2 did not give.
  return StatusFile{.path = f.path != nullptr ? f.path : "", .id = f.id, .mode = f.mode};
}

std::optional<StatusDelta> copy_delta(const git_diff_delta* d) {
  if (d == nullptr) return std::nullopt;
  return delta_of(*d);
}

}  // namespace

StatusDelta delta_of(const git_diff_delta& d) {
  return StatusDelta{d.status, copy_file(d.old_file), copy_file(d.new_file)};
}

std::expected<std::vector<StatusEntry>, EngineError> list_status(git_repository* repo,
                                                                 unsigned int flags) {
  git_status_options opts;
  git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = flags;
  git_status_list* raw = nullptr;
  if (int rc = git_status_list_new(&raw, repo, &opts); rc != 0) return git::fail(rc);
  git::StatusList list(raw);
  const std::size_t count = git_status_list_entrycount(list.get());
  std::vector<StatusEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    // A null entry ends the copy early, keeping the entries already read.
    if (e == nullptr) break;
    entries.push_back(StatusEntry{.status = e->status,
                                  .head_to_index = copy_delta(e->head_to_index),
                                  .index_to_workdir = copy_delta(e->index_to_workdir)});
  }
  return entries;
}

std::expected<std::vector<StatusEntry>, EngineError> walk_status(git_repository* repo,
                                                                 unsigned int flags,
                                                                 const WalkOptions& options) {
  if (options.stats != nullptr) *options.stats = WalkStats{};
  if (options.core && flags == GIT_STATUS_OPT_INCLUDE_UNTRACKED) {
    auto listed = core_status(repo, {.index = options.index});
    if (listed) {
      if (options.stats != nullptr) options.stats->core = true;
      return std::move(*listed);
    }
    // Only the refusal's text is kept; libgit2 then lists status as if the core had not been
    // asked.
    if (options.stats != nullptr) options.stats->refused = listed.error().detail;
  }
  auto listed = list_status(repo, flags);
  // A failure from unreadable submodule configuration is retried by
  // status_without_submodule_config; other failures return as they are.
  if (!listed && submodule_config_unreadable(listed.error())) {
    listed = status_without_submodule_config(repo, flags);
  }
  if (!listed) return listed;
  if (auto ruled = apply_git_rules(repo, *listed); !ruled) return std::unexpected(ruled.error());
  return listed;
}

}  // namespace brisenvolt::repo
