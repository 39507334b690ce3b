#pragma once
// The reader's error: a message and, for errors found in text, the line and column where reading
// stopped. Its display text is the message, followed by " at line {} column {}" when positioned.

#include <cstddef>
#include <optional>
#include <string>

namespace brisenvolt::json {

struct Position {
  std::size_t line = 1;    // counted from 1
  std::size_t column = 0;  // bytes of the line up to and including the last one examined
  friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
  std::string message;
  std::optional<Position> position;

  std::string display() const;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace brisenvolt::json
