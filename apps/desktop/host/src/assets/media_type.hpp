#pragma once
// The media type a page file is served with, chosen by its extension. Shared by the build-time
// generator and the tests, so both agree on one mapping.

#include <string_view>

namespace brisenvolt::assets {

// "text/html", "text/javascript", "text/css", ... ; "application/octet-stream" for anything else.
std::string_view media_type_for(std::string_view path);

}  // namespace brisenvolt::assets
