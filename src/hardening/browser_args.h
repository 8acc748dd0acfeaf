#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/app_config.h"

namespace tessellarium::hardening {

inline constexpr std::string_view kDefaultBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";
inline constexpr std::string_view kAppendedBrowserArg =
    " --disable-blink-features=FileSystemAccessLocal";

// The browser arguments of every window: the "main" entry's own, or the defaults, followed by
// the appended argument.
std::string webview_browser_args(const std::vector<context::WindowConfig>& windows);

// A boolean property of WebKitSettings.
struct WebKitSetting {
    std::string_view property;
    bool value = false;
    friend bool operator==(const WebKitSetting&, const WebKitSetting&) = default;
};

// One browser switch (a list-valued switch such as --disable-features=a,b counts once per item)
// and what it becomes in WebKitGTK.
struct BrowserArgumentMapping {
    std::string_view argument;
    std::optional<WebKitSetting> setting;  // none: WebKitGTK has nothing to set for it
    std::string_view why;
};

const std::vector<BrowserArgumentMapping>& browser_argument_table();

struct WebKitSettingsPlan {
    std::vector<WebKitSetting> settings;
    // Switches known to need nothing in WebKitGTK, and switches this table does not know.
    std::vector<std::string> without_equivalent;
    std::vector<std::string> unknown;
};

WebKitSettingsPlan webkit_settings_for(std::string_view browser_args);

}  // namespace tessellarium::hardening
