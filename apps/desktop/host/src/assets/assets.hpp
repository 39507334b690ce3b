#pragma once
// The built page, compiled into the program as brotli streams. The table is generated at build
// time from apps/desktop/ui/dist and never changes while the program runs.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brisenvolt::assets {

// One file of the page. `path` starts with "/" ("/index.html", "/assets/index-<hash>.js");
// `size` is the length of the decoded bytes. All views point into static storage.
struct Asset {
  std::string_view path;
  std::string_view media_type;
  std::span<const unsigned char> brotli;
  std::size_t size;
};

// The content security policy every file of the page is served with: the page loads its own
// script, stylesheet and data and nothing from anywhere else, so that no text it shows (a theme's
// token, a name, a path) can make it contact a server. Inline styles stay allowed: the theme
// engine and the views set custom properties and sizes on elements. No image, font, frame or form
// is part of the page.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

// Every file of the page, in path order.
std::span<const Asset> asset_table();

// The asset at exactly this path, or null.
const Asset* find_asset(std::string_view path);

// The file's decoded bytes; nullopt when the stream is corrupt or does not decode to `size` bytes.
std::optional<std::string> decode(const Asset&);

}  // namespace brisenvolt::assets
