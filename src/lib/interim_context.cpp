/*
 * Supplies a self-contained host context with fixed values and a small built-in page, with no
 * embedded front end or configuration to read. The page loads its script from the same asset hook,
 * and the script asks for the version through a command that the permission hook grants to "main".
 * The hooks capture nothing and read constants with static storage, so they stay valid however
 * long the framework keeps them.
 */
#include "lib/interim_context.h"

#include <algorithm>
#include <array>
#include <string>

#include "framework/schemes.h"

namespace tessellarium {

namespace {

// Commands that "main" may call, matched as whole strings with no wildcards. The search is linear,
// so the order has no effect on the result. Being listed here only permits a call; it does not
// provide a body for it.
constexpr std::string_view main_plugin_commands[] = {
    "plugin:app|bundle_type",
    "plugin:app|framework_version",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|set_webview_zoom",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|maximize",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_fullscreen",
    "plugin:window|set_position",
    "plugin:window|set_size",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|unmaximize",
    "autostart_enabled",
    "can_self_update",
    "finish_login_start",
    "is_scoop_install",
    "markdown_assoc_claim",
    "markdown_assoc_open_os_settings",
    "markdown_assoc_status",
    "plugin:deep-link|get_current",
    "plugin:process|exit",
    "plugin:process|restart",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "prepare_update_restart",
    "read_opened_file",
    "set_autostart",
    "set_capture_block",
    "set_privacy_screen",
    "set_title_bar_colors",
    "set_tray_mode",
    "set_vedud_shortcut",
    "take_pending_opens",
    "text_assoc_claim",
    "text_assoc_status",
    "updater_target_info",
    "vedud_dismiss",
#ifdef TESSELLARIUM_TEST_BUILD
    "test_echo",
    "test_echo_async",
    "test_framed",
#endif
};

// The much shorter list for "vedud". It shares the event commands and vedud_dismiss with "main",
// but dragging the window is granted here alone.
constexpr std::string_view vedud_commands[] = {
    "vedud_dismiss",       "plugin:event|emit",     "plugin:event|emit_to",
    "plugin:event|listen", "plugin:event|unlisten", "plugin:window|start_dragging"};

constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' "
    "data: blob: "
    "ipc://localhost http://ipc.localhost; img-src 'self' data: blob: asset: "
    "http://asset.localhost; font-src 'self' "
    "data:; media-src 'self' blob:; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

// The style sits inline, which the policy permits, but the script has to be a separate file
// because script-src 'self' blocks inline code. The status text stays at "Starting…" until that
// script replaces it.
constexpr std::string_view index_html = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tessellarium</title>
<style>
body { font: 15px/1.5 system-ui, sans-serif; margin: 3rem; color: #222; }
h1 { font-weight: 600; }
</style>
<script src="/interim.js" defer></script>
</head>
<body>
<h1>Tessellarium</h1>
<p id="status">Starting…</p>
</body>
</html>
)";

// Reports one of three outcomes in the status line: no native bridge in the page, a version
// received, or the call refused. The bridge is tested first, so the page still says something
// useful when opened in an ordinary browser. The call depends on "plugin:app|version" staying in
// the list for "main".
constexpr std::string_view interim_js =
    R"(document.addEventListener('DOMContentLoaded', function () {
  var status = document.getElementById('status');
  var internals = window.__TESSELLARIUM_INTERNALS__;
  if (!internals) { status.textContent = 'Not running in the native shell.'; return; }
  internals.invoke('plugin:app|version').then(function (version) {
    status.textContent = 'Native shell ready, version ' + version + '.';
  }, function (error) {
    status.textContent = 'The native shell did not answer: ' + error;
  });
});
)";

// Copies the text into an owned body, so the response does not depend on the view it was given.
// The status and the other headers keep their defaults, and a caller that needs a policy adds it
// afterwards.
AssetResponse text_asset(std::string_view content_type, std::string_view text) {
    AssetResponse response;
    response.content_type = std::string(content_type);
    response.body.assign(text.begin(), text.end());
    return response;
}

// Accepts the bare origin or the origin followed by a slash. The slash is what keeps out longer
// hosts and added ports: with origin O, "O/index.html" passes, while "O.example/" and "O:1/" do
// not.
bool on_app_origin(std::string_view url) {
    std::string prefix = std::string(app_origin) + "/";
    // substr clamps the length, so an address shorter than the prefix compares unequal instead of
    // reading past its end.
    return url == app_origin || url.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Sets the package details, three more hooks and the window hardening. The updater settings,
// plugin settings, asset scope and command scope are left as HostContext initialises them.
HostContext interim_host_context() {
    HostContext context;
    context.hooks.package = {"Tessellarium", "0.974.1", "app.tessellarium"};
    context.hooks.window_config = [](std::string_view label) -> std::optional<WindowConfig> {
        // Just "main" is described here; any other label, including "vedud", gets nullopt even
        // though "vedud" has commands of its own.
        if (label != "main")
            return std::nullopt;
        // Fields not set below, such as the maximum size and the position, keep the framework's
        // defaults.
        WindowConfig config;
        config.label = "main";
        config.url = "index.html";
        config.title = "Tessellarium";
        config.width = 1440;
        config.height = 900;
        config.min_width = 480;
        config.min_height = 480;
        return config;
    };
    // Picks the list by window label first, so a command allowed in one window says nothing about
    // another. A window with neither label is refused everything.
    context.hooks.command_allowed = [](std::string_view window, std::string_view command) {
        if (window == "main")
            return std::find(std::begin(main_plugin_commands), std::end(main_plugin_commands),
                             command) != std::end(main_plugin_commands);
        if (window == "vedud")
            return std::find(std::begin(vedud_commands), std::end(vedud_commands), command) !=
                   std::end(vedud_commands);
        return false;
    };
    context.hooks.asset = [](std::string_view path) -> std::optional<AssetResponse> {
        // Compared exactly, so a query or a different case would fall through and get the HTML
        // page instead.
        if (path == "/interim.js")
            return text_asset("text/javascript", interim_js);
        // Every other path is a route of the single-page application.
        auto page = text_asset("text/html", index_html);
        // The policy goes on the page alone; the script response above carries none.
        page.headers.set("Content-Security-Policy", std::string(content_security_policy));
        return page;
    };
    // Installs just the navigation check. The settings come in by value and go back changed, so
    // the caller has to use the returned copy.
    context.harden_window = [](WindowConfig config) {
        config.navigation_allowed = [](const std::string& url) {
            // The two about: addresses are compared whole. They serve empty documents and frames
            // with inline content, which don't carry the application's origin in their address.
            return on_app_origin(url) || url == "about:blank" || url == "about:srcdoc";
        };
        return config;
    };
    return context;
}

}  // namespace tessellarium
