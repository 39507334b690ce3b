#include "patch.hpp"

#include "brisenvolt/core/utf8.hpp"
#include "git.hpp"

namespace brisenvolt::repo {

std::string delta_key(const git_diff_delta& delta) {
  if (delta.new_file.path != nullptr) return core::lossy_utf8(delta.new_file.path);
  if (delta.old_file.path != nullptr) return core::lossy_utf8(delta.old_file.path);
  return "(unknown)";
}

const char* delta_label(int kind) {
  static constexpr const char* kLabels[] = {
      "unmodified", "added",     "deleted",    "modified",   "renamed",   "copied",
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
    texts.last = &texts.by_key[delta_key(*delta)];
    texts.last_delta = delta;
  }
  PatchText& out = *texts.last;
  switch (line->origin) {
    case GIT_DIFF_LINE_ADDITION:
      out.text += '+';
      ++out.additions;
      break;
    case GIT_DIFF_LINE_DELETION:
      out.text += '-';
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
      out.text += ' ';
      break;
  }
  core::append_lossy_utf8(out.text, std::string_view(line->content, line->content_len));
  return 0;
}

std::string cut_patch(std::string text) {
  if (text.size() <= kPatchLimit) return text;
  text.resize(core::floor_char_boundary(text, kPatchLimit));
  text += kTruncatedSuffix;
  return text;
}

std::expected<FileChangeMap, EngineError> collect_file_diffs(git_diff* diff) {
  PatchTexts texts;
  if (int rc = git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, append_patch_line, &texts); rc != 0) {
    return git::fail(rc);
  }
  const std::size_t count = git_diff_num_deltas(diff);
  FileChangeMap records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta == nullptr) break;
    std::string key = delta_key(*delta);
    if (auto seen = records.find(key); seen != records.end()) {
      // The first delta already took all the text printed under this key; an empty second record
      // must not replace it.
      seen->second.status = "typechange";
      continue;
    }
    PatchText text;
    if (auto node = texts.by_key.extract(key)) text = std::move(node.mapped());
    FileChange change{
        .path = key,
        .status = delta_label(delta->status),
        .additions = text.additions,
        .deletions = text.deletions,
        .patch = cut_patch(std::move(text.text)),
    };
    records.emplace(std::move(key), std::move(change));
  }
  return records;
}

}  // namespace brisenvolt::repo
