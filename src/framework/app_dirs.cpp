/*
 * Works out the application's folders from environment variables. One overload holds the rules and
 * takes the lookup as a function, so it can run against a made-up environment; the other passes it
 * a lookup over the real process environment and the user database.
 */
#include "framework/app_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tessellarium {

AppDirectories resolve_app_directories(std::string_view identifier,
                                       const EnvironmentLookup& environment) {
    std::filesystem::path home;
    if (auto value = environment("HOME"); value && !value->empty())
        home = *value;
    auto base = [&](std::string_view variable, std::filesystem::path fallback) {
        auto value = environment(variable);
        // A relative value is dropped, not joined to the home folder: "relative/cache" gives
        // ~/.cache.
        if (value && !value->empty() && std::filesystem::path(*value).is_absolute())
            return std::filesystem::path(*value);
        return home / fallback;
    };
    AppDirectories directories;
    directories.home = home;
    directories.roaming = base("XDG_CONFIG_HOME", ".config") / identifier;
    directories.local = base("XDG_DATA_HOME", ".local/share") / identifier;
    directories.cache = base("XDG_CACHE_HOME", ".cache") / identifier;
    return directories;
}

AppDirectories resolve_app_directories(std::string_view identifier) {
    return resolve_app_directories(
        identifier, [](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") {
                if (const char* home = std::getenv("HOME"); home && *home)
                    return std::string(home);
                // An unset or empty HOME falls back to the home folder in the user's passwd entry.
                if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
                    return std::string(entry->pw_dir);
                return std::nullopt;
            }
            // A string_view need not end in a zero byte, which getenv requires, so the name is
            // copied first.
            const char* value = std::getenv(std::string(name).c_str());
            if (!value)
                return std::nullopt;
            // An empty value is passed on as it is; the rules above treat it like an unset one.
            return std::string(value);
        });
}

}  // namespace tessellarium
