/*
 * Decides whether a window may call a command and which path scope goes with the permission.
 * built_in() fills the list from the name tables here: a command key maps to entries, each with a
 * window pattern and perhaps a scope number, and each scope number maps to a CommandScope. admit()
 * then looks the key up, takes the first entry that fits the caller and returns its scope, or else
 * a refusal text. The tables have to agree on the spelling of keys, which plugin_command_key()
 * sets for plugin commands.
 */
#include "context/command_allow_list.h"

#include <algorithm>

namespace tessellarium::context {

// Command "open" of plugin "fs" gives "plugin:fs|open". Callers of admit() have to pass this same
// form, because the lookup compares whole keys.
std::string plugin_command_key(std::string_view plugin, std::string_view command) {
    std::string key = "plugin:";
    key += plugin;
    key += '|';
    key += command;
    return key;
}

// admit() uses this text both for an unknown command and for a window without permission, so the
// text does not tell the two apart.
std::string command_refusal_text(std::string_view command_key) {
    return "Command " + std::string(command_key) + " not allowed by ACL";
}

// Underscores become hyphens: "open_url" gives "allow-open-url", or "deny-open-url" when `allow`
// is false.
std::string command_permission(std::string_view command, bool allow) {
    std::string name = allow ? "allow-" : "deny-";
    for (char character : command) {
        name += character == '_' ? '-' : character;
    }
    return name;
}

nlohmann::json CommandScope::to_json() const {
    auto entries = [](const std::vector<std::string>& patterns) {
        // Starting from an array makes an empty pattern list come out as [] and not as null.
        auto list = nlohmann::json::array();
        for (const auto& pattern : patterns) {
            list.push_back({{"path", pattern}});
        }
        return list;
    };
    return {{"allow", entries(allow)}, {"deny", entries(deny)}};
}

// Consults `deny` alone, so false does not mean that `allow` covers the path. The patterns hold
// variables such as $HOME and are expanded against `directories` on each call.
bool CommandScope::denies(std::string_view path, const BaseDirectories& directories) const {
    return DenyRule::expand(deny, directories).matches(std::filesystem::path(path));
}

// Each name here becomes a command of the "main" window in built_in(). Order matters at one point:
// phone_build_command_names() takes everything from "fill_app_wrap_write" to the end, so a phone
// command belongs after that name and any other before it. The views refer to string literals, so
// copies of them stay valid.
const std::vector<std::string_view>& application_command_names() {
    static const std::vector<std::string_view> names = {
        // backup destination
        "backup_dest_abort",
        "backup_dest_begin",
        "backup_dest_chunk",
        "backup_dest_clear",
        "backup_dest_delete",
        "backup_dest_exists",
        "backup_dest_finish",
        "backup_dest_metered",
        "backup_dest_pick",
        "backup_dest_reveal",
        "backup_dest_status",
        // own storage
        "own_storage_adopt",
        "own_storage_ask_secret",
        "own_storage_begin",
        "own_storage_cancel",
        "own_storage_commit",
        "own_storage_remove",
        "own_storage_request",
        "own_storage_restore_begin",
        "own_storage_restore_end",
        "own_storage_restore_request",
        "own_storage_status",
        // key store
        "biometric_authenticate",
        "biometric_available",
        "biometric_key_create",
        "biometric_key_delete",
        "biometric_key_open",
        "biometric_tpm_missing",
        "device_key_create",
        "device_key_open",
        // bridge and command-line client
        "bridge_reply",
        "bridge_start",
        "bridge_stop",
        "bridge_take",
        "cli_status",
        "install_cli",
        // plugin files
        "plugin_file_delete",
        "plugin_file_read",
        "plugin_file_write",
        "plugin_files_clear",
        "plugin_files_list",
        "plugin_files_reveal",
        // files and shell
        "open_dialog",
        "save_dialog",
        "open_url",
        "reveal_item_in_dir",
        "read_opened_file",
        "take_pending_opens",
        "trash_markdown_file",
        "grant_file_picture",
        "forget_folder_scope",
        "print_html",
        // default-app status
        "markdown_assoc_claim",
        "markdown_assoc_open_os_settings",
        "markdown_assoc_status",
        "text_assoc_claim",
        "text_assoc_status",
        // window, tray and start
        "vedud_dismiss",
        "set_vedud_shortcut",
        "set_tray_mode",
        "set_title_bar_colors",
        "set_capture_block",
        "set_privacy_screen",
        "set_app_icon",
        "get_app_icon",
        "autostart_enabled",
        "set_autostart",
        "finish_login_start",
        // updates
        "can_self_update",
        "is_scoop_install",
        "updater_target_info",
        "prepare_update_restart",
        // fetch, clipboard and pictures
        "clip_fetch",
        "pasteboard_copy_secret",
        "pasteboard_pictures",
        "decode_avif",
        // phone builds
        "fill_app_wrap_write",
        "fill_bio_rebind",
        "fill_clear",
        "fill_copy_write",
        "fill_device_derive",
        "fill_open_os_settings",
        "fill_outbox_list",
        "fill_outbox_read",
        "fill_outbox_remove",
        "fill_secret_drop",
        "fill_secret_rewrap",
        "fill_setup",
        "fill_status",
        "fill_suspend",
        "health_sync_open_settings",
        "health_sync_read_days",
        "health_sync_request_permissions",
        "health_sync_status",
        "lock_keyboard_hide",
        "lock_keyboard_show",
        "share_catalog_set",
        "share_inbox_clear",
        "share_inbox_list",
        "share_inbox_read",
        "share_inbox_remove",
        "share_limit_set",
    };
    return names;
}

const std::vector<std::string_view>& phone_build_command_names() {
    static const std::vector<std::string_view> names = [] {
        const auto& all = application_command_names();
        // Finds the start of the phone section by name. If that name leaves the list, find()
        // returns the end and the result is silently empty.
        auto first = std::find(all.begin(), all.end(), std::string_view("fill_app_wrap_write"));
        return std::vector<std::string_view>(first, all.end());
    }();
    return names;
}

// Some sources carry a "core:" prefix here, while main_plugin_commands() uses bare names such as
// "event" and "window"; the two spellings are not interchangeable.
const std::vector<std::string_view>& permission_source_names() {
    static const std::vector<std::string_view> names = {
        "__app-acl__",  "core",      "core:app",       "core:event", "core:image",
        "core:menu",    "core:path", "core:resources", "core:tray",  "core:webview",
        "core:window",  "deep-link", "dialog",         "fs",         "global-shortcut",
        "notification", "opener",    "process",        "updater",    "window-state",
    };
    return names;
}

// Holds one entry for each "core:" name in permission_source_names(), with ":default" added and in
// another order; plain "core" has none.
const std::vector<std::string_view>& core_default_permissions() {
    static const std::vector<std::string_view> names = {
        "core:path:default",      "core:event:default", "core:window:default",
        "core:webview:default",   "core:app:default",   "core:image:default",
        "core:resources:default", "core:menu:default",  "core:tray:default",
    };
    return names;
}

const std::vector<std::string>& command_scope_deny_patterns() {
    static const std::vector<std::string> patterns = {
        "$HOME/.ssh/**",
        "$HOME/.gnupg/**",
        "$HOME/.aws/**",
        "$HOME/.kube/**",
        "$HOME/.docker/**",
        "$HOME/.config/gh/**",
        "$HOME/.local/share/keyrings/**",
        "$HOME/Library/LaunchAgents",
        "$HOME/Library/LaunchAgents/**",
        "$HOME/Applications",
        "$HOME/Applications/**",
        "$HOME/bin",
        "$HOME/bin/**",
        "$HOME/AppData",
        "$HOME/AppData/**",
        "$HOME/Documents/WindowsPowerShell",
        "$HOME/Documents/WindowsPowerShell/**",
        "$HOME/Documents/PowerShell",
        "$HOME/Documents/PowerShell/**",
        "$HOME/Library/Application Support/app.tessellarium",
        "$HOME/Library/Application Support/app.tessellarium/**",
        "$HOME/Library/Caches/app.tessellarium",
        "$HOME/Library/Caches/app.tessellarium/**",
        "$HOME/Library/Logs/app.tessellarium",
        "$HOME/Library/Logs/app.tessellarium/**",
        "$HOME/Library/WebKit",
        "$HOME/Library/WebKit/**",
        "$HOME/.config/app.tessellarium",
        "$HOME/.config/app.tessellarium/**",
        "$HOME/.local/share/app.tessellarium",
        "$HOME/.local/share/app.tessellarium/**",
        "$HOME/.cache/app.tessellarium",
        "$HOME/.cache/app.tessellarium/**",
    };
    return patterns;
}

namespace {

// The command names are bare; built_in() joins them with the plugin name into keys. Both members
// are views, so their text must outlive the table, as literals do.
struct PluginCommands {
    std::string_view plugin;
    std::vector<std::string_view> commands;
};

// Plugin commands the "main" window may call. Dialog, global-shortcut, opener, window-state and
// persisted-scope commands are left out on purpose: the front end reaches those only through the
// program's own commands. The file system is open for writing, listing and querying, never for
// reading contents or copying; it removes single files and empty folders only, under the same scope
// and deny rules as a write, so a save can clear its own leftover sibling.
const std::vector<PluginCommands>& main_plugin_commands() {
    // admit() refuses a plugin command that no entry names, for example "plugin:fs|read_file".
    // Each fs command here also has a row in scoped_commands(); a new one without such a row would
    // be admitted with no scope.
    static const std::vector<PluginCommands> table = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "version", "framework_version"}},
        {"deep-link", {"get_current"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"exists", "lstat", "mkdir", "open", "read_dir", "remove", "rename", "stat", "write",
          "write_file", "write_text_file"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "open_settings",
          "permission_state", "register_action_types", "register_listener", "remove_active",
          "remove_listener", "request_permission", "show"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", {"restart"}},
        {"resources", {"close"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "set_webview_zoom", "webview_position",
          "webview_size"}},
        {"window",
         {"activity_name",
          "available_monitors",
          "close",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "maximize",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "scene_identifier",
          "set_fullscreen",
          "set_position",
          "set_size",
          "theme",
          "title",
          "unmaximize"}},
    };
    return table;
}

// Which scope a command carries.
const std::map<std::string, int, std::less<>>& scoped_commands() {
    // The number selects an entry of `scopes_`, which built_in() fills for 1 to 12. A number
    // outside that range finds nothing, and admit() would then admit the command with a null
    // scope. The fs commands "open", "write" and "write_file" share number 4 and therefore one
    // scope.
    static const std::map<std::string, int, std::less<>> table = {
        {"read_opened_file", 1},
        {"grant_file_picture", 2},
        {"trash_markdown_file", 3},
        {plugin_command_key("fs", "open"), 4},
        {plugin_command_key("fs", "write"), 4},
        {plugin_command_key("fs", "write_file"), 4},
        {plugin_command_key("fs", "stat"), 5},
        {plugin_command_key("fs", "read_dir"), 6},
        {plugin_command_key("fs", "lstat"), 7},
        {plugin_command_key("fs", "write_text_file"), 8},
        {plugin_command_key("fs", "exists"), 9},
        {plugin_command_key("fs", "mkdir"), 10},
        {plugin_command_key("fs", "rename"), 11},
        {plugin_command_key("fs", "remove"), 12},
    };
    return table;
}

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
    return glob_match(pattern, label);
}

}  // namespace

// A key can collect several entries: "vedud_dismiss" gets one for "main" from the application list
// and then one for "vedud", and the four event commands do the same.
CommandAllowList CommandAllowList::built_in() {
    CommandAllowList list;
    auto add = [&](const std::string& key, std::string_view window) {
        CommandEntry entry;
        entry.window_pattern = std::string(window);
        if (auto scoped = scoped_commands().find(key); scoped != scoped_commands().end()) {
            entry.scope = scoped->second;
        }
        list.commands_[key].push_back(std::move(entry));
    };
    for (auto command : application_command_names()) {
        add(std::string(command), "main");
    }
    for (const auto& plugin : main_plugin_commands()) {
        for (auto command : plugin.commands) {
            add(plugin_command_key(plugin.plugin, command), "main");
        }
    }
    // The "vedud" window gets six commands in all: this one, the four event commands and window
    // dragging, which "main" does not have.
    add("vedud_dismiss", "vedud");
    for (auto command : {"emit", "emit_to", "listen", "unlisten"}) {
        add(plugin_command_key("event", command), "vedud");
    }
    add(plugin_command_key("window", "start_dragging"), "vedud");
    // The bound has to cover the highest number in scoped_commands(), which is 12. All scopes
    // start out alike, with an empty `allow` and the shared deny patterns, but each is its own
    // object.
    for (int number = 1; number <= 12; ++number) {
        list.scopes_[number] = CommandScope{{}, command_scope_deny_patterns()};
    }
    return list;
}

// For "main" and "plugin:fs|remove" the single entry fits and carries scope 12. For "vedud" and
// "plugin:event|emit" the "main" entry fails, the next one fits, and the scope is null. "open_url"
// from "vedud" has no fitting entry and is refused. Callers must test the scope for null before
// using it; a non-null one points into this list and must not outlive it.
Admission CommandAllowList::admit(std::string_view window_label, std::string_view command_key,
                                  bool from_application_origin) const {
    Admission admission;
    auto found = commands_.find(command_key);
    if (found != commands_.end()) {
        for (const auto& entry : found->second) {
            // Skips this entry only: a later one for the same key may still admit a call from
            // another origin.
            if (entry.local_only && !from_application_origin) {
                continue;
            }
            if (window_pattern_matches(entry.window_pattern, window_label)) {
                admission.admitted = true;
                admission.scope = entry.scope ? scope(*entry.scope) : nullptr;
                return admission;
            }
        }
    }
    admission.refusal = command_refusal_text(command_key);
    return admission;
}

const CommandScope* CommandAllowList::scope(int number) const {
    auto found = scopes_.find(number);
    return found == scopes_.end() ? nullptr : &found->second;
}

// Goes by window patterns and does not look at `local_only`, so admit() can still refuse a listed
// key when the call comes from another origin.
std::vector<std::string> CommandAllowList::keys_for_window(std::string_view window_label) const {
    std::vector<std::string> keys;
    for (const auto& [key, entries] : commands_) {
        for (const auto& entry : entries) {
            if (window_pattern_matches(entry.window_pattern, window_label)) {
                keys.push_back(key);
                // One fitting entry is enough; going on would list the key again for each further
                // match.
                break;
            }
        }
    }
    return keys;
}

}  // namespace tessellarium::context
