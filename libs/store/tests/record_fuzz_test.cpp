// Random and hostile texts through every record reader: each answer is a record or one of the
// reader's messages, text errors carry a position inside the text, value errors carry none, and
// a record that reads writes back to a text that reads as the same record. Run under ASan, this
// also shows that no reader steps outside its input.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string_view>

#include "brisenvolt/json/cursor.hpp"
#include "brisenvolt/json/parse.hpp"
#include "brisenvolt/store/legacy.hpp"
#include "brisenvolt/store/preferences.hpp"
#include "brisenvolt/store/themes.hpp"

namespace brisenvolt::store {
namespace {
namespace syntax = json::syntax;

// Accepts the exact syntax messages of the JSON reader, and the record reader's message families,
// which start with a fixed prefix and then name the field, type or value.
bool listed_message(const std::string& m) {
  static constexpr std::array kSyntax = {syntax::eof_list,
                                         syntax::eof_object,
                                         syntax::eof_string,
                                         syntax::eof_value,
                                         syntax::expected_colon,
                                         syntax::expected_list_comma_or_end,
                                         syntax::expected_object_comma_or_end,
                                         syntax::expected_ident,
                                         syntax::expected_value,
                                         syntax::key_must_be_string,
                                         syntax::trailing_comma,
                                         syntax::trailing_characters,
                                         syntax::invalid_escape,
                                         syntax::invalid_number,
                                         syntax::number_out_of_range,
                                         syntax::invalid_code_point,
                                         syntax::lone_leading_surrogate,
                                         syntax::unexpected_end_of_hex,
                                         syntax::control_character,
                                         syntax::recursion_limit};
  for (auto s : kSyntax) {
    if (m == s) return true;
  }
  for (std::string_view prefix : {"missing field `", "duplicate field `", "invalid type: ",
                                  "invalid value: ", "invalid length ", "unknown variant `"}) {
    if (m.starts_with(prefix)) return true;
  }
  return false;
}

// Line and column must point into the text: the column counts bytes of that line.
bool inside(std::string_view text, const json::Position& p) {
  // Walks to the start of line p.line, and a text with fewer lines than that gives no match.
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < text.size() && line < p.line; ++i) {
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  if (line != p.line) return false;
  auto end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  return p.column <= end - start + (end < text.size() ? 1 : 0);
}

template <typename T, typename Write>
void check_one(std::string_view text, std::expected<T, json::Error> (*from_text)(std::string_view),
               std::expected<T, json::Error> (*from_value)(const json::Value&), Write write) {
  // A text that reads is written back and read again, and the second read must give the same
  // record.
  auto got = from_text(text);
  if (got) {
    // Passing nullptr as write skips the round trip for a reader that has no writer.
    if constexpr (!std::is_same_v<Write, std::nullptr_t>) {
      json::Writer out;
      write(out, *got);
      auto again = from_text(out.text());
      ASSERT_TRUE(again) << out.text();
      EXPECT_EQ(*again, *got);
    }
  } else {
    EXPECT_TRUE(listed_message(got.error().message)) << got.error().message;
    // A text error must carry a position, and the position must fall inside the input.
    ASSERT_TRUE(got.error().position) << got.error().message;
    EXPECT_TRUE(inside(text, *got.error().position)) << got.error().display();
  }
  // Only texts that parse as plain JSON reach the value reader, and its errors must come without a
  // position.
  if (auto tree = json::parse(text)) {
    auto from_tree = from_value(*tree);
    if (!from_tree) {
      EXPECT_TRUE(listed_message(from_tree.error().message)) << from_tree.error().message;
      EXPECT_FALSE(from_tree.error().position);
    }
  }
}

void check_all(std::string_view text) {
  // The trace prints the input escaped, so a failing mutation can be seen and replayed.
  SCOPED_TRACE(::testing::Message() << "input: " << ::testing::PrintToString(std::string(text)));
  check_one<Preferences>(text, read_preferences_text, read_preferences_value, write_preferences);
  check_one<Theme>(text, read_theme_text, read_theme_value, write_theme);
  // The legacy config reader has no writer, hence the nullptr.
  check_one<LegacyConfigFile>(text, read_legacy_config_text, read_legacy_config_value, nullptr);
}

// Valid seeds, one for each record form including the array forms, also serve as the starting text
// of each mutation.
const std::string kSeeds[] = {
    R"({"themeId":"t","colorScheme":"dark","uiFont":{"family":"A","sizePx":14},"monoFont":{"family":"B","sizePx":13}})",
    R"(["t",{"system":null},["A",14],["B",13]])",
    R"({"id":"a","name":"A","modes":{"light":{"--x":"#fff","--y":"\u00e9"},"dark":{}}})",
    R"(["a","A",[{"k":"v"},{"k":"w"}]])",
    R"({"repos":[{"id":"i","path":"/p","display_name":"n","kind":{"group":null}},["j","/q","m",null]]})",
    R"({"x":[1,-2,3.5e-7,true,false,null,"s\n\"\\"],"y":{"z":{}}})",
};

TEST(RecordFuzz, HostileInputs) {
  // Explicit lengths keep embedded NUL bytes in the strings. The other cases probe bad escapes and
  // surrogates, malformed and huge numbers, text cut off inside an open value, stray commas, and
  // deep nesting of lists and objects.
  const std::string cases[] = {
      "",
      std::string("\0", 1),
      std::string("{\"themeId\":\"a\0b\"}", 17),
      "\xEF\xBB\xBF{}",
      "{\"id\":\"\xff\xfe\"}",
      "[\"\xc3\"]",
      R"({"id":"\ud800"})",
      R"({"id":"\udc00"})",
      R"({"id":"\ud800\u0041"})",
      R"({"id":"\ud800\"})",
      R"({"id":"\u12)",
      R"({"id":"\)",
      R"([1e999999])",
      R"([-])",
      R"([-0])",
      R"([00])",
      R"([1.])",
      R"([1e])",
      R"([18446744073709551615, -9223372036854775808, -9223372036854775809])",
      R"({"colorScheme":{"dark":null,)",
      R"({"colorScheme":{"dark")",
      R"({"colorScheme":{)",
      R"({"repos":[{"kind":{"repo":nul}}]})",
      R"({"themeId":tru})",
      R"({"a":1,})",
      R"({,})",
      R"([,])",
      R"({"a" 1})",
      std::string(200, '['),
      std::string(200, '{'),
      "{\"x\":" + std::string(500, '[') + std::string(500, ']') + "}",
      "[\"t\",\"dark\"," + std::string(130, '[') + std::string(130, ']') + "]",
      "{\"colorScheme\":" + std::string(130, '{'),
      std::string("{\"repos\":[") + std::string(126, '[') + std::string(126, ']') + "]}",
  };
  for (const auto& c : cases) check_all(c);
  for (const auto& s : kSeeds) check_all(s);
}

TEST(RecordFuzz, SeededMutations) {
  // A fixed seed makes every run produce the same inputs, so a failure can be reproduced.
  std::mt19937 rng(20260401);
  constexpr std::string_view kTokens = "{}[],:\"\\ -.0123456789eE+tfnulrsaxgopu\n\t";
  // pick(n) returns a value from 0 through n inclusive.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng); };
  for (int round = 0; round < 20000; ++round) {
    std::string text = kSeeds[pick(std::size(kSeeds) - 1)];
    // Each round makes 1 to 5 edits.
    const auto edits = 1 + pick(4);
    for (std::size_t e = 0; e < edits; ++e) {
      // The position is always inside the text, or 0 when the text is empty.
      const auto at = text.empty() ? 0 : pick(text.size() - 1);
      // pick(6) gives 0 to 6, and 6 falls to default, which wraps the text in a list.
      switch (pick(6)) {
        case 0:
          if (!text.empty()) text[at] = kTokens[pick(kTokens.size() - 1)];
          break;
        case 1:
          text.insert(at, 1, kTokens[pick(kTokens.size() - 1)]);
          break;
        case 2:
          // Any byte value from 0 to 255, which includes bytes that are not valid UTF-8.
          text.insert(at, 1, static_cast<char>(pick(255)));
          break;
        case 3:
          // Removes up to 4 characters, or none.
          text.erase(at, pick(4));
          break;
        case 4:
          text.resize(at);
          break;
        case 5:
          // Duplicates a slice of up to 12 characters in place.
          text.insert(at, text.substr(at, pick(12)));
          break;
        default:
          text = "[" + text + "]";
          break;
      }
    }
    check_all(text);
    // Stops at the first failing input to keep the output short.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace brisenvolt::store
