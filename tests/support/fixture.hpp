#pragma once
// Fixture repositories for the engine's tests: temporary folders, and the git command line run
// with an isolated HOME and no system configuration, so no test sees the user's settings.

#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace brisenvolt::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

struct GitRun {
  int exit_code = 0;
  std::string output;  // standard output and standard error together
};

// Points HOME at a private folder and sets the git identity and GIT_CONFIG_NOSYSTEM for this
// process and its children. Called once per test binary before any git run. The folder is
// removed when the process exits; a test binary run by a test (a death test's child) shares it.
void isolate_git_environment();

// Runs git in dir with the arguments; fails the current test when git exits non-zero.
std::string git(const std::filesystem::path& dir, std::vector<std::string> args);
// Runs git and gives its standard output alone (its warnings are dropped); fails the current test
// when git exits non-zero.
std::string git_output(const std::filesystem::path& dir, std::vector<std::string> args);
// Runs git and reports the outcome without judging it.
GitRun try_git(const std::filesystem::path& dir, std::vector<std::string> args);
// Runs another program of the search path (argv[0]) the same way, without a shell.
GitRun run_program(const std::filesystem::path& dir, std::vector<std::string> argv);

void write_file(const std::filesystem::path& file, std::string_view content);
std::string read_file(const std::filesystem::path& file);
// Whether anything, a dangling link too, stands at the path.
bool present(const std::filesystem::path& path);
// Sets the modification (and access) time of the path itself, never of a link's target; fails
// the current test when it cannot.
void set_mtime(const std::filesystem::path& path, std::time_t when);
// Dates every file and folder below root, outside the .git folders, a day back, so that the index
// written next holds no entry that is racily clean.
void date_back(const std::filesystem::path& root);

// git init, with main as the first branch.
void init_repo(const std::filesystem::path& dir);
// A bare repository at bare, main its first branch, and a work tree at work with one commit
// (a.txt). Not linked: each test adds the remote under the address it needs.
void init_work_and_bare(const std::filesystem::path& work, const std::filesystem::path& bare);
// Replaces the index of dir's repository with one of no entries whose cache-tree still names
// HEAD's tree and its folder f, as another writer can leave it.
void write_stale_cache_tree(const std::filesystem::path& dir);
// Writes the files, stages them and commits with the message.
void commit_files(const std::filesystem::path& dir,
                  std::initializer_list<std::pair<std::string, std::string>> files,
                  const std::string& message = "commit");

}  // namespace brisenvolt::testing
