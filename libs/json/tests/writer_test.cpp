/*
 * Checks the writer's string quoting and its separators, and the float formatting and value
 * descriptions that reader messages use.
 */
#include "brisenvolt/json/writer.hpp"

#include <gtest/gtest.h>

#include "brisenvolt/json/describe.hpp"

namespace brisenvolt::json {
namespace {

TEST(Writer, EscapesOnlyWhatJsonRequires) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string_view("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"/ \x7f \xC3\xA9", "\"/ \x7f \xC3\xA9\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_quoted(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// The writer places every comma between members and elements itself, and a key is followed
// directly by its value.
TEST(Writer, SeparatesMembersAndElements) {
  Writer w;
  w.begin_object().key("a").number(std::uint64_t{1}).key("b").begin_array();
  w.string("x").null().boolean(false).begin_object().end_object();
  w.end_array().key("c").number(std::int64_t{-2}).end_object();
  EXPECT_EQ(w.text(), R"({"a":1,"b":["x",null,false,{}],"c":-2})");
}

// Whole values keep a ".0". The pairs at each edge show the switch to an exponent below 1e-5 and
// from 1e16 upward.
TEST(Describe, FormatsFloatsInTheShortestReadableForm) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {14.0, "14.0"},   {14.5, "14.5"},       {-0.0, "-0.0"},     {0.001, "0.001"},
      {1e-5, "0.00001"}, {1e-6, "1e-6"},   {1.5e-7, "1.5e-7"},   {1e16, "1e16"},     {1e15, "1000000000000000.0"},
      {1e20, "1e20"},   {18446744073709551616.0, "1.8446744073709552e19"},
      {123.456, "123.456"}, {-2.5e300, "-2.5e300"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.value;
}

// These are the texts embedded in reader errors, such as "invalid type: boolean `true`". Strings
// are shown quoted with escapes, arrays as sequence and objects as map.
TEST(Describe, UsesTheReaderWording) {
  EXPECT_EQ(describe(Value(Null{})), "null");
  EXPECT_EQ(describe(Value(true)), "boolean `true`");
  EXPECT_EQ(describe(Value(std::uint64_t{5})), "integer `5`");
  EXPECT_EQ(describe(Value(std::int64_t{-1})), "integer `-1`");
  EXPECT_EQ(describe(Value(14.0)), "floating point `14.0`");
  EXPECT_EQ(describe(Value(14.5)), "floating point `14.5`");
  EXPECT_EQ(describe(Value("a\"b")), "string \"a\\\"b\"");
  EXPECT_EQ(describe(Value(Array{})), "sequence");
  EXPECT_EQ(describe(Value(Object{})), "map");
}

}  // namespace
}  // namespace brisenvolt::json
