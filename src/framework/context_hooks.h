#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/invoke.h"
#include "framework/window.h"

namespace tessellarium {

// What the framework is told about the program it runs: identity and the four questions it asks
// the application context. The context and the hardening supply these; the framework holds no
// policy of its own.
struct PackageInfo {
    std::string product_name;  // window captions
    std::string version;
    std::string identifier;  // names the application folders
};

// One file of the application scheme.
struct AssetResponse {
    int status = 200;
    std::string content_type;
    Headers headers;  // e.g. the Content-Security-Policy of an HTML page
    Bytes body;
};

struct ContextHooks {
    PackageInfo package;
    // The configuration entry for a window label (exact, case-sensitive), or none.
    std::function<std::optional<WindowConfig>(std::string_view label)> window_config;
    // Whether the window may call `command_key` ("name" or "plugin:<plugin>|<command>"). A
    // refusal is answered "Command {key} not allowed by ACL" before any handler runs.
    std::function<bool(std::string_view window_label, std::string_view command_key)>
        command_allowed;
    // The application scheme's answer for a URL path ("/index.html"); none gives 404.
    std::function<std::optional<AssetResponse>(std::string_view path)> asset;
};

}  // namespace tessellarium
