/*
 * Implements the level filter and the process-wide logger. Filter::parse turns a directive list
 * into directives, and Filter::enabled picks the longest covering directive for a target. install
 * builds one spdlog logger on standard output, sets its level to the filter's most verbose, and
 * publishes filter and logger together in g_state. enabled() and emit() read that state and do
 * nothing until install has stored it. emit builds the body with format_body; the pattern then
 * adds the UTC time stamp and the padded level word.
 */
#include "app/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "brisenvolt/core/utf8.hpp"

namespace brisenvolt::host::logging {

namespace {

// The names spdlog's own level parsing accepts: its level names and the short "warn" and "err".
constexpr std::array<std::pair<std::string_view, Level>, 9> kLevelNames = {{
    {"trace", Level::trace},
    {"debug", Level::debug},
    {"info", Level::info},
    {"warning", Level::warn},
    {"warn", Level::warn},
    {"error", Level::error},
    {"err", Level::error},
    {"critical", Level::critical},
    {"off", Level::off},
}};

// An all-blank input gives an empty view. Otherwise both ends are kept: " info " gives first 1,
// last 4, length 4.
std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// ASCII-only case folding; inputs of different lengths compare unequal inside ranges::equal.
bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Matches the table ignoring ASCII case, so "WARN" and "Err" parse; anything else, the empty
// string included, is nullopt.
std::optional<Level> parse_level(std::string_view s) {
  for (const auto& [name, level] : kLevelNames) {
    if (iequals(s, name)) return level;
  }
  return std::nullopt;
}

// Targets are module-like names ("brisenvolt_desktop_lib", "GLib-GObject", "a::b").
bool valid_target(std::string_view s) {
  // Only ASCII letters, digits and _ - : . pass, and the empty string never does.
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
  });
}

// A directive covers its exact target or one that continues with "::". So "a" covers "a" and
// "a::b" but not "ab", and an empty directive target covers every target.
bool covers(std::string_view directive_target, std::string_view target) {
  if (directive_target.empty()) return true;
  if (!target.starts_with(directive_target)) return false;
  const auto rest = target.substr(directive_target.size());
  return rest.empty() || rest.starts_with("::");
}

void append_escaped(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// off maps to spdlog's off, as does any value without a case.
spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace:
      return spdlog::level::trace;
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::warn:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
    case Level::critical:
      return spdlog::level::critical;
    case Level::off:
      break;
  }
  return spdlog::level::off;
}

// The level as a fixed-width upper-case word, so that messages line up.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view names[] = {"TRACE", "DEBUG",    " INFO", " WARN",
                                                 "ERROR", "CRITICAL", "OFF"};
    // The level index is clamped to the last name, so any level past critical prints OFF.
    const auto name = names[std::min<std::size_t>(msg.level, std::size(names) - 1)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

struct State {
  Filter filter;
  std::shared_ptr<spdlog::logger> logger;
};

// Written once by install() before anything else logs; read-only afterwards, from any thread.
std::atomic<State*> g_state{nullptr};
// Claimed by install() so that only its first call builds a logger; it is never reset.
std::atomic<bool> g_installing{false};

}  // namespace

// Splits on commas and skips blank items, so "info,,a=debug" gives two directives. A bare item
// sets the level for every target, and target=level sets one target. A single bad item rejects the
// whole text.
std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  while (true) {
    const auto comma = text.find(',');
    const auto item = trim(text.substr(0, comma));
    if (!item.empty()) {
      Directive d;
      const auto eq = item.find('=');
      if (eq == std::string_view::npos) {
        auto level = parse_level(item);
        if (!level) return std::nullopt;
        d.level = *level;
      } else {
        const auto target = trim(item.substr(0, eq));
        auto level = parse_level(trim(item.substr(eq + 1)));
        if (!valid_target(target) || !level) return std::nullopt;
        d.target = std::string(target);
        d.level = *level;
      }
      filter.directives_.push_back(std::move(d));
    }
    if (comma == std::string_view::npos) break;
    // Drops the item and its comma. A trailing comma leaves an empty last item, which is skipped.
    text.remove_prefix(comma + 1);
  }
  if (filter.directives_.empty()) return std::nullopt;
  return filter;
}

// A null, non-UTF-8 or unparsable value falls back to a single empty-target info directive.
Filter Filter::from_env(const char* value) {
  if (value != nullptr && core::is_valid_utf8(value)) {
    if (auto parsed = parse(value)) return *std::move(parsed);
  }
  Filter info;
  info.directives_.push_back({"", Level::info});
  return info;
}

// Picks the covering directive with the longest target. With info,a=debug,a::b=warn, target a::b
// at info is refused while a::c at debug is allowed. A query at off is never enabled, and nor is a
// target that no directive covers.
bool Filter::enabled(std::string_view target, Level level) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // Later directives win over earlier ones of the same length.
    if (covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  return best != nullptr && best->level != Level::off && level != Level::off &&
         level >= best->level;
}

// Starts at off, the enum's last value, and keeps the minimum. Because the enum runs from most to
// least verbose, the most verbose directive wins.
Level Filter::most_verbose() const {
  Level most = Level::off;
  for (const auto& d : directives_) most = std::min(most, d.level);
  return most;
}

// An empty or non-UTF-8 NO_COLOR counts the same as an unset one.
bool colour_wanted(const char* no_color) {
  return no_color == nullptr || *no_color == '\0' || !core::is_valid_utf8(no_color);
}

std::string format_body(std::string_view target, std::string_view message,
                        std::span<const Field> fields) {
  std::string out;
  // Assumes about 24 bytes per field; this only limits regrowth and never caps the output.
  out.reserve(target.size() + message.size() + 2 + fields.size() * 24);
  out.append(target).append(": ").append(message);
  for (const auto& f : fields) {
    out.append(" ").append(f.name).append("=");
    if (f.quoted) {
      append_escaped(out, f.value);
    } else {
      out.append(f.value);
    }
  }
  return out;
}

std::expected<void, std::string> install(Filter filter, bool colour) {
  // The claim comes first, so a second call fails before it builds a second logger.
  if (g_installing.exchange(true)) {
    return std::unexpected(std::string("a global default logger has already been set"));
  }
  auto sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(
      colour ? spdlog::color_mode::always : spdlog::color_mode::never);
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %v");
  sink->set_formatter(std::move(formatter));
  auto logger = std::make_shared<spdlog::logger>("brisenvolt", std::move(sink));
  // spdlog's level is the most verbose directive's, so it passes everything the filter could allow
  // and leaves the per-target decision to Filter::enabled.
  logger->set_level(to_spdlog(filter.most_verbose()));
  // Flushing at trace means every line is flushed as it is written.
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(logger);
  // Published last with release order, pairing with the acquire loads in enabled and emit. A
  // reader that sees the pointer therefore also sees the filter and the logger. The State is never
  // freed.
  g_state.store(new State{std::move(filter), std::move(logger)}, std::memory_order_release);
  return {};
}

bool enabled(std::string_view target, Level level) {
  const State* state = g_state.load(std::memory_order_acquire);
  return state != nullptr && state->filter.enabled(target, level);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::span<const Field> fields) {
  const State* state = g_state.load(std::memory_order_acquire);
  // The filter is checked again here, so a caller that skipped enabled() is still filtered.
  if (state == nullptr || !state->filter.enabled(target, level)) return;
  // The body is passed as an argument to "{}", so braces in a message are not read as format
  // fields.
  state->logger->log(to_spdlog(level), "{}", format_body(target, message, fields));
}

}  // namespace brisenvolt::host::logging
