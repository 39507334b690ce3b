/*
 * Exercises the appearance commands through `call`: importing theme files, listing and removing
 * custom themes, and reading and storing preferences. Each test gets a fresh fixture with two
 * temporary directories, one for config and one for theme files, and a context pointed at the
 * config one. A second context built with no config directory shows which checks run before that
 * directory is needed. Replies are compared as an exact ok flag plus text, so message wording, key
 * order and JSON layout are all checked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "brisenvolt/json/writer.hpp"
#include "support.hpp"
#include "test_names.hpp"

namespace brisenvolt::host {
namespace {

// The exact text `get_preferences` gives before anything is stored; the Preferences test compares
// against it at the start and again after every refused `set_preferences`, to show that refusals
// store nothing.
constexpr const char* kDefaults =
    R"({"themeId":"brisenvolt-default","colorScheme":"system",)"
    R"("uiFont":{"family":"system-ui, -apple-system, \"Segoe UI\", \"Cantarell\", \"Ubuntu\", sans-serif","sizePx":14},)"
    R"("monoFont":{"family":"ui-monospace, \"JetBrains Mono\", \"Fira Code\", monospace","sizePx":13}})";

// Encodes s as a JSON string literal, with quotes and escapes, so temporary paths holding any
// characters can be spliced into hand-built payloads.
std::string quoted(const std::string& s) {
  json::Writer w;
  w.string(s);
  return w.take();
}

class AppearanceCommands : public ::testing::Test {
 protected:
  // ctx is built from cfg's path, which works because members are initialized in declaration order
  // and cfg is declared before ctx.
  AppearanceCommands() : ctx(context_with(cfg.path() / "config")) {}

  // Writes a theme file and imports it.
  Reply import(const std::string& content, const Context* context = nullptr) {
    // Each import writes a new numbered file (theme1.json, theme2.json, ...), so earlier files are
    // never overwritten and a failure message can name the exact path.
    const auto file = (files.path() / ("theme" + std::to_string(++count) + ".json")).string();
    write_file(file, content);
    // Kept so failing cases can rebuild the expected "theme file '<path>..." message after the
    // fact.
    last_file = file;
    // A caller-supplied context lets a test import without a config directory while still writing
    // into this fixture's files directory.
    return call("import_theme_file", payload(R"({"path":)" + quoted(file) + "}"),
                context ? *context : ctx);
  }

  TempDir cfg;
  TempDir files;
  Context ctx;
  std::string last_file;
  // Incremented only by import; it starts at 0, so the first file written is theme1.json.
  int count = 0;
};

// Built-in ids are refused only on an exact match, so "Nord", " nord" and "" are all stored as
// custom. A successful reply is the normalized theme: unknown keys are dropped, fields come in the
// order id, name, modes, only light and dark are kept, and tokens are sorted by key.
TEST_F(AppearanceCommands, ImportChecksTheFile) {
  const std::string tokens = R"({"light":{},"dark":{}})";
  const auto theme = [&](const std::string& id) {
    return R"({"id":)" + quoted(id) + R"(,"name":"N","modes":)" + tokens + "}";
  };
  const auto invalid = [](const std::string& inner) {
    return std::string("' is not valid JSON or missing required fields: ") + inner;
  };
  const struct {
    const char* name;
    std::string content;
    bool ok;
    std::string text;  // the reply, or the error after "theme file '{path}"
  } cases[] = {
      {"built-in id", theme("nord"), false,
       "A theme with id 'nord' is built in; choose a different id."},
      {"built-in default id", theme("brisenvolt-default"), false,
       "A theme with id 'brisenvolt-default' is built in; choose a different id."},
      {"other case is custom", theme("Nord"), true, theme("Nord")},
      {"leading blank is custom", theme(" nord"), true, theme(" nord")},
      {"empty id", theme(""), true, theme("")},
      {"byte-order mark", "\xEF\xBB\xBF" + theme("x"), false,
       invalid("expected value at line 1 column 1")},
      {"text after the value", theme("x") + " x", false,
       invalid("trailing characters at line 1 column 54")},
      {"trailing blank lines", theme("x") + "\n\n \t\r\n", true, theme("x")},
      {"missing modes", R"({"id":"x","name":"N"})", false,
       invalid("missing field `modes` at line 1 column 21")},
      {"extra keys dropped, tokens sorted",
       "{\n  \"extra\": [1, {\"a\": null}],\n  \"modes\": {\"dark\": {\"--b\": \"2\", \"--a\": "
       "\"1\"},"
       " \"x\": 1, \"light\": {\"z\": \"#fff\", \"a\": \"#000\"}},\n  \"name\": \"Mine\", \"id\": "
       "\"mine\"\n}\n",
       true,
       R"({"id":"mine","name":"Mine","modes":{"light":{"a":"#000","z":"#fff"},"dark":{"--a":"1","--b":"2"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = import(c.content);
    EXPECT_EQ(reply.ok, c.ok);
    // Built-in-id refusals and successes are compared whole; parse errors are prefixed with "theme
    // file '" and the path, which is known only after import, so the table holds just the rest.
    if (c.ok || c.text.starts_with("A theme")) {
      EXPECT_EQ(reply.text, c.text);
    } else {
      EXPECT_EQ(reply.text, "theme file '" + last_file + c.text);
    }
  }
  // Searching for "nord" with its quotes matches only that exact id, not "Nord" or " nord", so
  // this confirms the refused import wrote nothing.
  EXPECT_EQ(call("list_custom_themes", payload("{}"), ctx).text.find("\"nord\""),
            std::string::npos);
}

// File-level failures are reported before any parsing: a missing path, a directory, a FIFO and a
// device file each get their own read error.
TEST_F(AppearanceCommands, ImportReadFailures) {
  const auto missing = (files.path() / "missing.json").string();
  EXPECT_EQ(call("import_theme_file", payload(R"({"path":)" + quoted(missing) + "}"), ctx),
            (Reply{false, "failed to read theme file '" + missing +
                              "': No such file or directory (os error 2)"}));
  const auto folder = files.str();
  EXPECT_EQ(
      call("import_theme_file", payload(R"({"path":)" + quoted(folder) + "}"), ctx),
      (Reply{false, "failed to read theme file '" + folder + "': Is a directory (os error 21)"}));
  const auto fifo = (files.path() / "pipe.json").string();
  // Creates a named pipe; ASSERT stops the test if it cannot be made, since the loop below depends
  // on it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& special : {fifo, std::string("/dev/zero")}) {
    EXPECT_EQ(call("import_theme_file", payload(R"({"path":)" + quoted(special) + "}"), ctx),
              (Reply{false, "failed to read theme file '" + special + "': not a regular file"}));
  }
  // The byte inside the id makes the file invalid UTF-8, and this is reported as a read failure,
  // not as a JSON error.
  const auto not_utf8 = import("{\"id\":\"\xff\"}");
  EXPECT_EQ(not_utf8, (Reply{false, "failed to read theme file '" + last_file +
                                        "': stream did not contain valid UTF-8"}));
  // A missing path argument is rejected by the argument layer, before any file is touched.
  EXPECT_EQ(call("import_theme_file", payload("{}"), ctx),
            (Reply{false,
                   "invalid args `path` for command `import_theme_file`: command import_theme_file "
                   "missing required key path"}));
}

TEST_F(AppearanceCommands, ChecksComeBeforeTheConfigDirectory) {
  // Built with no config directory, to show that the built-in-id check runs first and only a
  // custom id reaches directory resolution.
  const auto no_dir = context_with(std::nullopt);
  EXPECT_EQ(import(R"({"id":"dracula","name":"D","modes":{"light":{},"dark":{}}})", &no_dir),
            (Reply{false, "A theme with id 'dracula' is built in; choose a different id."}));
  EXPECT_EQ(import(R"({"id":"mine","name":"D","modes":{"light":{},"dark":{}}})", &no_dir),
            (Reply{false, "failed to resolve app config dir: unknown path"}));
}

TEST_F(AppearanceCommands, ReimportReplacesAndRemoveDeletes) {
  ASSERT_TRUE(import(R"({"id":"a","name":"First","modes":{"light":{"x":"1"},"dark":{}}})").ok);
  ASSERT_TRUE(import(R"({"id":"b","name":"B","modes":{"light":{},"dark":{}}})").ok);
  // The array form gives id, name, then modes as [light, dark]; the listing shows it replaced
  // theme "a" with the same fields an object would give.
  ASSERT_TRUE(import(R"(["a","Second",[{"y":"2"},{"z":"3"}]])").ok);
  EXPECT_EQ(
      call("list_custom_themes", payload("{}"), ctx),
      (Reply{true, R"([{"id":"a","name":"Second","modes":{"light":{"y":"2"},"dark":{"z":"3"}}},)"
                   R"({"id":"b","name":"B","modes":{"light":{},"dark":{}}}])"}));
  // Ids match case-sensitively, and a remove that matches nothing replies ok with false rather
  // than an error; removing "a" a second time gives false as well.
  EXPECT_EQ(call("remove_custom_theme", payload(R"({"id":"A"})"), ctx), (Reply{true, "false"}));
  EXPECT_EQ(call("remove_custom_theme", payload(R"({"id":"a"})"), ctx), (Reply{true, "true"}));
  EXPECT_EQ(call("remove_custom_theme", payload(R"({"id":"a"})"), ctx), (Reply{true, "false"}));
  EXPECT_EQ(call("list_custom_themes", payload("{}"), ctx),
            (Reply{true, R"([{"id":"b","name":"B","modes":{"light":{},"dark":{}}}])"}));
}

TEST_F(AppearanceCommands, Preferences) {
  const std::string prefix = "invalid args `preferences` for command `set_preferences`: ";
  // The themeId "no-such-theme" is stored as given below, so set_preferences does not check it
  // against known themes.
  const auto with = [](const std::string& scheme, const std::string& size) {
    return R"({"preferences":{"themeId":"no-such-theme","colorScheme":)" + scheme +
           R"(,"uiFont":{"family":"A","sizePx":)" + size +
           R"(},"monoFont":{"family":"B","sizePx":13}}})";
  };
  EXPECT_EQ(call("get_preferences", payload("{}"), ctx), (Reply{true, kDefaults}));
  const struct {
    const char* name;
    std::string payload;
    Reply reply;
  } cases[] = {
      {"absent",
       "{}",
       {false, prefix + "command set_preferences missing required key preferences"}},
      {"unknown scheme",
       with(R"("auto")", "14"),
       {false, prefix + "unknown variant `auto`, expected one of `light`, `dark`, `system`"}},
      {"size too large",
       with(R"("dark")", "70000"),
       {false, prefix + "invalid value: integer `70000`, expected u16"}},
      {"fractional size",
       with(R"("dark")", "14.5"),
       {false, prefix + "invalid type: floating point `14.5`, expected u16"}},
      {"null",
       R"({"preferences":null})",
       {false, prefix + "invalid type: null, expected struct Preferences"}},
      {"scheme map with two keys",
       with(R"({"dark":null,"light":null})", "14"),
       {false, prefix + "invalid value: map, expected map with a single key"}},
      {"scheme number",
       with("1", "14"),
       {false, prefix + "invalid type: integer `1`, expected string or map"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("set_preferences", payload(c.payload), ctx), c.reply);
  }
  // Nothing was stored by the refusals.
  EXPECT_EQ(call("get_preferences", payload("{}"), ctx), (Reply{true, kDefaults}));

  // The single-key map {"dark":null} is accepted as the scheme "dark", and sizePx 500 fits in a
  // u16; success replies with "null".
  EXPECT_EQ(call("set_preferences", payload(with(R"({"dark":null})", "500")), ctx),
            (Reply{true, "null"}));
  EXPECT_EQ(
      call("get_preferences", payload("{}"), ctx),
      (Reply{
          true,
          R"({"themeId":"no-such-theme","colorScheme":"dark","uiFont":{"family":"A","sizePx":500},"monoFont":{"family":"B","sizePx":13}})"}));

  // Without a config directory, a malformed argument still gets its argument error first; only a
  // valid set, or any get, fails on the directory.
  const auto no_dir = context_with(std::nullopt);
  EXPECT_EQ(call("set_preferences", payload(R"({"preferences":5})"), no_dir),
            (Reply{false, prefix + "invalid type: integer `5`, expected struct Preferences"}));
  EXPECT_EQ(call("set_preferences", payload(with(R"("dark")", "1")), no_dir),
            (Reply{false, "failed to resolve app config dir: unknown path"}));
  EXPECT_EQ(call("get_preferences", payload("{}"), no_dir),
            (Reply{false, "failed to resolve app config dir: unknown path"}));
}

}  // namespace
}  // namespace brisenvolt::host
