/*
 * Exercises the JSON reader through parse and to_text: tables pair each input with the compact
 * text written back, or with the error's display text, which ends in a line and column. The number
 * table runs twice, the second time under a German locale built on the fly, so the reader must not
 * follow the process's decimal point. Further tests pin the nesting limit for parse and for
 * Cursor::skip_value. Random byte strings check that every input yields either a value or an error
 * with a position.
 */
#include "brisenvolt/json/parse.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "brisenvolt/json/writer.hpp"

namespace brisenvolt::json {
namespace {

// One case: compact is what to_text must write after parse reads text, and name labels a failure
// through SCOPED_TRACE.
struct RoundTrip {
  const char* name;
  std::string_view text;
  std::string_view compact;
};

TEST(Parse, ReadsValuesAndWritesThemCompactly) {
  // The outputs show that blanks are dropped and keys are sorted by byte value, so "B" comes
  // before "a". A repeated key keeps its last value. Escapes become raw UTF-8 bytes, except that
  // quote and newline are escaped again and \/ comes back as a plain slash. A surrogate pair is
  // joined into one four-byte character.
  const RoundTrip cases[] = {
      {"literals", " [ null , true,false ] ", "[null,true,false]"},
      {"keys sort by bytes", R"({"b":1,"B":2,"a":3})", R"({"B":2,"a":3,"b":1})"},
      {"last repeated key wins", R"({"k":1,"k":2})", R"({"k":2})"},
      {"escapes decode", R"(["\u00e9\n\/\"","\ud83d\ude00"])",
       "[\"\xC3\xA9\\n/\\\"\",\"\xF0\x9F\x98\x80\"]"},
      {"empty containers", R"({"a":[],"b":{}})", R"({"a":[],"b":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = parse(c.text);
    // The streamed message is evaluated only when the assertion fails, so error() is read only
    // after a failed parse.
    ASSERT_TRUE(v.has_value()) << v.error().display();
    EXPECT_EQ(to_text(*v), c.compact);
  }
}

// Integers without a sign read as unsigned and with a minus as signed. Any fraction or exponent
// makes a float even when the value is whole; each check needs the accessor of that kind to be
// non-null.
TEST(Parse, KeepsNumberKindsApart) {
  EXPECT_NE(parse("14")->as_unsigned(), nullptr);
  EXPECT_NE(parse("-14")->as_signed(), nullptr);
  EXPECT_NE(parse("14.0")->as_float(), nullptr);
  EXPECT_NE(parse("14e0")->as_float(), nullptr);
}

// An input that must fail; message is the full display text, with its position.
struct Bad {
  const char* name;
  std::string_view text;
  std::string_view message;
};

TEST(Parse, SyntaxErrorsCarryMessageAndPosition) {
  const Bad cases[] = {
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"white space only", " \n ", "EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"trailing characters", "{} x", "trailing characters at line 1 column 4"},
      {"second value", "1 2", "trailing characters at line 1 column 3"},
      {"trailing comma in list", "[1,]", "trailing comma at line 1 column 4"},
      {"trailing comma in object", R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"missing comma in list", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"missing comma in object", R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"missing colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"key not a string", "{a:1}", "key must be a string at line 1 column 2"},
      {"misspelt literal", "nul", "EOF while parsing a value at line 1 column 3"},
      {"wrong literal", "trUe", "expected ident at line 1 column 3"},
      {"open list", "[1", "EOF while parsing a list at line 1 column 2"},
      {"open object", R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"open string", R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"bad escape", R"("\q")", "invalid escape at line 1 column 3"},
      {"control character", "\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"lone trailing surrogate", R"("\udc00")",
       "lone leading surrogate in hex escape at line 1 column 7"},
      {"surrogate without pair", R"("\ud800x")", "unexpected end of hex escape at line 1 column 7"},
      {"short hex", R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {"not UTF-8", "\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"value expected", "[}", "expected value at line 1 column 2"},
      {"line counting", "{\n\"a\":\n}", "expected value at line 3 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = parse(c.text);
    // ASSERT ends the loop on a case that parses, since error() would then not hold an error.
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().display(), c.message);
  }
}

// A number read alone: its compact form, or the reader's message.
struct NumberCase {
  const char* name;
  std::string_view text;
  std::string_view outcome;
};

// Integers stay exact up to the 64-bit limits and become floats one step beyond, and -0 is a
// float. Floats are written with a fraction or an exponent. Values too small round to a zero that
// keeps its sign. Out-of-range errors point at the number's last byte, such as column 5 of
// "1e400".
constexpr NumberCase kNumbers[] = {
    {"integer", "14", "14"},
    {"negative integer", "-14", "-14"},
    {"negative zero is a float", "-0", "-0.0"},
    {"unsigned max stays an integer", "18446744073709551615", "18446744073709551615"},
    {"signed min stays an integer", "-9223372036854775808", "-9223372036854775808"},
    {"beyond u64 becomes a float", "18446744073709551616", "1.8446744073709552e19"},
    {"beyond i64 becomes a float", "-9223372036854775809", "-9.223372036854776e18"},
    {"fraction", "14.50", "14.5"},
    {"fraction below one", "0.001", "0.001"},
    {"exponent", "1E2", "100.0"},
    {"fraction and exponent", "1.5e3", "1500.0"},
    {"signed exponent", "1.5e+3", "1500.0"},
    {"small exponent", "15e-1", "1.5"},
    {"largest double", "1.7976931348623157e308", "1.7976931348623157e308"},
    {"smallest subnormal", "4.9e-324", "5e-324"},
    {"long significand, small exponent", "100000000000000000000000000000000000000000e-330",
     "1e-289"},
    {"too small rounds to zero", "1e-400", "0.0"},
    {"too small keeps its sign", "-2e-324", "-0.0"},
    {"huge negative exponent", "1e-99999999999999999999", "0.0"},
    {"zero with a huge exponent", "0.000e99999", "0.0"},
    {"too large", "1e400", "number out of range at line 1 column 5"},
    {"too large with a fraction", "1.5e400", "number out of range at line 1 column 7"},
    {"too large, negative", "-1e400", "number out of range at line 1 column 6"},
    {"just past the largest double", "1.7976931348623159e308",
     "number out of range at line 1 column 22"},
    {"too large from a small fraction", "0.01e311", "number out of range at line 1 column 8"},
    {"leading zero", "01", "invalid number at line 1 column 2"},
    {"dot without digits", "1.", "EOF while parsing a value at line 1 column 2"},
    {"dot then letter", "1.x", "invalid number at line 1 column 3"},
    {"comma is no decimal point", "14,5", "trailing characters at line 1 column 3"},
    {"exponent without digits", "1e", "EOF while parsing a value at line 1 column 2"},
    {"exponent sign without digits", "1e-x", "invalid number at line 1 column 4"},
};

// EXPECT rather than ASSERT, so every row is checked and each failing row is reported under its
// name.
void expect_numbers() {
  for (const auto& c : kNumbers) {
    SCOPED_TRACE(c.name);
    auto v = parse(c.text);
    EXPECT_EQ(v ? to_text(*v) : v.error().display(), c.outcome);
  }
}

TEST(Parse, ReadsNumbers) { expect_numbers(); }

// Switches the whole process to a German locale, built from the system's locale sources into a
// temporary folder, and back again at the end of the scope.
class GermanLocale {
 public:
  // Leaves active_ false when localedef fails; otherwise active_ records whether setlocale
  // accepted the built locale.
  GermanLocale() {
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing a folder.
    dir_ = std::filesystem::temp_directory_path() / ("json-locale-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::string build =
        "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // A failed build leaves active_ false, which the test's ASSERT on active() then reports.
    if (std::system(build.c_str()) != 0) return;
    if (const char* old = std::getenv("LOCPATH")) old_locpath_ = old;
    // LOCPATH makes the C library look for locale data in dir_, where localedef has just written
    // de_DE.UTF-8.
    setenv("LOCPATH", dir_.c_str(), 1);
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next setlocale call.
    saved_ = std::setlocale(LC_ALL, nullptr);
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;
  // Restores the locale and LOCPATH and deletes the folder; a failed removal is ignored through
  // the error_code overload.
  ~GermanLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
    if (old_locpath_) {
      setenv("LOCPATH", old_locpath_->c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool active() const { return active_; }

 private:
  std::filesystem::path dir_;
  std::string saved_;
  std::optional<std::string> old_locpath_;
  bool active_ = false;
};

// Asks the shell whether localedef can be found, so the test can skip instead of fail where it is
// absent.
bool have_localedef() { return std::system("command -v localedef >/dev/null 2>&1") == 0; }

// The window sets the locale from the environment, and every request goes through this reader.
TEST(Parse, ReadsNumbersTheSameUnderADecimalCommaLocale) {
  if (!have_localedef()) GTEST_SKIP() << "localedef is not installed, so no locale can be built";
  GermanLocale german;
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale could not be built or set";
  // Confirms the locale really uses a comma, so rerunning the number table proves the reader and
  // to_text ignore the C locale's decimal point.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  expect_numbers();
}

// 127 opening brackets parse and 128 fail, with the error at column 128, on the bracket that
// crosses the limit.
TEST(Parse, NestingStopsAt127Levels) {
  std::string ok(127, '[');
  ok += std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  std::string deep(128, '[');
  deep += std::string(128, ']');
  auto v = parse(deep);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().display(), "recursion limit exceeded at line 1 column 128");
}

TEST(Cursor, SkipValueObeysTheDepthLimit) {
  // One outer bracket plus 127 inner ones make 128 levels. After peek_nonws and enter() take the
  // outer list, skip_value on the first element must still count that level and fail. Its message
  // field holds the bare text without a position.
  std::string deep = "[" + std::string(127, '[') + std::string(128, ']');
  Cursor c(deep);
  c.peek_nonws();
  ASSERT_TRUE(c.enter().has_value());
  bool first = true;
  ASSERT_TRUE(*c.seq_has_next(first));
  auto r = c.skip_value();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

// Hostile input: whatever the bytes, the parser answers a value or an error, and never crashes.
TEST(Parse, RandomBytesNeverCrash) {
  // A xorshift generator with a fixed seed, so every run feeds the same 20000 inputs and a failure
  // repeats; each assertion prints the failing text.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // Mixes structural characters, letters of the literals, number characters, a control byte, a
  // two-byte UTF-8 sequence and a byte that is never valid in UTF-8.
  const std::string_view alphabet = "{}[],:\"\\ntrufalse0123456789.eE+-\x01\xC3\xA9\xFF u";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths run from 0 to 39, so empty input is included.
    const auto len = next() % 40;
    for (std::uint64_t k = 0; k < len; ++k) text += alphabet[next() % alphabet.size()];
    auto v = parse(text);
    if (v) {
      // What parses writes out and parses back to the same tree.
      auto again = parse(to_text(*v));
      ASSERT_TRUE(again.has_value()) << text;
      EXPECT_EQ(*again, *v) << text;
    } else {
      // Every failure must still carry a position.
      EXPECT_TRUE(v.error().position.has_value());
    }
  }
}

}  // namespace
}  // namespace brisenvolt::json
