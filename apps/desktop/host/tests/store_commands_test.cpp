/*
 * Runs the store commands register_repo, unregister_repo and list_repos through call, with a
 * Context whose configuration directory lies in a temporary folder. Expected replies are built
 * with ref_json and compared as exact text, so member order and path spelling matter. The cases
 * cover the kind a folder is given, how links resolve to stored entries, exact-id removal, and
 * errors from arguments, from an unresolvable directory and from a store that cannot be opened.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "brisenvolt/json/writer.hpp"
#include "support.hpp"
#include "test_names.hpp"

namespace brisenvolt::host {
namespace {

// Uses the library writer, so a path is escaped the same way in a payload and in an expected
// reply.
std::string quoted(const std::string& s) {
  json::Writer w;
  w.string(s);
  return w.take();
}

Reply register_path(const std::string& path, const Context& ctx) {
  return call("register_repo", payload(R"({"path":)" + quoted(path) + "}"), ctx);
}

// The expected stored entry: id and path are both the given path. Members come in this fixed order
// because replies are compared as text.
std::string ref_json(const std::string& path, const std::string& name, const char* kind) {
  return R"({"id":)" + quoted(path) + R"(,"path":)" + quoted(path) + R"(,"display_name":)" +
         quoted(name) + R"(,"kind":")" + kind + R"("})";
}

class StoreCommands : public ::testing::Test {
 protected:
  // cfg is declared before ctx, so it is already built when ctx takes cfg.path() here. The config
  // subfolder need not exist yet.
  StoreCommands() : ctx(context_with(cfg.path() / "config")) {
    isolate_git_environment();
  }
  TempDir cfg;
  TempDir work;
  Context ctx;
};

TEST_F(StoreCommands, RegisterDecidesTheKind) {
  // The work folder is made canonical so expected paths match the stored ones, which follow links.
  const auto root = std::filesystem::canonical(work.path());
  init_repo(root / "proj");
  std::filesystem::create_directories(root / "proj" / "sub");
  std::filesystem::create_directories(root / "plain");
  std::ofstream(root / "file.txt") << "x";
  std::filesystem::create_symlink(root / "plain", root / "link");

  // A folder inside a work tree is stored under its own path as a repo, and a folder outside any
  // repository becomes a group. A link resolves to its target and answers that target's existing
  // entry. A missing path and a regular file get the same refusal.
  const struct {
    const char* name;
    std::string path;
    Reply reply;
  } cases[] = {
      {"work-tree root",
       (root / "proj").string(),
       {true, ref_json((root / "proj").string(), "proj", "repo")}},
      {"folder inside a work tree keeps its own path",
       (root / "proj" / "sub").string(),
       {true, ref_json((root / "proj" / "sub").string(), "sub", "repo")}},
      {"folder outside any repository",
       (root / "plain").string(),
       {true, ref_json((root / "plain").string(), "plain", "group")}},
      {"a link to a registered folder answers the stored entry",
       (root / "link").string(),
       {true, ref_json((root / "plain").string(), "plain", "group")}},
      {"missing path",
       (root / "nope").string(),
       {false, "path does not exist or is unsupported: " + (root / "nope").string()}},
      {"regular file",
       (root / "file.txt").string(),
       {false, "path does not exist or is unsupported: " + (root / "file.txt").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(register_path(c.path, ctx), c.reply);
  }
  // The list comes back with plain first rather than in registration order, and the link added no
  // entry of its own.
  const std::string list = "[" + ref_json((root / "plain").string(), "plain", "group") + "," +
                           ref_json((root / "proj").string(), "proj", "repo") + "," +
                           ref_json((root / "proj" / "sub").string(), "sub", "repo") + "]";
  EXPECT_EQ(call("list_repos", payload("{}"), ctx), (Reply{true, list}));
}

// A folder first registered as a group stays a group after it becomes a repository. Registering
// again returns the stored entry unchanged.
TEST_F(StoreCommands, ReRegisteringKeepsTheFirstKind) {
  const auto dir = std::filesystem::canonical(work.path()) / "later-a-repo";
  std::filesystem::create_directories(dir);
  const Reply group{true, ref_json(dir.string(), "later-a-repo", "group")};
  EXPECT_EQ(register_path(dir.string(), ctx), group);
  init_repo(dir);
  EXPECT_EQ(register_path(dir.string(), ctx), group);
}

// Argument errors are reported even with a usable store. When the directory cannot be resolved,
// the resolver's text is the reply before the path is looked at. An unknown id answers false
// rather than an error.
TEST_F(StoreCommands, ArgumentAndDirectoryErrors) {
  const auto no_dir = context_with(std::nullopt);
  const std::string unresolved = "failed to resolve app config dir: unknown path";
  const struct {
    const char* name;
    const char* command;
    std::string payload;
    const Context* context;
    Reply reply;
  } cases[] = {
      {"register without path",
       "register_repo",
       "{}",
       &ctx,
       {false,
        "invalid args `path` for command `register_repo`: command register_repo missing required "
        "key path"}},
      {"register with a number",
       "register_repo",
       R"({"path":5})",
       &ctx,
       {false,
        "invalid args `path` for command `register_repo`: invalid type: integer `5`, expected a "
        "string"}},
      // The folder is not tested when the store cannot be found.
      {"register without a config dir",
       "register_repo",
       R"({"path":"/definitely/missing"})",
       &no_dir,
       {false, unresolved}},
      {"unregister without id",
       "unregister_repo",
       "{}",
       &ctx,
       {false,
        "invalid args `id` for command `unregister_repo`: command unregister_repo missing required "
        "key id"}},
      {"unregister without a config dir",
       "unregister_repo",
       R"({"id":"x"})",
       &no_dir,
       {false, unresolved}},
      {"unregister of an unknown id", "unregister_repo", R"({"id":"x"})", &ctx, {true, "false"}},
      {"list without a config dir", "list_repos", "{}", &no_dir, {false, unresolved}},
      {"empty list", "list_repos", "{}", &ctx, {true, "[]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.command, payload(c.payload), *c.context), c.reply);
  }
}

// Ids compare exactly: a trailing slash does not match and answers false. The exact path removes
// the entry, answers true and leaves the list empty.
TEST_F(StoreCommands, UnregisterRemovesByExactId) {
  const auto dir = std::filesystem::canonical(work.path());
  ASSERT_TRUE(register_path(dir.string(), ctx).ok);
  const std::string upper = R"({"id":)" + quoted(dir.string() + "/") + "}";
  EXPECT_EQ(call("unregister_repo", payload(upper), ctx), (Reply{true, "false"}));
  const std::string exact = R"({"id":)" + quoted(dir.string()) + "}";
  EXPECT_EQ(call("unregister_repo", payload(exact), ctx), (Reply{true, "true"}));
  EXPECT_EQ(call("list_repos", payload("{}"), ctx), (Reply{true, "[]"}));
}

TEST_F(StoreCommands, StoreErrorsAreTheReply) {
  // A configuration "folder" that is a file cannot hold the database.
  const auto file = cfg.path() / "not-a-folder";
  std::ofstream(file) << "x";
  const auto blocked = context_with(file);
  // Opening the store under a file fails, and the reply is the OS error text.
  const auto reply = call("list_repos", payload("{}"), blocked);
  EXPECT_FALSE(reply.ok);
  // Either of two OS error codes is accepted at the end of the text.
  EXPECT_TRUE(reply.text.ends_with("(os error 17)") || reply.text.ends_with("(os error 20)"))
      << reply.text;
}

}  // namespace
}  // namespace brisenvolt::host
