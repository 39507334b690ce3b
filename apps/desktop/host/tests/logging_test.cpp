/*
 * Tests the logging setup end to end. Filter parses a comma-separated list of directives, each an
 * optional target and a level; from_env falls back to a lone info directive on any text it cannot
 * parse; enabled picks the directive with the longest matching target. colour_wanted reads a
 * no-colour setting, and format_body builds the text after the timestamp and level. install and
 * install_glib_log_bridge route the program's own records and GLib records to stdout. Each of
 * those two calls succeeds only once per process.
 */
#include "app/logging.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <regex>

#include "app/glib_log.hpp"

namespace brisenvolt::host::logging {
namespace {

// Items are trimmed of spaces, level names match in any case, empty items between commas are
// skipped, and a bare level gets the target "". Any bad item rejects the whole text. So does a
// text with no items, or a target holding a space or brackets.
TEST(LoggingFilter, ParsesDirectivesStrictly) {
  const struct {
    const char* text;
    std::optional<std::vector<Directive>> directives;
  } cases[] = {
      {"info", std::vector<Directive>{{"", Level::info}}},
      {"off", std::vector<Directive>{{"", Level::off}}},
      {"WARN", std::vector<Directive>{{"", Level::warn}}},
      {"debug,brisenvolt_desktop_lib=off",
       std::vector<Directive>{{"", Level::debug}, {"brisenvolt_desktop_lib", Level::off}}},
      {" GLib-GObject = error , trace ",
       std::vector<Directive>{{"GLib-GObject", Level::error}, {"", Level::trace}}},
      {"info,,", std::vector<Directive>{{"", Level::info}}},
      {"critical", std::vector<Directive>{{"", Level::critical}}},
      // Everything below is unparsable as a whole.
      {"", std::nullopt},
      {" , ", std::nullopt},
      {"loud", std::nullopt},
      {"info,garbage", std::nullopt},
      {"=info", std::nullopt},
      {"a b=info", std::nullopt},
      {"target=", std::nullopt},
      {"target=debug=info", std::nullopt},
      {"my[span]=info", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto f = Filter::parse(c.text);
    ASSERT_EQ(f.has_value(), c.directives.has_value());
    if (f) {
      EXPECT_EQ(f->directives(), *c.directives);
    }
  }
}

// Every name spdlog's own level parsing accepts, in any letter case.
TEST(LoggingFilter, TakesSpdlogLevelNames) {
  const struct {
    const char* name;
    Level level;
  } cases[] = {
      {"trace", Level::trace},  {"debug", Level::debug},       {"info", Level::info},
      {"warning", Level::warn}, {"warn", Level::warn},         {"error", Level::error},
      {"err", Level::error},    {"critical", Level::critical}, {"off", Level::off},
      {"WARNING", Level::warn}, {"Err", Level::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name is tried alone and as Gtk=name, so bare and targeted directives share one level
    // parser.
    const std::vector<Directive> alone = {{"", c.level}};
    EXPECT_EQ(Filter::from_env(c.name).directives(), alone);
    const std::vector<Directive> targeted = {{"Gtk", c.level}};
    EXPECT_EQ(Filter::from_env((std::string("Gtk=") + c.name).c_str()).directives(), targeted);
  }
  // Words that merely begin like a level, or other severity words, are not levels, so from_env
  // falls back to info rather than prefix-matching.
  for (const char* near_miss : {"warnings", "er", "e", "information", "fatal"}) {
    SCOPED_TRACE(near_miss);
    EXPECT_EQ(Filter::from_env(near_miss).directives(),
              (std::vector<Directive>{{"", Level::info}}));
  }
}

// A null pointer, an empty text, an unparsable text and a text that is not UTF-8 all fall back to
// info. Only a parsable text such as "off" is kept.
TEST(LoggingFilter, EnvironmentFallsBackToInfo) {
  const std::vector<Directive> info = {{"", Level::info}};
  EXPECT_EQ(Filter::from_env(nullptr).directives(), info);
  EXPECT_EQ(Filter::from_env("").directives(), info);
  EXPECT_EQ(Filter::from_env("not a level").directives(), info);
  EXPECT_EQ(Filter::from_env("debu\xff").directives(), info);
  EXPECT_EQ(Filter::from_env("off").directives(), (std::vector<Directive>{{"", Level::off}}));
}

// enabled compares the record's level with the level of the directive chosen for the target. off
// disables even critical, and a trace directive lets trace through.
TEST(LoggingFilter, DecidesPerTarget) {
  const struct {
    const char* filter;
    const char* target;
    Level level;
    bool enabled;
  } cases[] = {
      {"info", "brisenvolt_desktop_lib", Level::info, true},
      {"info", "brisenvolt_desktop_lib", Level::debug, false},
      {"info", "Gtk", Level::warn, true},
      {"off", "brisenvolt_desktop_lib", Level::critical, false},
      {"warn", "brisenvolt_desktop_lib", Level::info, false},
      {"trace", "x", Level::trace, true},
      // The longest matching target decides, whatever the order.
      {"brisenvolt_desktop_lib=off,info", "brisenvolt_desktop_lib", Level::info, false},
      {"brisenvolt_desktop_lib=off,info", "Gtk", Level::info, true},
      {"off,Gtk=debug", "Gtk", Level::debug, true},
      // A target covers its "::" children, not names that merely begin alike.
      {"a=debug", "a::b", Level::debug, true},
      {"a=debug", "ab", Level::debug, false},
      // A target no directive covers is disabled.
      {"Gtk=info", "brisenvolt_desktop_lib", Level::critical, false},
      // The later of two equal directives wins.
      {"info,warn", "x", Level::info, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.target);
    EXPECT_EQ(Filter::parse(c.filter)->enabled(c.target, c.level), c.enabled);
  }
  // most_verbose reports the most permissive level any directive allows: debug for
  // "warn,Gtk=debug", and off when every directive is off.
  EXPECT_EQ(Filter::parse("warn,Gtk=debug")->most_verbose(), Level::debug);
  EXPECT_EQ(Filter::parse("off")->most_verbose(), Level::off);
}

// Colour is on for an unset value, an empty one, or one that is not valid UTF-8. Any non-empty
// UTF-8 text turns it off, "0" included.
TEST(LoggingColour, OnlyANonEmptyUtf8NoColorTurnsItOff) {
  EXPECT_TRUE(colour_wanted(nullptr));
  EXPECT_TRUE(colour_wanted(""));
  EXPECT_TRUE(colour_wanted("\xc3("));
  EXPECT_FALSE(colour_wanted("1"));
  EXPECT_FALSE(colour_wanted("0"));
  EXPECT_FALSE(colour_wanted("ja\xc3\xa4"));
}

TEST(LoggingFormat, QuotesTextFieldsAndWritesDisplayFieldsBare) {
  const Field version[] = {{"version", "0.0.1", true}};
  EXPECT_EQ(format_body("brisenvolt_desktop_lib", "Brisenvolt desktop bootstrapping", version),
            R"(brisenvolt_desktop_lib: Brisenvolt desktop bootstrapping version="0.0.1")");
  const Field path[] = {{"path", "/home/u/.config/dev.brisenvolt.desktop", false}};
  EXPECT_EQ(format_body("brisenvolt_desktop_lib", "config dir ready", path),
            "brisenvolt_desktop_lib: config dir ready path=/home/u/.config/dev.brisenvolt.desktop");
  const Field odd[] = {{"text", "a\"b\\c\nd\x01", true}};
  EXPECT_EQ(format_body("t", "m", odd), R"(t: m text="a\"b\\c\nd\u{1}")");
  EXPECT_EQ(format_body("Gtk", "no fields", {}), "Gtk: no fields");
}

// install() is process-wide, so one test covers the installed logger and the GLib bridge.
TEST(LoggingInstall, WritesFilteredLinesAndGLibRecordsToStdoutOnce) {
  // Nothing is enabled before install. The second install returns false and keeps the first
  // filter, which is why the debug record below is not printed.
  EXPECT_FALSE(enabled("brisenvolt_desktop_lib", Level::info));
  ASSERT_TRUE(install(*Filter::parse("info,noisy=off"), false));
  EXPECT_FALSE(install(*Filter::parse("trace"), false));
  ASSERT_TRUE(logging::install_glib_log_bridge());
  EXPECT_FALSE(logging::install_glib_log_bridge());

  ::testing::internal::CaptureStdout();
  const Field fields[] = {{"version", "0.0.1", true}};
  emit(Level::info, "brisenvolt_desktop_lib", "Brisenvolt desktop bootstrapping", fields);
  emit(Level::debug, "brisenvolt_desktop_lib", "too verbose");
  emit(Level::error, "noisy", "silenced");
  // GLib's printf-style arguments are formatted first, and the domain becomes the target. Gtk
  // debug is below info, noisy=off silences even critical, and a null domain is logged as target
  // glib with MESSAGE shown as INFO.
  g_log("Gtk", G_LOG_LEVEL_WARNING, "a %s from GTK", "warning");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "a debug record");
  g_log("noisy", G_LOG_LEVEL_CRITICAL, "silenced too");
  g_log(nullptr, G_LOG_LEVEL_MESSAGE, "no domain");
  const auto out = ::testing::internal::GetCapturedStdout();

  // The stamp matches UTC time with six fractional digits. Two spaces follow it, then the level
  // right-aligned to five characters.
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)";
  const std::regex lines(
      stamp +
      R"(  INFO brisenvolt_desktop_lib: Brisenvolt desktop bootstrapping version="0\.0\.1"\n)" +
      stamp + R"(  WARN Gtk: a warning from GTK\n)" + stamp + R"(  INFO glib: no domain\n)");
  EXPECT_TRUE(std::regex_match(out, lines)) << out;
  // No escape byte appears because install was called with colour off.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace brisenvolt::host::logging
