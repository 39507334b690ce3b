/*
 * Tests save_custom_theme, load_custom_themes and delete_custom_theme on a fresh ConfigDir,
 * looking into the custom_themes table with cfg.sql. A save stores one row per id, holding its
 * name and the theme as JSON. Saving an existing id replaces that data but keeps its first
 * created_at. The list is ordered by created_at and then by the bytes of the id, and it is parsed
 * strictly, so one damaged row fails it until that row is deleted.
 */
#include "brisenvolt/store/themes.hpp"

#include <gtest/gtest.h>

#include "test_names.hpp"

namespace brisenvolt::store {
namespace {

// Theme ids in list order.
std::vector<std::string> ids(const std::vector<Theme>& themes) {
  std::vector<std::string> out;
  for (const auto& t : themes) out.push_back(t.id);
  return out;
}

TEST(Themes, NewStoreListsNone) {
  ConfigDir cfg;
  auto list = load_custom_themes(cfg.path());
  ASSERT_TRUE(list) << list.error().text;
  EXPECT_TRUE(list->empty());
}

TEST(Themes, OrderByFirstStoringThenId) {
  ConfigDir cfg;
  // Themes are saved as b, a, Zed, with the id also as the name and with empty modes.
  for (const char* id : {"b", "a", "Zed"}) ASSERT_TRUE(save_custom_theme(cfg.path(), {id, id, {}}));
  // Stored in the same second (set here: on a busy machine the three may span two): byte order
  // of the id, upper case first.
  cfg.sql("UPDATE custom_themes SET created_at = '2020-01-01 00:00:00'");
  // With equal times the id's bytes decide, and "Zed" sorts before the lower-case ids.
  EXPECT_EQ(ids(*load_custom_themes(cfg.path())), (std::vector<std::string>{"Zed", "a", "b"}));

  // b is given the earliest time before it is saved again, so the place it keeps shows that the
  // first time is kept.
  cfg.sql("UPDATE custom_themes SET created_at = '2001-01-01 00:00:00' WHERE id = 'b'");
  const Theme again{"b", "B again", {{{"--bg", "#000"}}, {{"--bg", "#fff"}}}};
  ASSERT_TRUE(save_custom_theme(cfg.path(), again));
  auto list = load_custom_themes(cfg.path());
  ASSERT_TRUE(list);
  // A re-import keeps its first time, and so its place.
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"b", "Zed", "a"}));
  EXPECT_EQ(list->front(), again);
  // Still one row for b with its earlier time: the save replaced the row's data rather than adding
  // a row.
  EXPECT_EQ(cfg.sql("SELECT count(*), max(created_at) FROM custom_themes WHERE id = 'b'"),
            (Rows{{"1", "2001-01-01 00:00:00"}}));
  // The JSON is compact, with keys in the order id, name, modes, and light before dark.
  EXPECT_EQ(
      cfg.sql("SELECT name, json FROM custom_themes WHERE id = 'b'"),
      (Rows{
          {"B again",
           R"({"id":"b","name":"B again","modes":{"light":{"--bg":"#000"},"dark":{"--bg":"#fff"}}})"}}));
}

TEST(Themes, EmptyIdAndMapsAreStored) {
  ConfigDir cfg;
  // {} for the modes gives two empty maps, each stored as {}.
  ASSERT_TRUE(save_custom_theme(cfg.path(), {"", "", {}}));
  EXPECT_EQ(cfg.sql("SELECT id, json FROM custom_themes"),
            (Rows{{"", R"({"id":"","name":"","modes":{"light":{},"dark":{}}})"}}));
  EXPECT_EQ(load_custom_themes(cfg.path())->size(), 1u);
}

TEST(Themes, DamagedRowFailsTheListUntilDeleted) {
  ConfigDir cfg;
  ASSERT_TRUE(save_custom_theme(cfg.path(), {"good", "G", {}}));
  ASSERT_TRUE(save_custom_theme(cfg.path(), {"bad", "B", {}}));
  cfg.sql(
      R"(UPDATE custom_themes SET json = '{"id":"bad","name":"B","modes":{"light":{}}}' WHERE id = 'bad')");
  // The failure repeats on the next load, so loading neither drops nor rewrites the damaged row.
  // Column 43 points into the stored JSON.
  for (int i = 0; i < 2; ++i) {
    auto list = load_custom_themes(cfg.path());
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().text, "missing field `dark` at line 1 column 43");
  }
  // Delete matches the id exactly and reports whether a row went away.
  EXPECT_EQ(delete_custom_theme(cfg.path(), "BAD"), false);
  EXPECT_EQ(delete_custom_theme(cfg.path(), "bad"), true);
  EXPECT_EQ(delete_custom_theme(cfg.path(), "bad"), false);
  EXPECT_EQ(ids(*load_custom_themes(cfg.path())), (std::vector<std::string>{"good"}));
}

}  // namespace
}  // namespace brisenvolt::store
