#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessellarium::context {

// The folders that scope patterns name with "$HOME", "$APPDATA", "$APPLOCALDATA", "$APPCONFIG"
// and "$APPCACHE".
struct BaseDirectories {
    std::string home;
    std::string app_data;
    std::string app_local_data;
    std::string app_config;
    std::string app_cache;
};

struct GlobOptions {
    // When set, a wildcard does not match the leading "." of a file or folder name.
    bool require_literal_leading_dot = false;
};

// Matches an absolute path against a pattern, one path component at a time: "**" as a whole
// component matches any number of components ("a/**" needs at least one below "a"), "*" any run of
// characters within a component, "?" one character. Every other character stands for itself.
bool glob_match(std::string_view pattern, std::string_view path, GlobOptions options = {});

// Replaces the leading variable of a pattern by its folder. A pattern without a known leading
// variable yields nothing.
std::optional<std::string> expand_scope_pattern(std::string_view pattern,
                                                const BaseDirectories& directories);

// The absolute form of a path with ".", ".." and repeated separators resolved by text alone; a
// relative path yields nothing.
std::optional<std::string> normalize_absolute_path(std::string_view path);

// Allow and deny patterns over absolute paths. Deny wins over allow; the literal-dot option
// applies to allow patterns only.
class PathScope {
public:
    PathScope() = default;
    // Patterns whose variable is unknown are a programming error: construction reports them
    // through `unknown_patterns`.
    PathScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
              const BaseDirectories& directories, GlobOptions options);

    // Matches the path as written (normalized) and, when the file or a parent of it exists, as
    // it resolves through symbolic links, so that a link cannot lead around a deny entry.
    bool denied(std::string_view path) const;
    bool allowed(std::string_view path) const;

    const std::vector<std::string>& unknown_patterns() const { return unknown_patterns_; }

private:
    bool matches_any(const std::vector<std::string>& patterns, const std::string& path,
                     GlobOptions options) const;

    std::vector<std::string> allow_;
    std::vector<std::string> deny_;
    std::vector<std::string> unknown_patterns_;
    GlobOptions options_;
};

// The asset protocol's scope: nothing is served unless granted (single files, at run time) or
// allowed by pattern, and nothing that a deny pattern matches is ever served.
class AssetProtocolScope {
public:
    AssetProtocolScope() = default;
    AssetProtocolScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                       const BaseDirectories& directories);

    void grant_file(std::string_view path);
    bool serves(std::string_view path) const;

private:
    PathScope patterns_;
    std::set<std::string> granted_;
};

}  // namespace tessellarium::context
