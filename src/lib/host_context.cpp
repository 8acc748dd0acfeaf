/*
 * Turns the application context into the set of callbacks and values that start-up hands to the
 * framework. build_host_context gathers the front end and the build settings, builds the context
 * from them and passes it to make_host_context, which wraps it in closures. The closures share
 * ownership of that one read-only context, so it lives as long as any of them does. Problems found
 * on the way are returned as text, and no partly filled result is handed out.
 */
#include "lib/host_context.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "context/embedded_assets.h"
#include "hardening/webview_hardening.h"

namespace tessellarium {

namespace {

#ifdef TESSELLARIUM_TEST_BUILD
// Test build only: the end-to-end checks that exchange notes with the sync-service stand-in name
// its loopback origin in TESSELLARIUM_TEST_SYNC_ORIGIN (which the page may then reach) and, in
// TESSELLARIUM_TEST_FRONT_END, a front end packed by tools/asset-pack that was built against it,
// served instead of the embedded one. The shipped program reads neither.
std::optional<std::string> use_test_sync_service(std::optional<context::AssetTable>& assets,
                                                 context::BuildSettings& settings) {
    // Unset leaves the configured origin in place. The two variables are independent, so either
    // can be used without the other.
    if (const char* origin = std::getenv("TESSELLARIUM_TEST_SYNC_ORIGIN"))
        settings.sync_origin = origin;  // checked with the other settings
    const char* front_end = std::getenv("TESSELLARIUM_TEST_FRONT_END");
    // With no replacement named, the embedded table stays as it was, and nullopt reports that
    // there is no problem.
    if (!front_end)
        return std::nullopt;
    // The table's views point into these bytes for the rest of the program's life.
    static std::vector<std::uint8_t> packed;
    std::ifstream file(front_end, std::ios::binary);
    if (!file)
        return std::string("cannot read ") + front_end;
    // Has to be filled before the parse and left unchanged afterwards, since a reallocation would
    // leave the table's views dangling.
    packed.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    std::string error;
    // A failed parse leaves assets empty. The caller stops on the returned text and so never
    // dereferences it.
    assets = context::AssetTable::parse(packed, &error);
    if (!assets)
        return std::string(front_end) + " is not a packed front end: " + error;
    return std::nullopt;
}

// The test build's own commands (lib/test_commands.h), for "main" only.
constexpr std::string_view test_commands[] = {"test_command_calls", "test_echo", "test_echo_async",
                                              "test_framed", "test_own_storage_reach"};
#endif

// In the test build, the test commands are admitted for "main" ahead of the configured
// permissions, which need not list them. Everything else, including a test command from another
// window, is decided by the permissions.
bool command_allowed(const context::AppContext& app_context, std::string_view window,
                     std::string_view command) {
#ifdef TESSELLARIUM_TEST_BUILD
    if (window == "main" && std::find(std::begin(test_commands), std::end(test_commands),
                                      command) != std::end(test_commands))
        return true;
#endif
    return app_context.permissions.command_allowed(window, command);
}

// Copies a configured window entry into the framework's form. The casts to int drop any fraction,
// so 480.9 would become 480. Optional values missing from the entry leave the framework's default
// standing.
WindowConfig window_settings(const context::WindowConfig& entry) {
    WindowConfig config;
    config.label = entry.label;
    config.url = entry.url;
    config.title = entry.title;
    config.width = static_cast<int>(entry.inner_size.width);
    config.height = static_cast<int>(entry.inner_size.height);
    if (entry.min_inner_size) {
        config.min_width = static_cast<int>(entry.min_inner_size->width);
        config.min_height = static_cast<int>(entry.min_inner_size->height);
    }
    if (entry.max_inner_size) {
        config.max_width = static_cast<int>(entry.max_inner_size->width);
        config.max_height = static_cast<int>(entry.max_inner_size->height);
    }
    // Each coordinate is taken over on its own, so an entry may fix one axis and leave the other
    // open.
    if (entry.x)
        config.x = static_cast<int>(*entry.x);
    if (entry.y)
        config.y = static_cast<int>(*entry.y);
    config.center = entry.center;
    config.resizable = entry.resizable;
    config.maximizable = entry.maximizable;
    config.minimizable = entry.minimizable;
    config.closable = entry.closable;
    config.decorations = entry.decorations;
    config.visible = entry.visible;
    config.focus = entry.focus;
    config.fullscreen = entry.fullscreen;
    config.maximized = entry.maximized;
    config.always_on_top = entry.always_on_top;
    config.skip_taskbar = entry.skip_taskbar;
    config.transparent = entry.transparent;
    config.devtools = entry.devtools;
    return config;
}

}  // namespace

Result<HostContext> make_host_context(std::shared_ptr<const context::AppContext> app_context) {
    HostContext host;
    // This reference points into the context, which the parameter keeps alive for the length of
    // the function.
    const auto& plugins = app_context->config.plugins;
    // A missing entry is passed on as JSON null, which leaves it to read_updater_settings to
    // decide whether that is acceptable.
    auto updater = read_updater_settings(plugins.contains("updater") ? plugins.at("updater")
                                                                     : nlohmann::json());
    if (!updater)
        return fail("the updater's configuration: " + updater.error());
    host.updater = std::move(*updater);
    host.plugin_settings = plugins;
    host.asset_scope_deny = app_context->config.asset_scope_deny;
    // The lambdas below capture the shared pointer by value, which keeps the context alive after
    // this function returns.
    host.command_scope = [app_context](std::string_view window,
                                       std::string_view command) -> std::optional<nlohmann::json> {
        auto admission = app_context->permissions.admit(window, command);
        // nullopt stands for two cases: the window may not call the command, or it may but no
        // scope is attached. A caller that needs to tell them apart has to ask command_allowed.
        if (!admission.admitted || !admission.scope)
            return std::nullopt;
        return admission.scope->to_json();
    };
    host.hooks.package = {app_context->config.product_name, app_context->config.version,
                          app_context->config.identifier};
    host.hooks.window_config =
        [app_context](std::string_view label) -> std::optional<WindowConfig> {
        // The entry is converted afresh on each request, so a caller can change its copy without
        // affecting later windows. An unknown label gives nullopt.
        if (const auto* entry = app_context->config.window(label))
            return window_settings(*entry);
        return std::nullopt;
    };
    host.hooks.command_allowed = [app_context](std::string_view window, std::string_view command) {
        return command_allowed(*app_context, window, command);
    };
    // This hook always returns a response. What became of the path is carried by the status that
    // serve_asset chose, not by an empty optional.
    host.hooks.asset = [app_context](std::string_view path) -> std::optional<AssetResponse> {
        auto served = app_context->serve_asset(path);
        AssetResponse response;
        response.status = served.status;
        response.content_type = std::move(served.content_type);
        // served is a local result, so its strings and body can be moved out instead of copied.
        for (auto& [name, value] : served.headers)
            response.headers.add(std::move(name), std::move(value));
        response.body = std::move(served.body);
        return response;
    };
    // Every window gets the same protections, computed once from the configuration.
    auto hardening = std::make_shared<const hardening::WebViewHardening>(
        hardening::harden_webview(app_context->config));
    // Takes a window's settings by value and returns them with the protections added, so it also
    // works for windows that have no configured entry. The inner callbacks hold the shared
    // hardening themselves and stay valid after harden_window is gone.
    host.harden_window = [hardening](WindowConfig config) {
        config.navigation_allowed = [hardening](const std::string& url) {
            return hardening->allow_navigation(url, std::cerr);
        };
        config.response_hook = [hardening](const std::string& request_url, Headers& headers,
                                           const std::string& content_type) {
            // Whether a policy is already there is read before anything is set and passed along,
            // so that script_policy can take it into account. The header changes just when a
            // policy comes back.
            bool has_policy = headers.get("Content-Security-Policy").has_value();
            if (auto policy = hardening->script_policy(request_url, content_type, has_policy))
                headers.set("Content-Security-Policy", std::move(*policy));
        };
        config.browser_arguments = hardening->browser_args;
        // These are appended, so settings already present in the incoming configuration are kept.
        for (const auto& setting : hardening->webkit_settings.settings)
            config.webview_settings.emplace_back(std::string(setting.property), setting.value);
        return config;
    };
    return host;
}

Result<HostContext> build_host_context() {
    std::string error;
    auto assets = context::embedded_asset_table(&error);
    if (!assets)
        return fail("the embedded front end is unreadable: " + error);
    // Fetched as a separate value so that the test build can alter it before the context is built.
    auto settings = context::configured_build_settings();
#ifdef TESSELLARIUM_TEST_BUILD
    // Must run after both inputs exist and before they are used, because it overwrites them in
    // place.
    if (auto problem = use_test_sync_service(assets, settings))
        return fail(*problem);
#endif
    // The asset table is moved into the context, so assets must not be used after this call.
    auto built = context::build_app_context(std::move(*assets), settings);
    if (!built.context)
        return fail(built.error);
    return make_host_context(std::shared_ptr<const context::AppContext>(std::move(built.context)));
}

}  // namespace tessellarium
