#include "status_lists.hpp"

#include <algorithm>

#include "fixture.hpp"
#include "git.hpp"
#include "status_short_form.hpp"

namespace brisenvolt::repo::testing {
namespace {

std::string describe_file(const StatusFile& f) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", f.mode);
  return f.path + "@" + git::oid_hex(f.id).substr(0, 12) + ":" + mode;
}

std::string describe_entry(const StatusEntry& e) {
  std::string line = "status " + std::to_string(e.status);
  for (const auto* d : {&e.head_to_index, &e.index_to_workdir}) {
    line += *d ? " [" + std::to_string((*d)->kind) + " " + describe_file((*d)->old_file) + " -> " +
                     describe_file((*d)->new_file) + "]"
               : " [-]";
  }
  return line;
}

const std::string& path_of(const StatusEntry& e) {
  return e.index_to_workdir ? e.index_to_workdir->old_file.path : e.head_to_index->new_file.path;
}

void add(std::map<std::string, std::string>& out, const std::string& path,
         const std::string& line) {
  auto& slot = out[path];
  slot += slot.empty() ? line : " | " + line;
}

}  // namespace

std::map<std::string, std::string> describe(const std::vector<StatusEntry>& entries) {
  std::map<std::string, std::string> out;
  for (const auto& e : entries) add(out, path_of(e), describe_entry(e));
  return out;
}

std::map<std::string, std::string> describe(const std::vector<CoreEntry>& entries) {
  std::map<std::string, std::string> out;
  for (const auto& e : entries) {
    add(out, path_of(e.entry), describe_entry(e.entry) + (e.intent_to_add ? " intent-to-add" : ""));
  }
  return out;
}

Lines porcelain(const std::vector<StatusEntry>& entries) {
  Lines out;
  for (const auto& e : entries) {
    for (auto& line : short_form(e, false)) out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

Lines porcelain(const std::vector<CoreEntry>& entries) {
  Lines out;
  for (const auto& e : entries) {
    for (auto& line : short_form(e.entry, e.intent_to_add)) out.push_back(std::move(line));
  }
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

std::set<std::string> paths_of(const Lines& lines) {
  std::set<std::string> out;
  for (const auto& line : lines) out.insert(line.substr(line.starts_with("1 ") ? 5 : 2));
  return out;
}

::testing::AssertionResult same_lines(const Lines& ours, const Lines& theirs) {
  if (ours == theirs) return ::testing::AssertionSuccess();
  auto only = [](const Lines& a, const Lines& b) {
    std::multiset<std::string> rest(a.begin(), a.end());
    for (const auto& line : b) {
      if (auto it = rest.find(line); it != rest.end()) rest.erase(it);
    }
    std::string out;
    for (const auto& line : rest) out += "\n  " + line;
    return out;
  };
  const std::string first = only(ours, theirs), second = only(theirs, ours);
  if (first.empty() && second.empty()) return ::testing::AssertionFailure() << "the order differs";
  return ::testing::AssertionFailure()
         << "only in the first:" << (first.empty() ? " (none)" : first)
         << "\nonly in the second:" << (second.empty() ? " (none)" : second);
}

::testing::AssertionResult core_matches(const std::vector<CoreEntry>& core,
                                        const std::vector<StatusEntry>& libgit2, const Lines& git) {
  if (auto same = same_lines(porcelain(core), git); !same) {
    return ::testing::AssertionFailure() << "the core, then git: " << same.message();
  }
  // The paths where libgit2 gives git's answer.
  const Lines theirs = porcelain(libgit2);
  std::map<std::string, std::set<std::string>> by_path_git, by_path_libgit2;
  for (const auto& l : git) by_path_git[*paths_of({l}).begin()].insert(l);
  for (const auto& l : theirs) by_path_libgit2[*paths_of({l}).begin()].insert(l);
  const auto ours = describe(core);
  const auto reference = describe(libgit2);
  std::string differences;
  std::set<std::string> all;
  for (const auto& [p, _] : ours) all.insert(p);
  for (const auto& [p, _] : reference) all.insert(p);
  for (const auto& p : all) {
    if (by_path_git[p] != by_path_libgit2[p]) continue;  // libgit2 is not git here
    const auto a = ours.find(p);
    const auto b = reference.find(p);
    const std::string left = a != ours.end() ? a->second : "(none)";
    const std::string right = b != reference.end() ? b->second : "(none)";
    if (left != right)
      differences += "\n  " + p + ":\n    core:    " + left + "\n    libgit2: " + right;
  }
  if (!differences.empty()) {
    return ::testing::AssertionFailure()
           << "the core, then libgit2, where libgit2 is git:" << differences;
  }
  // Lines can be ordered as git's; the entries must also come in libgit2's order.
  std::vector<std::string> order;
  for (const auto& e : core) order.push_back(path_of(e.entry));
  if (!std::is_sorted(order.begin(), order.end())) {
    return ::testing::AssertionFailure() << "the core's entries are not in path order";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace brisenvolt::repo::testing
