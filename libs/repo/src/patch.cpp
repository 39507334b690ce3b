#include "patch.hpp"

#include <memory>
#include <vector>

#include "brisenvolt/core/utf8.hpp"
#include "git.hpp"

namespace brisenvolt::repo {

std::string_view delta_raw_key(const git_diff_delta& delta) {
  if (delta.new_file.path != nullptr) return delta.new_file.path;
  if (delta.old_file.path != nullptr) return delta.old_file.path;
  return "(unknown)";
}

const char* delta_label(int kind) {
  static constexpr const char* kLabels[] = {
      "unmodified", "added",     "deleted",    "modified",   "renamed",    "copied",
      "ignored",    "untracked", "typechange", "unreadable", "conflicted",
  };
  if (kind < 0 || kind >= static_cast<int>(std::size(kLabels))) return "unmodified";
  return kLabels[kind];
}

int append_patch_line(const git_diff_delta* delta, const git_diff_hunk*, const git_diff_line* line,
                      void* payload) {
  auto& texts = *static_cast<PatchTexts*>(payload);
  if (delta == nullptr || line == nullptr) return 0;
  if (delta != texts.last_delta || texts.last == nullptr) {
    texts.last = &texts.by_delta[delta];
    texts.last_delta = delta;
  }
  PatchText& out = *texts.last;
  std::string_view prefix;
  switch (line->origin) {
    case GIT_DIFF_LINE_ADDITION:
      prefix = "+";
      ++out.additions;
      break;
    case GIT_DIFF_LINE_DELETION:
      prefix = "-";
      ++out.deletions;
      break;
    case GIT_DIFF_LINE_CONTEXT_EOFNL:
    case GIT_DIFF_LINE_ADD_EOFNL:
    case GIT_DIFF_LINE_DEL_EOFNL:
    case GIT_DIFF_LINE_FILE_HDR:
    case GIT_DIFF_LINE_HUNK_HDR:
    case GIT_DIFF_LINE_BINARY:
      break;
    default:
      prefix = " ";
      break;
  }
  // The text is cut at the limit, so only a little more than that is kept: enough that the bytes
  // up to the limit are those of the whole text, though a line ends half way through a character
  // here. The lines are still counted to the end.
  if (out.text.size() >= kKeptText) return 0;
  out.text += prefix;
  std::string_view content(line->content, line->content_len);
  if (content.size() > kKeptText - out.text.size()) {
    content = content.substr(0, kKeptText - out.text.size());
  }
  core::append_lossy_utf8(out.text, content);
  return 0;
}

std::string cut_patch(std::string text) {
  if (text.size() <= kPatchLimit) return text;
  text.resize(core::floor_char_boundary(text, kPatchLimit));
  text += kTruncatedSuffix;
  return text;
}

bool binary_by_attributes(git_repository* repo, git_config* config, const char* path) {
  const char* value = nullptr;
  if (git_attr_get(&value, repo, 0, path, "diff") != 0) return false;
  if (GIT_ATTR_IS_FALSE(value)) return true;
  if (git_attr_value(value) != GIT_ATTR_VALUE_STRING) return false;
  int binary = 0;
  const std::string key = std::string("diff.") + value + ".binary";
  return git_config_get_bool(&binary, config, key.c_str()) == 0 && binary != 0;
}

void fill_binary_ids(git_repository* repo, git_diff* diff) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) return;
  std::unique_ptr<git_config, decltype(&git_config_free)> config(raw, git_config_free);
  const std::size_t count = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < count; ++i) {
    // The diff owns its deltas; libgit2 only lends them out as const.
    auto* delta = const_cast<git_diff_delta*>(git_diff_get_delta(diff, i));
    if (delta == nullptr) break;
    const bool present = delta->status == GIT_DELTA_MODIFIED || delta->status == GIT_DELTA_ADDED;
    if (!present || !git_oid_is_zero(&delta->new_file.id) || delta->new_file.path == nullptr ||
        delta->new_file.mode == GIT_FILEMODE_COMMIT || delta->new_file.mode == GIT_FILEMODE_LINK ||
        !binary_by_attributes(repo, config.get(), delta->new_file.path)) {
      continue;
    }
    git_oid id;
    if (git_repository_hashfile(&id, repo, delta->new_file.path, GIT_OBJECT_BLOB, nullptr) != 0) {
      continue;
    }
    delta->new_file.id = id;
    delta->new_file.flags |= GIT_DIFF_FLAG_VALID_ID;
  }
}

std::expected<FileChangeMap, EngineError> collect_file_diffs(git_diff* diff) {
  PatchTexts texts;
  if (int rc = git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, append_patch_line, &texts); rc != 0) {
    return git::fail(rc);
  }
  // Deltas in diff order, merged by key: the key is worked out once per delta.
  struct Pending {
    std::string_view raw_key;  // borrowed from the diff, which outlives this call
    const char* status;
    PatchText text;
  };
  const std::size_t count = git_diff_num_deltas(diff);
  std::vector<Pending> pending;
  pending.reserve(count);
  std::unordered_map<std::string_view, std::size_t> by_key;
  by_key.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta == nullptr) break;
    PatchText text;
    if (auto node = texts.by_delta.extract(delta)) text = std::move(node.mapped());
    const std::string_view key = delta_raw_key(*delta);
    if (auto seen = by_key.find(key); seen != by_key.end()) {
      // A second delta of one path is the other half of a type change: one record keeps the
      // whole text and both counts.
      Pending& first = pending[seen->second];
      first.status = "typechange";
      first.text.text += text.text;
      first.text.additions += text.additions;
      first.text.deletions += text.deletions;
      continue;
    }
    pending.push_back(Pending{key, delta_label(delta->status), std::move(text)});
    by_key.emplace(key, pending.size() - 1);
  }

  FileChangeMap records;
  records.reserve(pending.size());
  for (auto& p : pending) {
    FileChange change{
        .path = core::lossy_utf8(p.raw_key),
        .status = p.status,
        .additions = p.text.additions,
        .deletions = p.text.deletions,
        .patch = cut_patch(std::move(p.text.text)),
    };
    records.emplace(std::string(p.raw_key), std::move(change));
  }
  return records;
}

}  // namespace brisenvolt::repo
