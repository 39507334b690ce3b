/*
 * Registers, unregisters and lists the repositories and groups kept in the configuration store.
 * Before a path is added, registration looks at the disk to decide whether it is a repository or a
 * group folder.
 */
#include <sys/stat.h>

#include "bridge/reply.hpp"
#include "brisenvolt/json/repo_ref.hpp"
#include "brisenvolt/repo/open.hpp"
#include "brisenvolt/store/repos.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host::commands {
namespace {

// A path inside a work tree is a repository, another existing folder a group.
std::optional<bool> decide_is_group(const std::string& path) {
  // The repository test comes first, because a work tree is itself a directory and would otherwise
  // be taken as a group.
  if (repo::repo_opens(path)) return false;
  struct stat st;
  // c_str would end at an embedded NUL, so stat would look at a shorter path. Such names are
  // refused first.
  if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    return true;
  }
  return std::nullopt;
}

}  // namespace

Reply register_repo(const Args& args, const Context& context) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  auto config_dir = context.config_dir();
  if (!config_dir) return reply_error(config_dir.error());
  auto is_group = decide_is_group(*path);
  // nullopt covers a missing path, a failed stat and an existing file that is not a directory.
  if (!is_group) return reply_error("path does not exist or is unsupported: " + *path);
  auto ref = store::add_repo(*config_dir, *path, *is_group);
  if (!ref) return reply_error(ref.error().text);
  return reply_json([&](json::Writer& out) { return json::serialize_repo_ref(out, *ref); });
}

Reply unregister_repo(const Args& args, const Context& context) {
  auto id = args.required_text("id");
  if (!id) return reply_error(id.error());
  auto config_dir = context.config_dir();
  if (!config_dir) return reply_error(config_dir.error());
  auto removed = store::remove_repo(*config_dir, *id);
  if (!removed) return reply_error(removed.error().text);
  return reply_bool(*removed);
}

Reply list_repos(const Args&, const Context& context) {
  auto config_dir = context.config_dir();
  if (!config_dir) return reply_error(config_dir.error());
  auto repos = store::load_repos(*config_dir);
  if (!repos) return reply_error(repos.error().text);
  // The lambda's return type is spelled out so that the early error and the final {} agree.
  // reply_json turns that error into "JSON error: ...".
  return reply_json([&](json::Writer& out) -> std::expected<void, std::string> {
    out.begin_array();
    for (const auto& ref : *repos) {
      if (auto r = json::serialize_repo_ref(out, ref); !r) return r;
    }
    out.end_array();
    return {};
  });
}

}  // namespace brisenvolt::host::commands
