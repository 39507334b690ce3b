#pragma once
// Reply writers shared by the command glue.

#include <concepts>
#include <expected>
#include <string>

#include "bridge/invoke.hpp"
#include "brisenvolt/json/writer.hpp"

namespace brisenvolt::host {

inline Reply reply_error(std::string text) { return Reply{false, std::move(text)}; }
inline Reply reply_null() { return Reply{true, "null"}; }
inline Reply reply_bool(bool b) { return Reply{true, b ? "true" : "false"}; }

// Runs a writer that may fail (a path that is not UTF-8); such a failure becomes the reply
// "JSON error: {}".
template <typename F>
  requires std::invocable<F, json::Writer&>
Reply reply_json(F&& write) {
  json::Writer out;
  using R = std::invoke_result_t<F, json::Writer&>;
  if constexpr (std::is_void_v<R>) {
    write(out);
  } else {
    if (auto r = write(out); !r) return reply_error("JSON error: " + r.error());
  }
  return Reply{true, out.take()};
}

}  // namespace brisenvolt::host
