#pragma once
// Reads one command's arguments from its payload, by key. Every failure is already the whole
// reply text: "invalid args `{key}` for command `{command}`: {inner}".

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"

namespace brisenvolt::host {

class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  std::string_view command() const { return command_; }

  std::expected<std::string, std::string> required_text(std::string_view key) const;
  // A string, or nullopt for null or an absent key.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const;
  // As required_text and text_list, for paths: one longer than the system takes is refused before
  // it is copied (kMaxPathBytes).
  std::expected<std::string, std::string> path(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> path_list(std::string_view key) const;
  // Any JSON value, unread.
  std::expected<json::Value, std::string> raw_value(std::string_view key) const;

  // Wraps an inner text in the invalid-args form for key.
  std::string invalid(std::string_view key, std::string_view inner) const;

 private:
  // The value under key, nullptr when absent; the error when the payload is bytes.
  std::expected<const json::Value*, std::string> lookup(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::expected<std::string, std::string> text(std::string_view key, std::size_t max) const;
  std::expected<std::vector<std::string>, std::string> list(std::string_view key,
                                                            std::size_t max) const;

  std::string_view command_;
  const Payload& payload_;
};

}  // namespace brisenvolt::host
