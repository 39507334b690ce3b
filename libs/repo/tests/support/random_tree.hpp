#pragma once
// Random work trees and random changes to them, of the kinds users and their agents make, for the
// tests that compare the engine's status lists with git's on generated repositories. Each test
// gives its own mix: the names the tree is made of and the changes it draws from.

#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace brisenvolt::repo::testing {

// The first twelve kinds every mix draws from; the others only where the mix adds them.
enum class Change {
  Edit,
  RewriteInPlace,  // same size and time stamp; only where ctime is not trusted
  Remove,
  FileToFolder,
  FolderToFile,
  ToALink,
  Untracked,
  StagedMove,
  StagedDeletion,  // with the file kept or removed
  Ignored,
  StagedEdit,
  NestedRepository,  // with a commit or without; only its git folder, or a .git file
  RacilyClean,       // staged with a time stamp the index is not older than
  RacyRewrite,       // staged, then rewritten at once with the same size
  LinkRetargeted,
  SkipWorktree,
  AssumeUnchanged,
  IntentToAdd,
  IntentToAddOverHead,
  ExecuteBit,
  LineEndsToCrlf,  // only under the eol_lf setting
  ReadTree,
  Binary,
  Emptied,
};

// What a generated repository is made of. Changes are drawn evenly from the twelve common kinds
// and the extra ones; a kind listed again is drawn that much more often.
struct TreeMix {
  std::span<const char* const> names;
  std::span<const char* const> odd_names = {};  // 15 names in 100, where there are any
  std::span<const Change> extra_changes = {};
  int folder_percent = 55;        // how often a name is a folder at the top; 12 less a level down
  int folders_only_percent = 20;  // how often a folder of the top three levels holds folders only
  // What libgit2 lists otherwise than git: links in the grown tree and links that may reach a
  // folder (to x), folders named .git in another case, repositories made of nothing but their git
  // folder or a .git file. Without it every link is dangling.
  bool unlike_libgit2 = false;
  // Changes may reach into the repositories made in the tree.
  bool enter_nested_repositories = false;
};

// The settings one repository is generated under; what the generator reads of them are
// trust_ctime and eol_lf.
struct Settings {
  bool filemode = true, trust_ctime = true, minimal_stat = false;  // how files are checked
  bool eol_lf = false, binary = false;    // attributes: LF line ends, binary files
  bool version4 = false, sparse = false;  // the index's form, a sparse checkout
  std::string autocrlf;                   // "", "true" or "input"
  bool eol_crlf = false, safecrlf = false;
};

// Makes the tree below root and changes it, all drawn from one seed. The .gitignore and
// .gitattributes files and the git folders are never picked.
class RandomTree {
 public:
  RandomTree(unsigned seed, std::filesystem::path root, const TreeMix& mix);

  int pick(int n);
  bool chance(int percent);
  std::string name();
  std::string content();

  Settings settings;
  void choose_settings();

  // Folders of uneven sizes, some deep, some holding folders only; budget counts the files.
  void grow(const std::filesystem::path& dir, int depth, int& budget);

  // The files (links count as files) or the folders of the work tree, or both, in path order.
  std::vector<std::filesystem::path> all(bool files, bool folders);
  std::optional<std::filesystem::path> any(bool files, bool folders);
  std::optional<std::filesystem::path> any_file() { return any(true, false); }
  // A folder of the tree, or, one time in five, the top.
  std::filesystem::path folder();

  // One change drawn from the mix, described for the failure message; empty when the one drawn
  // does not fit the tree.
  std::string change();

 private:
  bool run(std::vector<std::string> args);
  std::string try_change(Change kind);
  std::string nested_repository();

  std::mt19937 rng_;
  std::filesystem::path root_;
  TreeMix mix_;
};

}  // namespace brisenvolt::repo::testing
