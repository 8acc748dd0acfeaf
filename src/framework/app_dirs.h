#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessellarium {

// The application's own folders, named after the identifier.
struct AppDirectories {
    std::filesystem::path roaming;  // $XDG_CONFIG_HOME/<identifier>
    std::filesystem::path local;    // $XDG_DATA_HOME/<identifier>
    std::filesystem::path cache;    // $XDG_CACHE_HOME/<identifier>
    std::filesystem::path home;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// Resolves the folders from the XDG variables, falling back to ~/.config, ~/.local/share and
// ~/.cache when a variable is unset, empty or not absolute (the XDG rule). Nothing is created.
AppDirectories resolve_app_directories(std::string_view identifier,
                                       const EnvironmentLookup& environment);
AppDirectories resolve_app_directories(std::string_view identifier);

}  // namespace tessellarium
