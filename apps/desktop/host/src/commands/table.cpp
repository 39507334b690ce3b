#include "commands/table.hpp"

namespace brisenvolt::host {

namespace {
constexpr Command kCommands[] = {
    {"ping", commands::ping},
    {"repo_status", commands::repo_status},
};
}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace brisenvolt::host
