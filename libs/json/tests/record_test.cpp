/*
 * Tests Record<Pair>, which fills a struct from the field list in its Describe specialisation.
 * read_text reads raw text, and its errors carry line and column; read_value reads a tree from
 * parse, and its errors carry none. An object may list keys in any order and hold unknown keys,
 * which are skipped but still checked for syntax and depth. An array must give the fields in
 * declaration order and count. Error texts name the expected struct, field or type.
 */
#include "brisenvolt/json/record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "brisenvolt/json/parse.hpp"

namespace brisenvolt::json::record {

// The U16 field refuses values outside 0 to 65535, any float and any string, as the cases below
// show.
struct Pair {
  std::string name;
  std::uint16_t size = 0;
  friend bool operator==(const Pair&, const Pair&) = default;
};

// name shows up in messages as "struct Pair". The tuple order of fields is the order the array
// form needs and the order missing fields are reported in.
template <>
struct Describe<Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr auto fields =
      std::tuple{field<Text>("name", &Pair::name), field<U16>("size", &Pair::size)};
};

namespace {

using Outcome = std::variant<Pair, std::string>;

// Turns a result into comparable text: "ok" on success, else the error's display text.
std::string shown(const std::expected<Pair, Error>& r) { return r ? "ok" : r.error().display(); }

// want holds either the Pair the text must give or the exact error text.
void expect_text(std::string_view text, const Outcome& want) {
  auto got = read_text<Record<Pair>>(text);
  if (const auto* p = std::get_if<Pair>(&want)) {
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, *p);
  } else {
    EXPECT_EQ(shown(got), std::get<std::string>(want));
  }
}

// Builds depth nested empty lists; nested(2) is "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A missing field is reported at the closing brace, column 12 of {"name":"a"}. A duplicate is
// reported on the blanks after its key, a wrong scalar on its last byte, and a wrong container on
// the colon before it. The record's own object is one nesting level, so a skipped value 126 deep
// passes. At 127 deep it fails at column 132, the last bracket after the 5 bytes of {"x":.
TEST(RecordText, ShapesPositionsAndSyntax) {
  const struct {
    const char* name;
    std::string text;
    Outcome want;
  } cases[] = {
      {"object", R"({"name":"a","size":7})", Pair{"a", 7}},
      {"keys in any order, blanks, unknown keys skipped",
       " {\"x\":[1,{\"y\":null}], \"size\" : 7 ,\"name\":\"a\"}\n\t", Pair{"a", 7}},
      {"array form", R"(["a",7])", Pair{"a", 7}},
      {"empty text", "", std::string("EOF while parsing a value at line 1 column 0")},
      {"blank text", " \n ", std::string("EOF while parsing a value at line 2 column 1")},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::string("expected value at line 1 column 1")},
      {"missing field at the closing brace", R"({"name":"a"})",
       std::string("missing field `size` at line 1 column 12")},
      {"missing fields in declaration order", "{\n}",
       std::string("missing field `name` at line 2 column 1")},
      {"duplicate field after its key and the blanks that follow", R"({"name":"a","name"  :"b"})",
       std::string("duplicate field `name` at line 1 column 20")},
      {"wrong scalar positioned after it", R"({"name":true})",
       std::string("invalid type: boolean `true`, expected a string at line 1 column 12")},
      {"wrong container positioned before it", R"({"name":[1]})",
       std::string("invalid type: sequence, expected a string at line 1 column 8")},
      {"string found", R"("x\"y")",
       std::string(R"(invalid type: string "x\"y", expected struct Pair at line 1 column 6)")},
      {"null found", "null",
       std::string("invalid type: null, expected struct Pair at line 1 column 4")},
      {"number found", "-5",
       std::string("invalid type: integer `-5`, expected struct Pair at line 1 column 2")},
      {"no value", "}", std::string("expected value at line 1 column 1")},
      {"u16 bounds", R"(["a",65535])", Pair{"a", 65535}},
      {"u16 too large", R"(["a",65536])",
       std::string("invalid value: integer `65536`, expected u16 at line 1 column 10")},
      {"u16 negative", R"(["a",-1])",
       std::string("invalid value: integer `-1`, expected u16 at line 1 column 7")},
      {"u16 written as float", R"(["a",14.0])",
       std::string("invalid type: floating point `14.0`, expected u16 at line 1 column 9")},
      {"minus zero is written as a float", R"(["a",-0])",
       std::string("invalid type: floating point `-0.0`, expected u16 at line 1 column 7")},
      {"u16 exponent", R"(["a",1e2])",
       std::string("invalid type: floating point `100.0`, expected u16 at line 1 column 8")},
      {"u16 string", R"(["a","7"])",
       std::string(R"(invalid type: string "7", expected u16 at line 1 column 8)")},
      {"array too short", R"(["a"])",
       std::string("invalid length 1, expected struct Pair with 2 elements at line 1 column 5")},
      {"empty array", "[]",
       std::string("invalid length 0, expected struct Pair with 2 elements at line 1 column 2")},
      {"array with a trailing comma", R"(["a",7,])",
       std::string("trailing comma at line 1 column 8")},
      {"array too long", R"(["a",7,8])", std::string("trailing characters at line 1 column 8")},
      {"comma inside the fields", R"(["a",])", std::string("trailing comma at line 1 column 6")},
      {"object trailing comma", R"({"name":"a",})",
       std::string("trailing comma at line 1 column 13")},
      {"text after the value", R"(["a",7] x)",
       std::string("trailing characters at line 1 column 9")},
      {"two values", "[\"a\",7]\n[]", std::string("trailing characters at line 2 column 1")},
      {"unterminated object", R"({"name":"a")",
       std::string("EOF while parsing an object at line 1 column 11")},
      {"unterminated list", R"(["a")", std::string("EOF while parsing a list at line 1 column 4")},
      {"unterminated string", R"({"name":"a)",
       std::string("EOF while parsing a string at line 1 column 10")},
      {"key without quotes", "{name:1}", std::string("key must be a string at line 1 column 2")},
      {"missing colon", R"({"name" "a"})", std::string("expected `:` at line 1 column 9")},
      {"misspelt literal in a skipped value", R"({"x":nul})",
       std::string("expected ident at line 1 column 9")},
      {"bad escape in a field", R"({"name":"\q"})",
       std::string("invalid escape at line 1 column 11")},
      {"raw control character", "{\"name\":\"a\tb\"}",
       std::string(
           "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11")},
      {"skipped value nested 126 deep is fine",
       "{\"x\":" + nested(126) + R"(,"name":"a","size":1})", Pair{"a", 1}},
      {"skipped value over the depth limit", "{\"x\":" + nested(127) + "}",
       std::string("recursion limit exceeded at line 1 column 132")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_text(c.text, c.want);
  }
}

// Only the prefix and suffix are checked, leaving the float's digits unpinned; column 25 is the
// last of the number's 20 digits after the 5 bytes of ["a",.
TEST(RecordText, IntegerBeyondSixtyFourBitsIsAFloat) {
  auto got = read_text<Record<Pair>>(R"(["a",18446744073709551616])");
  ASSERT_FALSE(got);
  const auto text = got.error().display();
  EXPECT_TRUE(text.starts_with("invalid type: floating point `")) << text;
  EXPECT_TRUE(text.ends_with("`, expected u16 at line 1 column 25")) << text;
}

// The tree keeps object members sorted by key bytes, so read_value meets fields in that order and
// reports the first fault it finds. With size and name both wrong, name's error is the one
// reported. An array that is too long reports its length here rather than trailing characters.
TEST(RecordValue, KeysInByteOrderAndNoPositions) {
  const struct {
    const char* name;
    std::string text;
    Outcome want;
  } cases[] = {
      {"object", R"({"size":7,"name":"a","x":[]})", Pair{"a", 7}},
      {"array form", R"(["a",7])", Pair{"a", 7}},
      // "name" sorts before "size": its fault is the one reported.
      {"first wrong key in byte order", R"({"size":"x","name":1})",
       std::string("invalid type: integer `1`, expected a string")},
      {"missing field", R"({"name":"a"})", std::string("missing field `size`")},
      {"too short", R"(["a"])",
       std::string("invalid length 1, expected struct Pair with 2 elements")},
      {"too long", R"(["a",7,8])",
       std::string("invalid length 3, expected fewer elements in array")},
      {"null", "null", std::string("invalid type: null, expected struct Pair")},
      {"float size", R"(["a",14.5])",
       std::string("invalid type: floating point `14.5`, expected u16")},
      {"negative size", R"(["a",-1])", std::string("invalid value: integer `-1`, expected u16")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = parse(c.text);
    ASSERT_TRUE(value);
    auto got = read_value<Record<Pair>>(*value);
    if (const auto* p = std::get_if<Pair>(&c.want)) {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(*got, *p);
    } else {
      EXPECT_EQ(shown(got), std::get<std::string>(c.want));
      if (!got) {
        // A tree has no source text, so no error read from it may carry a position.
        EXPECT_FALSE(got.error().position);
      }
    }
  }
}

}  // namespace
}  // namespace brisenvolt::json::record
