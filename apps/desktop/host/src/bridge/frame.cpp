/*
 * Frames replies for the bridge script, hashing the value text with GLib's SHA-256 only when the
 * request carries a tag.
 */
#include "bridge/frame.hpp"

#include <glib.h>

#include <memory>

#include "brisenvolt/core/utf8.hpp"
#include "brisenvolt/json/writer.hpp"

namespace brisenvolt::host {

std::string reply_tag(std::string_view text) {
  // g_compute_checksum_for_data returns a newly allocated hex string, released by g_free through
  // the unique_ptr.
  std::unique_ptr<gchar, decltype(&g_free)> hex(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()),
                                  text.size()),
      &g_free);
  return std::string(hex.get());
}

std::string frame_reply(const Reply& reply, const std::optional<std::string>& unless) {
  std::string out;
  // An error is always quoted and made valid UTF-8, and `unless` is not consulted for it.
  if (!reply.ok) {
    out.append(R"({"ok":false,"error":)");
    json::append_quoted(out, core::lossy_utf8(reply.text));
    out.append("}");
    return out;
  }
  if (!unless) {
    out.reserve(reply.text.size() + 20);
    // The value text is appended as it is, already compact JSON; 20 is exactly the frame's own
    // bytes around it.
    out.append(R"({"ok":true,"value":)").append(reply.text).append("}");
    return out;
  }
  const std::string tag = reply_tag(reply.text);
  // A match sends only the tag: a poll whose value hashes to the page's tag gets
  // {"ok":true,"value":{"tag":T}} with no value.
  if (tag == *unless) {
    out.append(R"({"ok":true,"value":{"tag":")").append(tag).append(R"("}})");
    return out;
  }
  out.reserve(reply.text.size() + tag.size() + 40);
  out.append(R"({"ok":true,"value":{"tag":")")
      .append(tag)
      .append(R"(","value":)")
      .append(reply.text)
      .append("}}");
  return out;
}

}  // namespace brisenvolt::host
