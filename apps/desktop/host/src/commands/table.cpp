#include "commands/table.hpp"

namespace brisenvolt::host {

namespace {
constexpr Command kCommands[] = {
    {"ping", commands::ping},
    {"repo_status", commands::repo_status},
    {"repo_diff", commands::repo_diff},
    {"stage_repo_file", commands::stage_repo_file},
    {"unstage_repo_file", commands::unstage_repo_file},
    {"discard_repo_files", commands::discard_repo_files},
    {"commit_repo", commands::commit_repo},
    {"commit_all_repo", commands::commit_all_repo},
};
}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace brisenvolt::host
