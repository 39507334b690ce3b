/*
 * Tags a reply with the hex SHA-256 of its JSON text, and wraps an ok reply as the tag alone when
 * the page's tag matches, or as the tag with the value otherwise.
 */
#include "shell/conditional_reply.hpp"

#include <glib.h>

#include <memory>

namespace brisenvolt::host::shell {

std::string reply_tag(std::string_view text) {
  // The checksum call returns a newly allocated hex string, which g_free releases once it has been
  // copied into the result.
  std::unique_ptr<gchar, decltype(&g_free)> hex(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()),
                                  text.size()),
      &g_free);
  return std::string(hex.get());
}

Reply conditional_reply(Reply reply, const std::optional<std::string>& unless) {
  if (!unless || !reply.ok) return reply;
  const std::string tag = reply_tag(reply.text);
  std::string out;
  if (tag == *unless) {
    out.append(R"({"tag":")").append(tag).append(R"("})");
  } else {
    // The fixed text around tag and value is 19 bytes ({"tag":" plus ","value": plus }), so
    // reserving 20 more avoids regrowth.
    out.reserve(reply.text.size() + tag.size() + 20);
    out.append(R"({"tag":")").append(tag).append(R"(","value":)").append(reply.text).append("}");
  }
  return Reply{true, std::move(out)};
}

}  // namespace brisenvolt::host::shell
