#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "context/app_config.h"
#include "hardening/browser_args.h"

namespace tessellarium::hardening {

// What one web-view window is given before it is built, fixed for the window's lifetime: the
// navigation guard, the script policy and the browser settings. Every window gets the same,
// computed from the configuration.
struct WebViewHardening {
    std::string application_scheme;
    std::string default_policy;
    std::string browser_args;
    WebKitSettingsPlan webkit_settings;

    // The navigation handler.
    bool allow_navigation(std::string_view url, std::ostream& errors) const;
    // The response hook: the Content-Security-Policy value to set, or nothing.
    std::optional<std::string> script_policy(std::string_view request_url,
                                             std::optional<std::string_view> content_type,
                                             bool has_content_security_policy) const;
};

WebViewHardening harden_webview(const context::AppConfig& config);

}  // namespace tessellarium::hardening
