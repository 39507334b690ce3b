// The strict readers of the stored records, through their public entry points.
#include <gtest/gtest.h>

#include <variant>

#include "brisenvolt/json/parse.hpp"
#include "brisenvolt/store/legacy.hpp"
#include "brisenvolt/store/preferences.hpp"
#include "brisenvolt/store/themes.hpp"

namespace brisenvolt::store {
namespace {

// A case's expected answer: the record the reader must return, or, when the string alternative is
// held, the exact display text of the error it must fail with.
template <typename T>
using Outcome = std::variant<T, std::string>;

// ASSERT_* inside this void helper returns from the helper only, so a wrong success or failure
// skips the value comparison but the calling loop goes on to the next case.
template <typename T>
void expect_outcome(const std::expected<T, json::Error>& got, const Outcome<T>& want) {
  if (const auto* record = std::get_if<T>(&want)) {
    // The streamed message is built only when the assertion fails, that is when got holds an
    // error, so error() is only called on an error.
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, *record);
  } else {
    ASSERT_FALSE(got);
    // The whole display text is compared, position included, so a change in message wording or in
    // line and column counting changes the result of these cases.
    EXPECT_EQ(got.error().display(), std::get<std::string>(want));
  }
}

// A text for a reader, and the record or error text it must answer.
template <typename T>
struct TextCase {
  // Shown through SCOPED_TRACE so that a failure names its case.
  const char* name;
  std::string text;
  Outcome<T> want;
};

// N is deduced from the array reference, so a plain braced array of cases can be passed. Read is
// any callable that takes the text and returns std::expected<T, json::Error>.
template <typename T, std::size_t N, typename Read>
void expect_texts(const TextCase<T> (&cases)[N], Read read) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_outcome(read(c.text), c.want);
  }
}

const std::string kFonts =
    R"("uiFont":{"family":"Inter","sizePx":14},"monoFont":{"family":"Mono","sizePx":13})";

// The record that prefs_text describes: theme id "t", UI font Inter and mono font Mono at 13, with
// only the scheme and the UI size varying.
Preferences prefs(ColorScheme scheme, std::uint16_t ui_size = 14) {
  return Preferences{"t", scheme, {"Inter", ui_size}, {"Mono", 13}};
}

// The scheme is spliced in as raw JSON, so callers add their own quotes and can pass objects,
// numbers or arrays. Error columns rest on this layout: the scheme value starts at column 30,
// after the 29 characters of {"themeId":"t","colorScheme":. With "dark" in place, the UI size
// starts at column 73, so "-1" ends at column 74 and "65536" at 77, where those cases report.
std::string prefs_text(const std::string& scheme, const std::string& ui_size = "14") {
  return R"({"themeId":"t","colorScheme":)" + scheme + R"(,"uiFont":{"family":"Inter","sizePx":)" +
         ui_size + R"(},"monoFont":{"family":"Mono","sizePx":13}})";
}

TEST(Records, PreferencesText) {
  // The first cases are accepted forms: any key order with unknown keys skipped, a positional
  // array form, and a scheme written as a one-key map with a null value. Trailing whitespace is
  // accepted but a leading byte-order mark is not. A size must be an integer from 0 to 65535, and
  // 14.0 is refused too. Text errors point at the last character read. An unknown scheme in the
  // text "Dark" ends at column 35, the closing quote.
  const TextCase<Preferences> cases[] = {
      {"object", prefs_text(R"("dark")"), prefs(ColorScheme::Dark)},
      {"other key order and extra keys",
       R"({"x":[[1],{"y":[]}],"monoFont":{"sizePx":13,"family":"Mono"},"colorScheme":"light",)"
       R"("uiFont":{"family":"Inter","sizePx":14},"themeId":"t"})",
       prefs(ColorScheme::Light)},
      {"array form with fonts as arrays", R"(["t","system",["Inter",14],["Mono",13]])",
       prefs(ColorScheme::System)},
      {"one-key scheme object", prefs_text(R"({"dark":null})"), prefs(ColorScheme::Dark)},
      {"one-key scheme object with blanks", prefs_text(R"({ "light" : null })"),
       prefs(ColorScheme::Light)},
      {"size zero", prefs_text(R"("dark")", "0"), prefs(ColorScheme::Dark, 0)},
      {"size 65535", prefs_text(R"("dark")", "65535"), prefs(ColorScheme::Dark, 65535)},
      {"trailing blanks and line breaks", prefs_text(R"("dark")") + " \n\r\n\t",
       prefs(ColorScheme::Dark)},
      {"scheme in other case", prefs_text(R"("Dark")"),
       "unknown variant `Dark`, expected one of `light`, `dark`, `system` at line 1 column 35"},
      {"scheme key in other case", prefs_text(R"({"Dark":null})"),
       "unknown variant `Dark`, expected one of `light`, `dark`, `system` at line 1 column 36"},
      {"scheme value not null", prefs_text(R"({"dark":1})"),
       "invalid type: integer `1`, expected unit at line 1 column 38"},
      {"scheme object without key", prefs_text("{}"), "expected value at line 1 column 31"},
      {"scheme object with two keys", prefs_text(R"({"dark":null,"light":null})"),
       "expected value at line 1 column 41"},
      {"scheme number", prefs_text("2"), "expected value at line 1 column 30"},
      {"scheme array", prefs_text(R"(["dark"])"), "expected value at line 1 column 30"},
      {"size 65536", prefs_text(R"("dark")", "65536"),
       "invalid value: integer `65536`, expected u16 at line 1 column 77"},
      {"size -1", prefs_text(R"("dark")", "-1"),
       "invalid value: integer `-1`, expected u16 at line 1 column 74"},
      {"size 14.5", prefs_text(R"("dark")", "14.5"),
       "invalid type: floating point `14.5`, expected u16 at line 1 column 76"},
      {"size 14.0", prefs_text(R"("dark")", "14.0"),
       "invalid type: floating point `14.0`, expected u16 at line 1 column 76"},
      {"size as a string", prefs_text(R"("dark")", R"("14")"),
       R"(invalid type: string "14", expected u16 at line 1 column 76)"},
      {"missing monoFont",
       R"({"themeId":"t","colorScheme":"dark","uiFont":{"family":"Inter","sizePx":14}})",
       "missing field `monoFont` at line 1 column 76"},
      {"missing family reported for the font", R"(["t","dark",{"sizePx":1},["Mono",13]])",
       "missing field `family` at line 1 column 24"},
      {"duplicate themeId", R"({"themeId":"t","themeId":"u"})",
       "duplicate field `themeId` at line 1 column 24"},
      {"array of five", R"(["t","dark",["Inter",14],["Mono",13],5])",
       "trailing characters at line 1 column 38"},
      {"array with a trailing comma", R"(["t","dark",["Inter",14],["Mono",13],])",
       "trailing comma at line 1 column 38"},
      {"array of three", R"(["t","dark",["Inter",14]])",
       "invalid length 3, expected struct Preferences with 4 elements at line 1 column 25"},
      {"font of three", R"(["t","dark",["Inter",14,1],["Mono",13]])",
       "trailing characters at line 1 column 25"},
      {"font of one", R"(["t","dark",["Inter"],["Mono",13]])",
       "invalid length 1, expected struct FontPref with 2 elements at line 1 column 21"},
      {"second value", prefs_text(R"("dark")") + "{}", "trailing characters at line 1 column 118"},
      {"null", "null", "invalid type: null, expected struct Preferences at line 1 column 4"},
      {"themeId number", R"({"themeId":5})",
       "invalid type: integer `5`, expected a string at line 1 column 12"},
      {"font a string", R"({"uiFont":"x"})",
       R"(invalid type: string "x", expected struct FontPref at line 1 column 13)"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"byte-order mark", "\xEF\xBB\xBF" + prefs_text(R"("dark")"),
       "expected value at line 1 column 1"},
      {"second line", "{\n\"themeId\": 5}",
       "invalid type: integer `5`, expected a string at line 2 column 12"},
  };
  // The reader is passed by name as the callable.
  expect_texts(cases, read_preferences_text);
}

// The same records are read from an already parsed json value, so the errors carry no line and
// column. Some messages differ from the text reader: five elements give "invalid length 5" rather
// than trailing characters, and a bad scheme shape gives a type or value error rather than
// "expected value".
TEST(Records, PreferencesValue) {
  // Same shape as TextCase<Preferences>, but the loop runs by hand because each text is parsed
  // first.
  const struct {
    const char* name;
    std::string text;
    Outcome<Preferences> want;
  } cases[] = {
      {"object", prefs_text(R"("dark")"), prefs(ColorScheme::Dark)},
      {"array form", R"(["t",{"system":null},["Inter",14],{"family":"Mono","sizePx":13}])",
       prefs(ColorScheme::System)},
      {"five elements", R"(["t","dark",["Inter",14],["Mono",13],5])",
       "invalid length 5, expected fewer elements in array"},
      {"three elements", R"(["t","dark",["Inter",14]])",
       "invalid length 3, expected struct Preferences with 4 elements"},
      {"null", "null", "invalid type: null, expected struct Preferences"},
      {"scheme object without key", prefs_text("{}"),
       "invalid value: map, expected map with a single key"},
      {"scheme object with two keys", prefs_text(R"({"dark":null,"light":null})"),
       "invalid value: map, expected map with a single key"},
      {"scheme number", prefs_text("2"), "invalid type: integer `2`, expected string or map"},
      {"scheme value not null", prefs_text(R"({"dark":false})"),
       "invalid type: boolean `false`, expected unit"},
      {"unknown scheme", prefs_text(R"("auto")"),
       "unknown variant `auto`, expected one of `light`, `dark`, `system`"},
      {"size 70000", prefs_text(R"("dark")", "70000"),
       "invalid value: integer `70000`, expected u16"},
      {"size -3", prefs_text(R"("dark")", "-3"), "invalid value: integer `-3`, expected u16"},
      {"size 14.0", prefs_text(R"("dark")", "14.0"),
       "invalid type: floating point `14.0`, expected u16"},
      // colorScheme < monoFont < themeId < uiFont: the first wrong key in that order is reported.
      {"keys visited in byte order", R"({"uiFont":1,"themeId":2,"monoFont":3,"colorScheme":"x"})",
       "unknown variant `x`, expected one of `light`, `dark`, `system`"},
      {"missing in declaration order", R"({"uiFont":{"family":"a","sizePx":1}})",
       "missing field `themeId`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every text here must be well-formed JSON. The failures under test are about record shape, so
    // a parse failure stops the test.
    auto value = json::parse(c.text);
    ASSERT_TRUE(value);
    expect_outcome(read_preferences_value(*value), c.want);
  }
}

TEST(Records, ThemeText) {
  // Id "a", name "A", a light mode holding the one token x mapped to "1", and an empty dark mode.
  // The third member lists light before dark.
  const Theme plain{"a", "A", {{{"x", "1"}}, {}}};
  // A repeated token key inside a mode map keeps the later value without an error, while a
  // repeated record field is refused. Empty strings are accepted as the id, the name and the token
  // names.
  const TextCase<Theme> cases[] = {
      {"object", R"({"id":"a","name":"A","modes":{"light":{"x":"1"},"dark":{}}})", plain},
      {"array form", R"(["a","A",[{"x":"1"},{}]])", plain},
      {"repeated token keeps the later value",
       R"({"id":"a","name":"A","modes":{"light":{"x":"0","x":"1"},"dark":{}}})", plain},
      {"empty id and token name", R"(["","",[{"":""},{}]])", Theme{"", "", {{{"", ""}}, {}}}},
      {"token value number", R"(["a","A",[{"x":5},{}]])",
       "invalid type: integer `5`, expected a string at line 1 column 16"},
      {"light as an array", R"(["a","A",[["x"],{}]])",
       "invalid type: sequence, expected a map at line 1 column 10"},
      {"modes without dark", R"({"id":"a","name":"A","modes":{"light":{}}})",
       "missing field `dark` at line 1 column 41"},
      {"lacking name and modes", R"({"id":"a"})", "missing field `name` at line 1 column 10"},
      {"duplicate modes", R"({"modes":{"light":{},"dark":{}},"modes":1})",
       "duplicate field `modes` at line 1 column 39"},
      {"modes of three", R"(["a","A",[{},{},{}]])", "trailing characters at line 1 column 17"},
      {"theme of two", R"(["a","A"])",
       "invalid length 2, expected struct Theme with 3 elements at line 1 column 9"},
      {"modes of one", R"(["a","A",[{}]])",
       "invalid length 1, expected struct ThemeModes with 2 elements at line 1 column 13"},
      {"modes a string", R"(["a","A","m"])",
       R"(invalid type: string "m", expected struct ThemeModes at line 1 column 12)"},
      {"byte-order mark", "\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
  };
  expect_texts(cases, read_theme_text);
}

TEST(Records, LegacyText) {
  // A one-entry legacy file with the kind spliced in raw. The kind value starts at column 59,
  // where "kind a number" reports.
  const auto entry = [](std::string kind) {
    return R"({"repos":[{"id":"i","path":"/p","display_name":"n","kind":)" + kind + "}]}";
  };
  // The expected file with one entry. A null kind reads as std::nullopt.
  const auto one = [](std::optional<core::RepoKind> kind) {
    return LegacyConfigFile{{LegacyRepoRef{"i", "/p", "n", kind}}};
  };
  // Kind is case-sensitive and accepts null, a string or a one-key map. The path field has its own
  // expectation text, "path string", unlike the other string fields.
  const TextCase<LegacyConfigFile> cases[] = {
      {"null kind", entry("null"), one(std::nullopt)},
      {"group", entry(R"("group")"), one(core::RepoKind::Group)},
      {"one-key group", entry(R"({"group":null})"), one(core::RepoKind::Group)},
      {"array forms", R"([[["i","/p","n","repo"]]])", one(core::RepoKind::Repo)},
      {"kind in other case", entry(R"("Group")"),
       "unknown variant `Group`, expected `repo` or `group` at line 1 column 65"},
      {"kind a number", entry("1"), "expected value at line 1 column 59"},
      {"kind key a number", entry("{1:null}"),
       "invalid type: integer `1`, expected variant identifier at line 1 column 60"},
      {"repeated kind", R"({"repos":[{"kind":null,"kind":null}]})",
       "duplicate field `kind` at line 1 column 29"},
      {"top level a string", R"("x")",
       R"(invalid type: string "x", expected struct LegacyConfigFile at line 1 column 3)"},
      {"repos an object", R"({"repos":{}})",
       "invalid type: map, expected a sequence at line 1 column 9"},
      {"entry a number", R"({"repos":[7]})",
       "invalid type: integer `7`, expected struct LegacyRepoRef at line 1 column 11"},
      {"path a number", R"({"repos":[{"path":7}]})",
       "invalid type: integer `7`, expected path string at line 1 column 19"},
      {"display_name null", R"({"repos":[{"display_name":null}]})",
       "invalid type: null, expected a string at line 1 column 30"},
      {"missing display_name", R"({"repos":[{"id":"i","path":"/p"}]})",
       "missing field `display_name` at line 1 column 32"},
      {"file array too long", R"([[],[]])", "trailing characters at line 1 column 5"},
      {"file array empty", "[]",
       "invalid length 0, expected struct LegacyConfigFile with 1 element at line 1 column 2"},
      {"entry of three", R"([[["i","/p","n"]]])",
       "invalid length 3, expected struct LegacyRepoRef with 4 elements at line 1 column 16"},
      {"missing repos", "{}", "missing field `repos` at line 1 column 2"},
  };
  expect_texts(cases, read_legacy_config_text);
}

TEST(Records, DepthLimitCountsTheRecord) {
  // Builds depth nested empty arrays as the value of themeId, to show that nesting within the
  // limit reaches the field's type check.
  const auto skipped = [](std::size_t depth) {
    return R"({"themeId":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // The record is the first level: 126 more nest fine and reach the field check.
  EXPECT_EQ(read_preferences_text(skipped(126)).error().display(),
            "invalid type: sequence, expected a string at line 1 column 11");
  // An unknown key's value is skipped whole, even at depth 126, and parsing goes on to the end: 5
  // + 252 + 1 = 258 characters, where the missing themeId is reported.
  EXPECT_EQ(read_preferences_text(R"({"x":)" + std::string(126, '[') + std::string(126, ']') + "}")
                .error()
                .display(),
            "missing field `themeId` at line 1 column 258");
  // With the record counted, 127 levels pass. The 128th level, the 127th '[' at column 5 + 127 =
  // 132, stops the parse.
  EXPECT_EQ(read_preferences_text(R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}")
                .error()
                .display(),
            "recursion limit exceeded at line 1 column 132");
}

}  // namespace
}  // namespace brisenvolt::store
