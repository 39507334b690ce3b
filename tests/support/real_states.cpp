/*
 * Builds a randomized git repository under a root folder by running the git program and file
 * operations in a fixed order of random draws from one seeded generator. build makes a committed
 * base, then at most a conflict or some structural features, then each feature step by chance,
 * then one to four ordinary changes. files_ is a pool of tracked files still matching the last
 * commit. take_file hands each one out once, so no two steps change the same file. Every action is
 * also written to state_.steps as a command line.
 */
#include "real_states.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <random>

#include "fixture.hpp"

namespace brisenvolt::testing {
namespace fs = std::filesystem;

namespace {

class Builder {
 public:
  // Only root is created here; the work folder comes from git init in base.
  Builder(unsigned seed, const fs::path& root) : rng_(seed) {
    fs::create_directories(root);
    state_.root = root;
    state_.work = root / "work";
  }

  RealState build() {
    base();
    // When a conflict is made, the submodule, linked work tree and sparse cone steps are all
    // skipped; otherwise each is tried on its own.
    const bool conflict = chance(12);
    if (conflict) merge_conflict();
    if (!conflict && chance(20)) submodule();
    if (!conflict && chance(25)) linked_work_tree();
    if (!conflict && chance(20)) sparse_cone();
    using Step = void (Builder::*)();
    const Step features[] = {&Builder::skip_worktree_by_hand,
                             &Builder::assume_unchanged,
                             &Builder::intent_to_add,
                             &Builder::nested_clone,
                             &Builder::nested_git_file,
                             &Builder::nested_without_commit,
                             &Builder::binary_change,
                             &Builder::binary_untracked,
                             &Builder::exec_bit,
                             &Builder::link_retarget,
                             &Builder::file_to_link,
                             &Builder::file_to_folder,
                             &Builder::folder_to_file,
                             &Builder::submodule_changes};
    for (const Step step : features) {
      // Each listed step is tried once, in this order; an uncommitted nested repository comes in 8
      // of 100 seeds, the others in 30.
      if (chance(step == &Builder::nested_without_commit ? 8 : 30)) (this->*step)();
    }
    // pick(4) gives 0 to 3, so the loop runs one to four times; a draw of 2 runs it for i = 2, 1,
    // 0.
    for (int i = pick(4); i >= 0; --i) ordinary_change();
    // linked_work_tree may already have pushed its folder, so the main tree is put in front to
    // keep it first.
    state_.trees.insert(state_.trees.begin(), state_.work);
    return std::move(state_);
  }

 private:
  // Uniform in [0, n-1]; n must be at least 1. chance(30) is true for draws 0 to 29 of 100.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  void log(const std::string& line) { state_.steps += line + "\n"; }

  // One to six lines, each "line N" with N from 0 to 999.
  std::string text() {
    std::string out;
    for (int i = pick(5); i >= 0; --i) out += "line " + std::to_string(pick(1000)) + "\n";
    return out;
  }
  // A fixed prefix, 16 to 47 random bytes and a closing zero byte.
  std::string bytes() {
    std::string out = "\x89PNG\r\n";
    for (int i = 16 + pick(32); i > 0; --i) out += static_cast<char>(pick(256));
    out += '\0';
    return out;
  }

  void put(const std::string& rel, const std::string& content, const std::string& what) {
    write_file(state_.work / rel, content);
    log(what + " " + rel);
  }
  // Logs the command, then runs it in where, or in the main work tree when where is empty.
  void run(std::vector<std::string> args, const fs::path& where = {}) {
    std::string line = "git";
    for (const auto& a : args) line += " " + a;
    log(line);
    git(where.empty() ? state_.work : where, std::move(args));
  }

  // A tracked file that is still in the work tree as the last commit has it.
  std::optional<std::string> take_file() {
    // Callers that get nullopt do nothing.
    if (files_.empty()) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(files_.size())));
    std::string f = files_[at];
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  }

  void base() {
    const fs::path& work = state_.work;
    // With a separate git folder, work holds only a .git file that points to root/store.git.
    if (chance(30)) {
      log("git init --separate-git-dir=store.git work");
      git(state_.root, {"init", "-q", "-b", "main",
                        "--separate-git-dir=" + (state_.root / "store.git").string(), "work"});
    } else {
      log("git init work");
      init_repo(work);
    }
    // With core.filemode false, git ignores the exec bit changes that exec_bit makes later.
    if (chance(25)) run({"config", "core.filemode", "false"});
    binary_ = chance(40);
    if (binary_) put(".gitattributes", "*.bin binary\n", "write");
    put(".gitignore", "*.log\n", "write");
    files_ = {"top.txt", "in/a.txt", "in/deep/b.txt", "out/c.txt", "out/deep/d.txt", "lib/e.txt"};
    const char* const odd[] = {"lib/a b.txt", "lib/z[1].txt", "lib/q*.txt", "lib/\xc3\xa9.txt"};
    // 40 of 100 seeds add one of four names with a space, glob characters or non-ASCII bytes.
    if (chance(40)) files_.push_back(odd[pick(4)]);
    for (const auto& f : files_) put(f, text(), "write");
    // run.sh, link, data.bin, was-dir and was-file.txt stay out of files_; only their own steps
    // change them.
    put("run.sh", "#!/bin/sh\necho run\n", "write");
    if (chance(50)) {
      fs::permissions(work / "run.sh",
                      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add);
      log("chmod +x run.sh");
    }
    fs::create_symlink("top.txt", work / "link");
    log("ln -s top.txt link");
    put("data.bin", bytes(), "write bytes to");
    put("was-dir/a.txt", text(), "write");
    put("was-file.txt", text(), "write");
    run({"add", "-A"});
    run({"commit", "-q", "-m", "base"});
  }

  void merge_conflict() {
    run({"switch", "-q", "-c", "other"});
    put("top.txt", "the other side\n", "write");
    run({"commit", "-q", "-am", "other"});
    run({"switch", "-q", "main"});
    put("top.txt", "this side\n", "write");
    run({"commit", "-q", "-am", "this"});
    log("git merge other (conflicts)");
    try_git(state_.work, {"merge", "-q", "other"});
    // top.txt now differs from both commits, so it leaves the pool.
    std::erase(files_, "top.txt");
  }

  void submodule() {
    const fs::path source = state_.root / "subsrc";
    log("git init subsrc; commit inner.txt there");
    init_repo(source);
    commit_files(source, {{"inner.txt", "inner\n"}});
    // git refuses local file transport for submodules unless protocol.file.allow allows it.
    run({"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
    run({"commit", "-q", "-m", "submodule"});
    submodule_ = true;
  }

  // Changes here touch only the linked tree on branch side, so files_, which is about the main
  // tree, stays as it is.
  void linked_work_tree() {
    const fs::path linked = state_.root / "linked";
    run({"worktree", "add", "-q", linked.string(), "-b", "side"});
    state_.trees.push_back(linked);
    log("cd ../linked");
    write_file(linked / "top.txt", "changed in the linked work tree\n");
    log("write top.txt");
    write_file(linked / "in/new.txt", text());
    log("write in/new.txt");
    if (chance(50)) {
      write_file(linked / "lib/e.txt", "staged there\n");
      run({"add", "lib/e.txt"}, linked);
    }
    log("cd ../work");
  }

  void sparse_cone() {
    run({"sparse-checkout", "set", "--cone", "in"});
    // The cone keeps top-level files and in/; files in other folders leave the work tree, so they
    // leave the pool.
    std::erase_if(files_, [](const std::string& f) {
      return f.find('/') != std::string::npos && !f.starts_with("in/");
    });
    // Only these two get the skip-worktree bit; the odd name in lib/ leaves the pool without it.
    state_.special.push_back("out/c.txt");
    state_.special.push_back("lib/e.txt");
  }

  void skip_worktree_by_hand() {
    auto f = take_file();
    if (!f) return;
    run({"update-index", "--skip-worktree", "--", *f});
    state_.special.push_back(*f);
    // Half the time the file is rewritten, a quarter of the time removed, and a quarter left as it
    // is.
    if (chance(50)) {
      put(*f, "kept here on purpose\n", "write");
    } else if (chance(50)) {
      fs::remove(state_.work / *f);
      log("rm " + *f);
    }
  }

  void assume_unchanged() {
    auto f = take_file();
    if (!f) return;
    run({"update-index", "--assume-unchanged", "--", *f});
    state_.special.push_back(*f);
    // In 60 of 100 cases the content changes while git is told to assume it did not.
    if (chance(60)) put(*f, "changed behind git's back\n", "write");
  }

  void intent_to_add() {
    put("notes.txt", text(), "write");
    run({"add", "-N", "notes.txt"});
    state_.special.push_back("notes.txt");
    if (chance(50)) {
      // An empty intent-to-add file is a case of its own next to the non-empty notes.txt.
      put("empty.txt", "", "write");
      run({"add", "-N", "empty.txt"});
      state_.special.push_back("empty.txt");
    }
  }

  void nested_clone() {
    // Clones the main repository into an untracked folder of its own work tree.
    run({"clone", "-q", state_.work.string(), "scratch/other"});
    state_.nested.push_back("scratch/other");
  }

  void nested_git_file() {
    const fs::path tool = state_.work / "tool";
    log("git init --separate-git-dir=../tool.git tool; commit t.txt there");
    // Run by git rather than run, so the log line above is written by hand; tool gets a .git file
    // pointing to root/tool.git.
    git(state_.work, {"init", "-q", "-b", "main",
                      "--separate-git-dir=" + (state_.root / "tool.git").string(), "tool"});
    commit_files(tool, {{"t.txt", "tool\n"}});
    state_.nested.push_back("tool");
  }

  void nested_without_commit() {
    run({"init", "-q", "fresh"});
    put("fresh/draft.txt", text(), "write");
    state_.nested.push_back("fresh");
  }

  void binary_change() { put("data.bin", bytes(), "write other bytes to"); }
  void binary_untracked() { put("blob.bin", bytes(), "write bytes to"); }

  void exec_bit() {
    auto f = chance(50) ? std::optional<std::string>("run.sh") : take_file();
    if (!f) return;
    const fs::path p = state_.work / *f;
    const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // Only the owner bit decides, then all three exec bits are added or all removed.
    const bool is_exec = (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
    fs::permissions(p, exec, is_exec ? fs::perm_options::remove : fs::perm_options::add);
    log((is_exec ? "chmod -x " : "chmod +x ") + *f);
  }

  void link_retarget() {
    fs::remove(state_.work / "link");
    // The second target does not exist, which leaves a dangling link.
    const char* target = chance(50) ? "in/a.txt" : "nowhere";
    fs::create_symlink(target, state_.work / "link");
    log(std::string("ln -sfn ") + target + " link");
  }

  void file_to_link() {
    auto f = take_file();
    if (!f) return;
    fs::remove(state_.work / *f);
    fs::create_symlink("top.txt", state_.work / *f);
    log("ln -sf top.txt " + *f);
  }

  void file_to_folder() {
    fs::remove(state_.work / "was-file.txt");
    log("rm was-file.txt");
    put("was-file.txt/inner.txt", text(), "write");
  }

  void folder_to_file() {
    fs::remove_all(state_.work / "was-dir");
    log("rm -r was-dir");
    put("was-dir", text(), "write");
  }

  // Changes inside the submodule: an edit, a new commit that moves its HEAD away from the recorded
  // one, or an untracked file.
  void submodule_changes() {
    if (!submodule_) return;
    switch (pick(3)) {
      case 0:
        put("sub/inner.txt", "changed inside\n", "write");
        break;
      case 1:
        put("sub/inner.txt", "committed inside\n", "write");
        run({"commit", "-q", "-am", "inside"}, state_.work / "sub");
        break;
      default:
        put("sub/loose.txt", "untracked inside\n", "write");
    }
  }

  void ordinary_change() {
    // Cases that use take_file do nothing once the pool is empty.
    switch (pick(8)) {
      case 0:
        if (auto f = take_file()) put(*f, text() + "edited\n", "write");
        break;
      case 1:
        if (auto f = take_file()) {
          fs::remove(state_.work / *f);
          log("rm " + *f);
        }
        break;
      case 2:
        if (auto f = take_file()) {
          put(*f, text() + "staged\n", "write");
          run({"add", "--", *f});
          // In 40 of 100 cases the file gets staged and unstaged changes at once.
          if (chance(40)) put(*f, text() + "and edited again\n", "write");
        }
        break;
      case 3:
        // A fixed name, so a second draw of this case writes and stages the same file again.
        put("in/staged-new.txt", text(), "write");
        run({"add", "in/staged-new.txt"});
        break;
      case 4:
        put(chance(50) ? "untracked.txt" : "in/untracked.txt", text(), "write");
        break;
      case 5:
        put("drafts/one.txt", text(), "write");
        put("drafts/two/three.txt", text(), "write");
        // debug.log matches *.log from .gitignore and sits in an untracked folder.
        if (chance(50)) put("drafts/debug.log", "ignored\n", "write");
        break;
      case 6:
        put("debug.log", "ignored\n", "write");
        break;
      default:
        // The file leaves the index but stays in the work tree, so it shows as staged deleted and
        // as untracked.
        if (auto f = take_file()) run({"rm", "-q", "--cached", "--", *f});
    }
  }

  // All random choices come from this one generator, in call order.
  std::mt19937 rng_;
  RealState state_;
  std::vector<std::string> files_;
  bool binary_ = false;
  // Set by submodule; submodule_changes does nothing without it.
  bool submodule_ = false;
};

}  // namespace

RealState make_real_state(unsigned seed, const fs::path& root) {
  // A new Builder for each call, so no state passes between seeds.
  return Builder(seed, root).build();
}

}  // namespace brisenvolt::testing
