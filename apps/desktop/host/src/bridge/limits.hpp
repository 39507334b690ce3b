#pragma once
// How large a request from the page may be. Requests beyond these sizes are refused with a clear
// text before they are parsed or copied further: no command needs them, and each copy of a huge
// argument (parsed, read, echoed in an error, framed) would stay in the program's memory.

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace brisenvolt::host {

// The largest honest request is a discard of every changed file of a big work tree: 100,000
// paths of 100 bytes take about 11 MB as JSON, and a commit message, however long, is far less.
inline constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

// The longest path the system takes in any call (PATH_MAX, less its NUL): a longer one names
// nothing, so refusing it early changes no outcome but the text.
inline constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;

// "the request is {size} bytes, more than the 16777216 a command may take; nothing was run".
// The bridge script fills in the size itself, as text.
std::string request_too_large(std::size_t size);
std::string request_too_large(std::string_view size);

// The inner text of an argument error: "a path of {size} bytes is longer than the system allows
// (4095 bytes)".
std::string path_too_long(std::size_t size);

}  // namespace brisenvolt::host
