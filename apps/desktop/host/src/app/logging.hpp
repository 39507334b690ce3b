#pragma once
// Start-up logging: the level filter read from SPDLOG_LEVEL, the colour choice from NO_COLOR, the
// line format, and the process-wide logger. No GTK here; the GLib bridge in shell/ feeds emit().

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisenvolt::host::logging {

// Ordered from most to least verbose; a directive at `off` disables its targets.
enum class Level { trace, debug, info, warn, error, critical, off };

struct Directive {
  std::string target;  // empty: every target
  Level level = Level::info;
  friend bool operator==(const Directive&, const Directive&) = default;
};

// A comma-separated list of `level` or `target=level` directives. A target directive covers the
// target itself and every "target::..." below it; the longest matching directive decides, and a
// target that no directive covers is disabled.
class Filter {
 public:
  // Strict: nullopt for any directive that does not parse, or for a text with no directive.
  static std::optional<Filter> parse(std::string_view text);
  // The variable's value (null when unset): the parsed filter, or "info" when it is unset, not
  // valid UTF-8 or does not parse.
  static Filter from_env(const char* value);

  bool enabled(std::string_view target, Level level) const;
  // The most verbose level any directive enables (off when none does).
  Level most_verbose() const;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

// Colour stays on unless NO_COLOR (null when unset) is non-empty valid UTF-8.
bool colour_wanted(const char* no_color);

// One structured field. A quoted field is written as an escaped string ("0.0.1"), a display field
// as its text alone (a path).
struct Field {
  std::string_view name;
  std::string value;
  bool quoted = true;
};

// "target: message name=value ...": the part of a line after the time stamp and the level.
std::string format_body(std::string_view target, std::string_view message,
                        std::span<const Field> fields);

// Installs the process-wide logger writing to standard output. Fails when one is already
// installed.
std::expected<void, std::string> install(Filter filter, bool colour);

// Both false/no-op until install() ran.
bool enabled(std::string_view target, Level level);
void emit(Level level, std::string_view target, std::string_view message,
          std::span<const Field> fields = {});

}  // namespace brisenvolt::host::logging
