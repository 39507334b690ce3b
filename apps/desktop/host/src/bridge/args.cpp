/*
 * Implements Args. Each reader first calls lookup, which fails for a bytes payload and otherwise
 * finds the key in the JSON value. The reader then checks the value's type and, for paths, its
 * length. Every failure is wrapped in the invalid-args text through invalid(). text and list hold
 * the shared checks, and the public readers differ only in the length limit they pass.
 */
#include "bridge/args.hpp"

#include <limits>

#include "bridge/limits.hpp"
#include "brisenvolt/json/describe.hpp"

namespace brisenvolt::host {

std::string Args::invalid(std::string_view key, std::string_view inner) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(inner);
}

std::string Args::missing(std::string_view key) const {
  // The inner text names the command and key again. Key `path` of command `sync` gives "invalid
  // args `path` for command `sync`: command sync missing required key path".
  return invalid(key,
                 "command " + std::string(command_) + " missing required key " + std::string(key));
}

std::expected<const json::Value*, std::string> Args::lookup(std::string_view key) const {
  if (std::holds_alternative<BytesPayload>(payload_)) {
    return std::unexpected(invalid(key, "command " + std::string(command_) +
                                            " expected a value for key " + std::string(key) +
                                            " but the IPC call used a bytes payload"));
  }
  // An absent key comes back as nullptr; each reader then decides whether that means missing or
  // allowed.
  return std::get<json::Value>(payload_).find(key);
}

std::expected<std::string, std::string> Args::text(std::string_view key, std::size_t max) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  // Only an absent key is missing. A key present with JSON null fails the string check below as a
  // type error, unlike in optional_text.
  if (*v == nullptr) {
    return std::unexpected(missing(key));
  }
  if (const auto* s = (*v)->as_string()) {
    // The length is checked before the string is copied into the result. required_text passes the
    // largest size_t as its limit, so this check never trips for it.
    if (s->size() > max) return std::unexpected(invalid(key, path_too_long(s->size())));
    return *s;
  }
  return std::unexpected(invalid(key, json::invalid_type(json::describe(**v), "a string")));
}

std::expected<std::string, std::string> Args::required_text(std::string_view key) const {
  return text(key, std::numeric_limits<std::size_t>::max());
}

std::expected<std::string, std::string> Args::path(std::string_view key) const {
  return text(key, kMaxPathBytes);
}

std::expected<std::optional<std::string>, std::string> Args::optional_text(
    std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  // An absent key and a null value both give an empty optional; any other non-string is an error.
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>{};
  if (const auto* s = (*v)->as_string()) return std::optional<std::string>(*s);
  return std::unexpected(invalid(key, json::invalid_type(json::describe(**v), "a string")));
}

std::expected<std::vector<std::string>, std::string> Args::list(std::string_view key,
                                                                std::size_t max) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr) {
    return std::unexpected(missing(key));
  }
  const auto* arr = (*v)->as_array();
  if (arr == nullptr) {
    return std::unexpected(invalid(key, json::invalid_type(json::describe(**v), "a sequence")));
  }
  std::vector<std::string> out;
  out.reserve(arr->size());
  // The first item that is not a string or is too long fails the whole list, and no partial list
  // is returned.
  for (const auto& item : *arr) {
    const auto* s = item.as_string();
    if (s == nullptr) {
      return std::unexpected(invalid(key, json::invalid_type(json::describe(item), "a string")));
    }
    if (s->size() > max) return std::unexpected(invalid(key, path_too_long(s->size())));
    out.push_back(*s);
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> Args::text_list(std::string_view key) const {
  return list(key, std::numeric_limits<std::size_t>::max());
}

std::expected<std::vector<std::string>, std::string> Args::path_list(std::string_view key) const {
  return list(key, kMaxPathBytes);
}

std::expected<json::Value, std::string> Args::raw_value(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr) {
    return std::unexpected(missing(key));
  }
  // Returns the value by copy, unread and unchecked.
  return **v;
}

}  // namespace brisenvolt::host
