/*
 * Holds the fixed table of framework operations the page may call, sorted at compile time so that
 * every lookup is a binary search. granted_operations exposes the sorted table, for example to
 * give to Router. is_granted checks one name against it, and not_allowed_by_acl builds the refusal
 * text.
 */
#include "bridge/permissions.hpp"

#include <algorithm>
#include <array>

namespace brisenvolt::host {

namespace {
// The framework's default set for its own facilities plus the defaults of the dialog and opener
// extensions. Only the dialogs and the opener are implemented; the rest is granted so that the
// table stays complete, and answers "not found" once past the check.
constexpr auto kGranted = [] {
  // The size is written out. If fewer names were listed than 93, the slots left over would hold
  // empty views, which the static_assert below refuses.
  std::array<std::string_view, 93> ops = {
      // application
      "app|bundle_type",
      "app|framework_version",
      "app|identifier",
      "app|register_listener",
      "app|remove_listener",
      "app|supports_multiple_windows",
      "app|version",
      // events
      "event|emit",
      "event|emit_to",
      "event|listen",
      "event|unlisten",
      // images
      "image|from_bytes",
      "image|from_path",
      "image|new",
      "image|rgba",
      "image|size",
      // menus
      "menu|append",
      "menu|create_default",
      "menu|get",
      "menu|insert",
      "menu|is_checked",
      "menu|is_enabled",
      "menu|items",
      "menu|new",
      "menu|popup",
      "menu|prepend",
      "menu|remove",
      "menu|remove_at",
      "menu|set_accelerator",
      "menu|set_as_app_menu",
      "menu|set_as_window_menu",
      "menu|set_checked",
      "menu|set_enabled",
      "menu|set_icon",
      "menu|set_text",
      "menu|text",
      // paths
      "path|basename",
      "path|dirname",
      "path|extname",
      "path|is_absolute",
      "path|join",
      "path|normalize",
      "path|resolve",
      "path|resolve_directory",
      // resources
      "resources|close",
      // tray
      "tray|get_by_id",
      "tray|new",
      "tray|remove_by_id",
      "tray|set_icon",
      "tray|set_icon_as_template",
      "tray|set_menu",
      "tray|set_show_menu_on_left_click",
      "tray|set_temp_dir_path",
      "tray|set_title",
      "tray|set_tooltip",
      "tray|set_visible",
      // web view
      "webview|get_all_webviews",
      "webview|internal_toggle_devtools",
      "webview|webview_position",
      "webview|webview_size",
      // window
      "window|available_monitors",
      "window|current_monitor",
      "window|cursor_position",
      "window|get_all_windows",
      "window|inner_position",
      "window|inner_size",
      "window|internal_toggle_maximize",
      "window|is_always_on_top",
      "window|is_closable",
      "window|is_decorated",
      "window|is_enabled",
      "window|is_focused",
      "window|is_fullscreen",
      "window|is_maximizable",
      "window|is_maximized",
      "window|is_minimizable",
      "window|is_minimized",
      "window|is_on_all_workspaces",
      "window|is_resizable",
      "window|is_skip_taskbar",
      "window|is_visible",
      "window|monitor_from_point",
      "window|outer_position",
      "window|outer_size",
      "window|primary_monitor",
      "window|scale_factor",
      "window|theme",
      "window|title",
      // native dialogs
      "dialog|message",
      "dialog|open",
      "dialog|save",
      // opener
      "opener|open_url",
      "opener|reveal_item_in_dir",
  };
  // std::ranges::sort is usable in a constant expression, so the table is already sorted when the
  // program starts. The binary searches in is_granted and Router::handle depend on this byte-wise
  // order, in which "app|version" comes before "dialog|message".
  std::ranges::sort(ops);
  return ops;
}();
}  // namespace

// The span views a static array that lives as long as the program, so a Router may keep it.
std::span<const std::string_view> granted_operations() { return kGranted; }

// The match is exact and case-sensitive: "Dialog|message" is not granted.
bool is_granted(std::string_view operation) {
  return std::ranges::binary_search(kGranted, operation);
}

// For example, "window|close" gives "Command window|close not allowed by ACL".
std::string not_allowed_by_acl(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

}  // namespace brisenvolt::host

namespace brisenvolt::host {
// The check runs at compile time over the sorted table.
static_assert(std::ranges::none_of(kGranted, &std::string_view::empty), "every slot is filled");
}  // namespace brisenvolt::host
