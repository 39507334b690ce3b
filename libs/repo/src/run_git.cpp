/*
 * Runs the git program as child processes that all join one process group, which end_git_children
 * can end, and turns a failed run into an engine message. run_git fills ChildOptions and waits on
 * run_child. When git exits non-zero, the text is its trimmed standard error, else its trimmed
 * standard output, else the killing signal's number.
 */
#include "run_git.hpp"

#include "brisenvolt/core/child_process.hpp"
#include "brisenvolt/core/utf8.hpp"
#include "brisenvolt/repo/git_children.hpp"

namespace brisenvolt::repo {
namespace {

// Never destroyed: a thread may still be in run_git at exit.
core::ChildGroup& git_children() {
  static auto* group = new core::ChildGroup;
  return *group;
}

// Invalid UTF-8 is replaced rather than refused, so any output can become message text.
std::string trimmed_text(std::string_view bytes) {
  return std::string(core::trim_white_space(core::lossy_utf8(bytes)));
}

}  // namespace

void end_git_children(std::chrono::milliseconds grace) { git_children().end_all(grace); }

std::expected<void, EngineError> run_git(const std::string& dir,
                                         std::span<const std::string> args) {
  core::ChildOptions options;
  options.program = "git";
  options.args.assign(args.begin(), args.end());
  options.dir = dir;
  options.group = &git_children();
  auto exit = core::run_child(options);
  if (!exit) return std::unexpected<EngineError>(exit.error());
  if (exit->success()) return {};

  std::string text = trimmed_text(exit->err);
  if (text.empty()) text = trimmed_text(exit->out);
  if (text.empty() && exit->signal != 0) {
    text = "git was killed by signal " + std::to_string(exit->signal);
  }
  return std::unexpected<EngineError>(EngineMessage{std::move(text)});
}

}  // namespace brisenvolt::repo
