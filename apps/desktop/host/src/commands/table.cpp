#include "commands/table.hpp"

namespace brisenvolt::host {

namespace {
constexpr Command kCommands[] = {
    {"ping", commands::ping},
    {"register_repo", commands::register_repo},
    {"unregister_repo", commands::unregister_repo},
    {"list_repos", commands::list_repos},
    {"repo_status", commands::repo_status},
    {"repo_diff", commands::repo_diff},
    {"stage_repo_file", commands::stage_repo_file},
    {"unstage_repo_file", commands::unstage_repo_file},
    {"discard_repo_files", commands::discard_repo_files},
    {"commit_repo", commands::commit_repo},
    {"commit_all_repo", commands::commit_all_repo},
    {"list_agents", commands::list_agents},
    {"sync_repo_changes", commands::sync_repo_changes},
    {"publish_repo_branch", commands::publish_repo_branch},
    {"repo_group_snapshot", commands::repo_group_snapshot},
    {"get_preferences", commands::get_preferences},
    {"set_preferences", commands::set_preferences},
    {"list_custom_themes", commands::list_custom_themes},
    {"import_theme_file", commands::import_theme_file},
    {"remove_custom_theme", commands::remove_custom_theme},
};
}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace brisenvolt::host
