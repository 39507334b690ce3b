/*
 * Renders status entries in forms that can be compared, and checks the core's list against git's
 * and against a reference list. porcelain turns entries into short-form lines, git_porcelain asks
 * git for the same form, and describe spells out every field of each entry, keyed by path.
 * core_matches first requires the core's lines to equal git's. It then compares the core with the
 * reference field by field, but only at paths where the reference's lines equal git's, and finally
 * requires the core's entries to be in path order.
 */
#include "status_lists.hpp"

#include <algorithm>

#include "fixture.hpp"
#include "git.hpp"
#include "git_view.hpp"
#include "status_short_form.hpp"

namespace brisenvolt::repo::testing {
namespace {

std::string describe_file(const StatusFile& f) {
  char mode[16];
  // Octal, as git prints modes; a regular file gives 100644.
  std::snprintf(mode, sizeof mode, "%o", f.mode);
  // Twelve hex digits of the id keep the text short.
  return f.path + "@" + git::oid_hex(f.id).substr(0, 12) + ":" + mode;
}

std::string describe_entry(const StatusEntry& e) {
  std::string line = "status " + std::to_string(e.status);
  // Each of the two deltas is spelled out, or shown as [-] when it is absent.
  for (const auto* d : {&e.head_to_index, &e.index_to_workdir}) {
    line += *d ? " [" + std::to_string((*d)->kind) + " " + describe_file((*d)->old_file) + " -> " +
                     describe_file((*d)->new_file) + "]"
               : " [-]";
  }
  return line + (e.intent_to_add ? " intent-to-add" : "");
}

const std::string& path_of(const StatusEntry& e) {
  // The work-tree delta's old path when that delta exists, otherwise the index delta's new path,
  // the same choice short_form makes.
  return e.index_to_workdir ? e.index_to_workdir->old_file.path : e.head_to_index->new_file.path;
}

// The path of a line in the short form.
std::string path_of_line(const std::string& line) {
  // A change line reads "1 XY path", so its path starts at index 5; "? path" and "u path" start at
  // index 2.
  return line.substr(line.starts_with("1 ") ? 5 : 2);
}

}  // namespace

std::map<std::string, std::string> describe(const std::vector<StatusEntry>& entries) {
  std::map<std::string, std::string> out;
  for (const auto& e : entries) {
    // Entries for the same path are joined with " | " in list order.
    auto& slot = out[path_of(e)];
    slot += (slot.empty() ? "" : " | ") + describe_entry(e);
  }
  return out;
}

Lines porcelain(const std::vector<StatusEntry>& entries) {
  Lines out;
  for (const auto& e : entries) {
    for (auto& line : short_form(e)) out.push_back(std::move(line));
  }
  // Sorted, so the entries' order does not affect the comparison with git's sorted lines.
  std::sort(out.begin(), out.end());
  return out;
}

Lines git_porcelain(const std::filesystem::path& repo) {
  Lines lines = parse_porcelain_v2(
      brisenvolt::testing::git_output(repo, {"--no-optional-locks", "status", "--porcelain=v2",
                                             "-z", "--no-renames", "--untracked-files=normal"}));
  std::sort(lines.begin(), lines.end());
  return lines;
}

::testing::AssertionResult core_matches(const std::vector<StatusEntry>& core,
                                        const std::vector<StatusEntry>& reference,
                                        const Lines& git) {
  if (auto same = brisenvolt::testing::same_lines(porcelain(core), git); !same) {
    return ::testing::AssertionFailure() << "the core, then git: " << same.message();
  }
  // The paths where the reference gives git's answer.
  std::map<std::string, std::set<std::string>> by_path_git, by_path_reference;
  for (const auto& l : git) by_path_git[path_of_line(l)].insert(l);
  for (const auto& l : porcelain(reference)) by_path_reference[path_of_line(l)].insert(l);
  const auto ours = describe(core);
  const auto theirs = describe(reference);
  std::set<std::string> all;
  for (const auto& [p, _] : ours) all.insert(p);
  for (const auto& [p, _] : theirs) all.insert(p);
  std::string differences;
  // If git lists "1 .M a" and the reference lists exactly that for a, a's fields are compared; if
  // the reference lists "1 M. a", a is skipped.
  for (const auto& p : all) {
    if (by_path_git[p] != by_path_reference[p]) continue;  // the reference is not git's here
    const auto a = ours.find(p);
    const auto b = theirs.find(p);
    const std::string left = a != ours.end() ? a->second : "(none)";
    const std::string right = b != theirs.end() ? b->second : "(none)";
    if (left != right) {
      differences += "\n  " + p + ":\n    core:      " + left + "\n    reference: " + right;
    }
  }
  if (!differences.empty()) {
    return ::testing::AssertionFailure()
           << "the core, then the reference, where it is git's:" << differences;
  }
  // The lines may be in git's order; the entries must also come in libgit2's.
  std::vector<std::string> order;
  for (const auto& e : core) order.push_back(path_of(e));
  // Compared as std::string, byte by byte.
  if (!std::is_sorted(order.begin(), order.end())) {
    return ::testing::AssertionFailure() << "the core's entries are not in path order";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace brisenvolt::repo::testing
