#pragma once
// The store's error: its display text, already the outermost message that a command answers with
// (SQLite's message, the operating system's text with " (os error N)", or the JSON reader's).

#include <string>

namespace brisenvolt::store {

struct StoreError {
  std::string text;
  friend bool operator==(const StoreError&, const StoreError&) = default;
};

}  // namespace brisenvolt::store
