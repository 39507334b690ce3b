/*
 * Defines the fixed table of every command the page can call, pairing each name with its glue
 * function and a lane. The array is constexpr, so it is built at compile time and never changes.
 */
#include "commands/table.hpp"

namespace brisenvolt::host {

namespace {
// Only the sync and publish entries set the fourth field, to true; every other entry leaves it at
// its default.
constexpr Command kCommands[] = {
    {"ping", commands::ping, LaneOf::anywhere},
    {"register_repo", commands::register_repo, LaneOf::store},
    {"unregister_repo", commands::unregister_repo, LaneOf::store},
    {"list_repos", commands::list_repos, LaneOf::store},
    {"repo_status", commands::repo_status, LaneOf::repo},
    {"repo_diff", commands::repo_diff, LaneOf::repo},
    {"stage_repo_file", commands::stage_repo_file, LaneOf::repo},
    {"unstage_repo_file", commands::unstage_repo_file, LaneOf::repo},
    {"discard_repo_files", commands::discard_repo_files, LaneOf::repo},
    {"commit_repo", commands::commit_repo, LaneOf::repo},
    {"commit_all_repo", commands::commit_all_repo, LaneOf::repo},
    {"list_agents", commands::list_agents, LaneOf::agents},
    {"sync_repo_changes", commands::sync_repo_changes, LaneOf::repo, true},
    {"publish_repo_branch", commands::publish_repo_branch, LaneOf::repo, true},
    {"repo_group_snapshot", commands::repo_group_snapshot, LaneOf::group},
    {"get_preferences", commands::get_preferences, LaneOf::store},
    {"set_preferences", commands::set_preferences, LaneOf::store},
    {"list_custom_themes", commands::list_custom_themes, LaneOf::store},
    {"import_theme_file", commands::import_theme_file, LaneOf::store},
    {"remove_custom_theme", commands::remove_custom_theme, LaneOf::store},
};
}  // namespace

// Hands out the static array itself, so callers all see the same entries in the same order.
CommandTable command_table() { return kCommands; }

}  // namespace brisenvolt::host
