/*
 * Writes a RepoRef as an object with the members id, path, display_name and kind, in that order.
 * The path is checked as UTF-8 before anything is written, so on failure the writer is left
 * untouched and the error text is returned.
 */
#include "brisenvolt/json/repo_ref.hpp"

#include "brisenvolt/core/utf8.hpp"

namespace brisenvolt::json {

std::expected<void, std::string> serialize_repo_ref(Writer& out, const core::RepoRef& ref) {
  if (!core::is_valid_utf8(ref.path)) return std::unexpected(std::string(core::kInvalidPathText));
  out.begin_object();
  out.key("id").string(ref.id);
  out.key("path").string(ref.path);
  out.key("display_name").string(ref.display_name);
  out.key("kind").string(core::repo_kind_text(ref.kind));
  out.end_object();
  return {};
}

}  // namespace brisenvolt::json
