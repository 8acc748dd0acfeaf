#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/app_config.h"
#include "context/asset_table.h"
#include "context/command_allow_list.h"
#include "context/window_icon.h"

namespace tessellarium::context {

// Everything fixed at build time that the running program reads: built once at start and never
// changed afterwards.
struct AppContext {
    AppConfig config;
    PackageInfo package;
    std::optional<WindowIcon> default_window_icon;
    CommandAllowList permissions;
    AssetTable assets;

    // The embedded front end's answer to a request path of the application protocol.
    AssetResponse serve_asset(std::string_view url_path) const {
        return AssetServer(assets, config.content_security_policy).respond(url_path);
    }
};

struct AppContextBuild {
    std::unique_ptr<const AppContext> context;  // empty on failure
    std::string error;
};

// Assembles the context from the built-in configuration and the embedded front end. Fails only
// on a build-time value that does not hold (an origin, a host or the update key).
AppContextBuild build_app_context(AssetTable assets);
AppContextBuild build_app_context(AssetTable assets, const BuildSettings& settings);

}  // namespace tessellarium::context
