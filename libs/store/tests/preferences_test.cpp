/*
 * Tests load_preferences and save_preferences against the settings row keyed preferences. They
 * cover defaults when nothing is stored, the exact compact text a save writes, the stored forms a
 * load accepts, and the errors for text or column types that do not read. store_value writes raw
 * text straight into that row, so loads can see forms that a save never writes.
 */
#include "brisenvolt/store/preferences.hpp"

#include <gtest/gtest.h>

#include "test_names.hpp"

namespace brisenvolt::store {
namespace {

// The exact text a save of default_preferences writes: no spaces, and fields in declaration order.
constexpr const char* kDefaultText =
    R"({"themeId":"brisenvolt-default","colorScheme":"system",)"
    R"("uiFont":{"family":"system-ui, -apple-system, \"Segoe UI\", \"Cantarell\", \"Ubuntu\", sans-serif","sizePx":14},)"
    R"("monoFont":{"family":"ui-monospace, \"JetBrains Mono\", \"Fira Code\", monospace","sizePx":13}})";

void store_value(const ConfigDir& cfg, const std::string& value) {
  std::string quoted = "'";
  // Doubles each single quote for an SQL string literal, so it's becomes 'it''s'.
  for (char c : value) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  cfg.sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('preferences', " + quoted + "')");
}

TEST(Preferences, DefaultsWhileNothingIsStored) {
  ConfigDir cfg;
  EXPECT_EQ(default_preferences().uiFont.family.size(), 71u);
  EXPECT_EQ(default_preferences().monoFont.family.size(), 54u);
  auto p = load_preferences(cfg.path());
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(*p, default_preferences());
  // Loading the defaults writes nothing, so the settings table stays empty.
  EXPECT_EQ(cfg.sql("SELECT count(*) FROM settings"), (Rows{{"0"}}));
}

TEST(Preferences, SaveWritesCompactDeclarationOrder) {
  ConfigDir cfg;
  ASSERT_TRUE(save_preferences(cfg.path(), default_preferences()));
  EXPECT_EQ(cfg.sql("SELECT key, value FROM settings"), (Rows{{"preferences", kDefaultText}}));
  EXPECT_EQ(load_preferences(cfg.path()), default_preferences());

  const Preferences odd{
      "no-such-theme", ColorScheme::Light, {"a\"b\\c\td/\xC3\xA9\x01", 500}, {"", 0}};
  ASSERT_TRUE(save_preferences(cfg.path(), odd));
  EXPECT_EQ(
      cfg.sql("SELECT value FROM settings"),
      (Rows{{R"({"themeId":"no-such-theme","colorScheme":"light","uiFont":{"family":"a\"b\\c\td/)"
             "\xC3\xA9"
             R"(\u0001","sizePx":500},"monoFont":{"family":"","sizePx":0}})"}}));
  EXPECT_EQ(load_preferences(cfg.path()), odd);
}

TEST(Preferences, StoredFormsThatRead) {
  ConfigDir cfg;
  ASSERT_TRUE(load_preferences(cfg.path()));
  const Preferences want{"t", ColorScheme::Dark, {"A", 10}, {"B", 24}};
  for (const std::string& text : {
           // Three forms of the same record: an object with its keys in any order plus an extra
           // key, a positional array with colorScheme as {"dark":null}, and the array with "dark"
           // and surrounding whitespace.
           std::string(
               R"({"extra":[1,[2,{"x":[]}]],"monoFont":{"sizePx":24,"family":"B"},)"
               R"("uiFont":{"family":"A","sizePx":10},"colorScheme":"dark","themeId":"t"})"),
           std::string(R"(["t",{"dark":null},["A",10],["B",24]])"),
           std::string("\n [\"t\", \"dark\", [\"A\", 10], [\"B\", 24]]\r\n\t "),
       }) {
    SCOPED_TRACE(text);
    store_value(cfg, text);
    EXPECT_EQ(load_preferences(cfg.path()), want);
  }
  // The next save writes the four keys alone, in order.
  ASSERT_TRUE(save_preferences(cfg.path(), want));
  EXPECT_EQ(
      cfg.sql("SELECT value FROM settings"),
      (Rows{
          {R"({"themeId":"t","colorScheme":"dark","uiFont":{"family":"A","sizePx":10},"monoFont":{"family":"B","sizePx":24}})"}}));
}

TEST(Preferences, StoredTextThatDoesNotReadFailsUntilSaved) {
  ConfigDir cfg;
  ASSERT_TRUE(load_preferences(cfg.path()));
  const std::string no_mono =
      R"({"themeId":"t","colorScheme":"dark","uiFont":{"family":"A","sizePx":1}})";
  store_value(cfg, no_mono);
  for (int i = 0; i < 2; ++i) {
    auto p = load_preferences(cfg.path());
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text, "missing field `monoFont` at line 1 column 71");
  }
  // A failed load leaves the stored text unchanged.
  EXPECT_EQ(cfg.sql("SELECT value FROM settings"), (Rows{{no_mono}}));
  ASSERT_TRUE(save_preferences(cfg.path(), default_preferences()));
  EXPECT_EQ(load_preferences(cfg.path()), default_preferences());

  // column_text refuses a blob value by its storage class before any JSON is read.
  cfg.sql("UPDATE settings SET value = X'7B7D'");
  auto blob = load_preferences(cfg.path());
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().text, "Invalid column type Blob at index: 0, name: value");
}

}  // namespace
}  // namespace brisenvolt::store
