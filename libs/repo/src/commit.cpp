#include "brisenvolt/repo/commit.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "add.hpp"
#include "git.hpp"
#include "git_rules.hpp"
#include "index_lock.hpp"
#include "head_tree.hpp"
#include "pathspec.hpp"

#ifndef BRISENVOLT_FALLBACK_EMAIL
#error "BRISENVOLT_FALLBACK_EMAIL must be defined by the build"
#endif

namespace brisenvolt::repo {
namespace {

constexpr const char* kFallbackName = "Brisenvolt";
constexpr std::uint32_t kDiffFlags = 0x108;

bool is_white_space(char32_t c) {
  return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at text[i] and its length in bytes; an ill-formed byte is one unit
// that is not white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t len = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
  if (len == 0 || i + len > text.size()) return {0xFFFD, 1};
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cont = static_cast<unsigned char>(text[i + k]);
    if ((cont & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (cont & 0x3F);
  }
  return {c, len};
}

// Start of the character that ends at text[end - 1].
std::size_t char_start_before(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Which operation leaves its state behind; a one-parent commit now would lose it.
const char* operation_in_progress(int state) {
  switch (state) {
    case GIT_REPOSITORY_STATE_MERGE:
      return "merge";
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return "revert";
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return "cherry-pick";
    case GIT_REPOSITORY_STATE_BISECT:
      return "bisect";
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
      return "rebase";
    default:
      return "mailbox apply";
  }
}

bool is_regular_file(std::uint16_t mode) {
  return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE;
}

std::expected<bool, EngineError> has_staged_changes(git_repository* repo, git_tree* head,
                                                   git_index* index) {
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  opts.flags = kDiffFlags;
  git_diff* raw = nullptr;
  if (int rc = git_diff_tree_to_index(&raw, repo, head, index, &opts); rc != 0) {
    return git::fail(rc);
  }
  git::Diff diff(raw);
  // libgit2 ignores file modes only against the work tree; a staged mode change alone must not
  // count either.
  const std::size_t count = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    if (d == nullptr) break;
    const bool mode_only = d->status == GIT_DELTA_MODIFIED &&
                           git_oid_equal(&d->old_file.id, &d->new_file.id) &&
                           is_regular_file(d->old_file.mode) && is_regular_file(d->new_file.mode);
    if (!mode_only) return true;
  }
  return false;
}

std::optional<std::string> environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> configured(git_config* config, const std::string& key) {
  git::Buf value;
  if (git_config_get_string_buf(&value.buf, config, key.c_str()) != 0 || value.buf.size == 0) {
    return std::nullopt;
  }
  return std::string(value.buf.ptr, value.buf.size);
}

// git's identity for role ("author" or "committer"): its environment variables first, then the
// role's own configuration, then user.name and user.email (and EMAIL for the address). Without a
// name and an address, or with one libgit2 refuses, the fallback identity.
std::expected<git::Signature, EngineError> signature(git_config* config, const std::string& role) {
  std::string upper;
  for (char c : role) upper += static_cast<char>(c - 'a' + 'A');
  auto name = environment("GIT_" + upper + "_NAME");
  if (!name) name = configured(config, role + ".name");
  if (!name) name = configured(config, "user.name");
  auto email = environment("GIT_" + upper + "_EMAIL");
  if (!email) email = configured(config, role + ".email");
  if (!email) email = configured(config, "user.email");
  if (!email) email = environment("EMAIL");
  git_signature* raw = nullptr;
  if (name && email && git_signature_now(&raw, name->c_str(), email->c_str()) == 0) {
    return git::Signature(raw);
  }
  if (int rc = git_signature_now(&raw, kFallbackName, BRISENVOLT_FALLBACK_EMAIL); rc != 0) {
    return git::fail(rc);
  }
  return git::Signature(raw);
}

// The index without its intent-to-add entries, which git leaves out of every tree it writes (the
// file is not added yet); an empty owner when there are none.
std::expected<git::Index, EngineError> without_intent_to_add(git_index* index) {
  const std::size_t count = git_index_entrycount(index);
  bool any = false;
  for (std::size_t i = 0; i < count && !any; ++i) any = intent_to_add(*git_index_get_byindex(index, i));
  if (!any) return git::Index();
  git_index* raw = nullptr;
  if (int rc = git_index_new(&raw); rc != 0) return git::fail(rc);
  git::Index copy(raw);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (intent_to_add(*e)) continue;
    if (int rc = git_index_add(copy.get(), e); rc != 0) return git::fail(rc);
  }
  return copy;
}

// commit -a takes the content of files added with intent to add, even an empty one, which
// libgit2's add sees as unchanged.
std::expected<void, EngineError> add_intent_to_add(const Adder& adder, git_index* index) {
  std::vector<std::string> paths;
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (intent_to_add(*e)) paths.emplace_back(e->path);
  }
  const std::string workdir = git_repository_workdir(git_index_owner(index));
  for (const auto& path : paths) {
    struct stat st;
    if (::lstat((workdir + path).c_str(), &st) != 0) continue;
    if (auto refused = adder.refusal(path, true)) return std::unexpected(*refused);
    if (auto added = adder.add_path(path); !added) return added;
  }
  return {};
}

// HEAD's commit when HEAD has a direct target; lookup errors only mean no parent.
git::Commit parent_commit(git_repository* repo) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repo) != 0) return git::Commit();
  git::Reference head(raw);
  const git_oid* target = git_reference_target(head.get());
  if (target == nullptr) return git::Commit();
  git_commit* commit = nullptr;
  if (git_commit_lookup(&commit, repo, target) != 0) return git::Commit();
  return git::Commit(commit);
}

}  // namespace

namespace {
// The commit of what index holds, once it is written: the staged test, the tree, the identities
// and the commit itself.
std::expected<CommitResult, EngineError> make_commit(git_repository* r, git_index* index,
                                                     std::string_view trimmed);
}  // namespace

std::string_view trim_commit_message(std::string_view message) {
  std::size_t begin = 0;
  while (begin < message.size()) {
    const auto [c, len] = decode_at(message, begin);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = message.size();
  while (end > begin) {
    const std::size_t start = char_start_before(message, end);
    const auto [c, len] = decode_at(message, start);
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return message.substr(begin, end - begin);
}

std::string_view commit_summary(std::string_view message) {
  const auto lf = message.find('\n');
  if (lf == std::string_view::npos) return message;
  std::string_view line = message.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::expected<CommitResult, EngineError> commit_changes(const std::string& repo_path,
                                                        std::string_view message, bool all) {
  const std::string_view trimmed = trim_commit_message(message);
  if (trimmed.empty()) {
    return std::unexpected<EngineError>(EngineMessage{"commit message cannot be empty"});
  }
  auto repo = git::open_repo(repo_path);
  if (!repo) return std::unexpected(repo.error());
  git_repository* r = repo->get();

  if (const int state = git_repository_state(r); state != GIT_REPOSITORY_STATE_NONE) {
    return std::unexpected<EngineError>(EngineMessage{
        std::string("cannot commit while a ") + operation_in_progress(state) + " is in progress"});
  }

  // The index stays locked until the commit is made, as git holds it, and what was staged is put
  // in place on every path from here on, the commit's failures included.
  auto write = IndexWrite::begin(r);
  if (!write) return std::unexpected(write.error());
  git_index* index = write->index();
  if (all) {
    auto adder = Adder::of(r, index);
    if (!adder) return std::unexpected(adder.error());
    // As git add -A, but a repository nested without a commit, which would fail it, stays out.
    auto added = adder->add_all("*", [](std::string_view) { return true; }, true);
    if (!added) return std::unexpected(added.error());
    if (auto ita = add_intent_to_add(*adder, index); !ita) return std::unexpected(ita.error());
  }
  if (auto written = write->write(); !written) return std::unexpected(written.error());
  auto made = make_commit(r, index, trimmed);
  if (auto placed = write->finish(); !placed && made) return std::unexpected(placed.error());
  return made;
}

namespace {

std::expected<CommitResult, EngineError> make_commit(git_repository* r, git_index* index,
                                                     std::string_view trimmed) {
  auto committed = without_intent_to_add(index);
  if (!committed) return std::unexpected(committed.error());
  git_index* tree_index = *committed ? committed->get() : index;
  std::optional<git_oid> head_id;
  {
    auto head = head_tree(r);
    if (!head) return std::unexpected(head.error());
    auto staged = has_staged_changes(r, head->get(), tree_index);
    if (!staged) return std::unexpected(staged.error());
    if (!*staged) return std::unexpected<EngineError>(EngineMessage{"no staged changes to commit"});
    if (*head) head_id = *git_tree_id(head->get());
  }

  git_oid tree_id;
  if (int rc = git_index_write_tree_to(&tree_id, tree_index, r); rc != 0) return git::fail(rc);
  // The tree is written from the index's cache-tree where that is valid; one that another writer
  // left naming HEAD's tree gives HEAD's tree again, which commits nothing, as git finds too.
  if (head_id && git_oid_equal(&tree_id, &*head_id)) {
    return std::unexpected<EngineError>(EngineMessage{"no staged changes to commit"});
  }
  git_tree* raw_tree = nullptr;
  if (int rc = git_tree_lookup(&raw_tree, r, &tree_id); rc != 0) return git::fail(rc);
  git::Tree tree(raw_tree);

  git_config* raw_config = nullptr;
  if (int rc = git_repository_config_snapshot(&raw_config, r); rc != 0) return git::fail(rc);
  git::Config config(raw_config);
  auto author = signature(config.get(), "author");
  if (!author) return std::unexpected(author.error());
  auto committer = signature(config.get(), "committer");
  if (!committer) return std::unexpected(committer.error());
  git::Commit parent = parent_commit(r);

  if (!git::passable(trimmed)) {
    return std::unexpected<EngineError>(EngineMessage{std::string(kNulText)});
  }
  const std::string text(trimmed);
  const git_commit* parents[] = {parent.get()};
  git_oid id;
  if (int rc = git_commit_create(&id, r, "HEAD", author->get(), committer->get(), nullptr,
                                 text.c_str(),
                                 tree.get(), parent ? 1 : 0, parents);
      rc != 0) {
    if (rc == GIT_EMODIFIED) {
      return std::unexpected<EngineError>(
          EngineMessage{"the branch moved while the commit was made: another commit came first, "
                        "so nothing was committed; commit again"});
    }
    return git::fail(rc);
  }
  return CommitResult{.oid = git::oid_hex(id), .summary = std::string(commit_summary(trimmed))};
}

}  // namespace

}  // namespace brisenvolt::repo
