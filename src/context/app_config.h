#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessellarium::context {

// The addresses and the update key that differ between builds; everything else in AppConfig is
// fixed in code.
struct BuildSettings {
    std::string marketing_origin;
    std::string sync_origin;
    std::string files_origin;
    std::string release_origin;
    std::string tiles_origin;
    std::string plugin_catalogue_origin;
    std::string web_app_host;
    // One line of base64 holding the two-line text of a minisign public-key file.
    std::string updater_public_key;
};

// The values this executable was configured with.
BuildSettings configured_build_settings();

struct Size {
    double width = 0;
    double height = 0;
};

struct WindowConfig {
    std::string label;
    bool create_at_start = true;
    std::string url;  // a page of the embedded front end
    std::string title;
    Size inner_size;
    std::optional<Size> min_inner_size;
    std::optional<Size> max_inner_size;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool native_drag_drop = false;  // off: drops reach the page as drag-and-drop events
    bool link_previews = true;
    bool autofill = true;
    bool javascript = true;
    bool incognito = false;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool use_https_scheme = false;
    // Unset values leave the choice to the web-view framework (developer tools, background
    // colour and throttling) or to the system (theme).
    std::optional<bool> devtools;
    std::optional<std::string> theme;
    std::optional<std::string> background_color;
    std::optional<std::string> user_agent;
    std::optional<std::string> window_class_name;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> data_directory;
    std::optional<std::string> additional_browser_args;
};

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

using ContentSecurityPolicy = std::vector<CspDirective>;

// "name source source; name source" with nothing after the last directive.
std::string format_content_security_policy(const ContentSecurityPolicy& policy);

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string product_name;
    std::string version;
    SemanticVersion semantic_version;
    std::string description;
    std::string package_name;
};

struct BundleConfig {
    std::vector<std::string> icons;
    std::string minimum_macos_version;
    std::string minimum_ios_version;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string package_name;
    std::vector<WindowConfig> windows;
    ContentSecurityPolicy content_security_policy;
    std::vector<std::string> asset_scope_allow;
    std::vector<std::string> asset_scope_deny;
    BundleConfig bundle;
    // Keyed by plugin name ("deep-link", "fs", "updater"); plugins not listed start with their
    // own defaults.
    nlohmann::json plugins = nlohmann::json::object();

    const WindowConfig* window(std::string_view label) const;
    std::string content_security_policy_text() const;
};

// The built-in configuration for the given build settings. The settings are not checked here;
// build_app_context checks them.
AppConfig make_app_config(const BuildSettings& settings);

// Checks that an address is an https origin: "https://" and a host name, an optional port, and
// nothing after. Returns an error text, or nothing when the origin is sound.
std::optional<std::string> check_https_origin(std::string_view origin);
std::optional<std::string> check_host_name(std::string_view host);
// The sync service's origin: an https origin as above. The test build alone also takes
// "http://127.0.0.1:PORT", where its end-to-end checks run the sync-service stand-in.
std::optional<std::string> check_sync_origin(std::string_view origin);

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// Decodes the updater key's form: base64 of "untrusted comment: ...\n" followed by the base64 of
// "Ed", the 8-byte key id and the 32-byte Ed25519 public key.
std::optional<MinisignPublicKey> decode_minisign_public_key(std::string_view encoded);

}  // namespace tessellarium::context
