#include "context/path_scope.h"

#include <filesystem>
#include <system_error>

namespace tessellarium::context {

namespace {

std::vector<std::string_view> split_components(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            components.push_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return components;
}

bool match_component(std::string_view pattern, std::string_view name, GlobOptions options) {
    if (options.require_literal_leading_dot && name.starts_with('.') && !pattern.starts_with('.')) {
        return false;
    }
    // Iterative wildcard match with one back-tracking point for the latest '*'.
    std::size_t pattern_index = 0;
    std::size_t name_index = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    while (name_index < name.size()) {
        if (pattern_index < pattern.size() &&
            (pattern[pattern_index] == '?' || pattern[pattern_index] == name[name_index])) {
            ++pattern_index;
            ++name_index;
        } else if (pattern_index < pattern.size() && pattern[pattern_index] == '*') {
            star = pattern_index++;
            star_name = name_index;
        } else if (star != std::string_view::npos) {
            pattern_index = star + 1;
            name_index = ++star_name;
        } else {
            return false;
        }
    }
    while (pattern_index < pattern.size() && pattern[pattern_index] == '*') {
        ++pattern_index;
    }
    return pattern_index == pattern.size();
}

bool match_components(const std::vector<std::string_view>& pattern, std::size_t pattern_index,
                      const std::vector<std::string_view>& path, std::size_t path_index,
                      GlobOptions options) {
    while (pattern_index < pattern.size()) {
        if (pattern[pattern_index] == "**") {
            bool last = pattern_index + 1 == pattern.size();
            // A trailing "**" stands for the contents of a folder, so it needs at least one
            // component; inside a pattern it may stand for none.
            std::size_t first = last ? path_index + 1 : path_index;
            for (std::size_t next = first; next <= path.size(); ++next) {
                bool dot_crossed = false;
                for (std::size_t index = path_index; index < next; ++index) {
                    if (options.require_literal_leading_dot && path[index].starts_with('.')) {
                        dot_crossed = true;
                    }
                }
                if (dot_crossed) {
                    break;
                }
                if (match_components(pattern, pattern_index + 1, path, next, options)) {
                    return true;
                }
            }
            return false;
        }
        if (path_index >= path.size() ||
            !match_component(pattern[pattern_index], path[path_index], options)) {
            return false;
        }
        ++pattern_index;
        ++path_index;
    }
    return path_index == path.size();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path, GlobOptions options) {
    if (pattern.starts_with('/') != path.starts_with('/')) {
        return false;
    }
    return match_components(split_components(pattern), 0, split_components(path), 0, options);
}

std::optional<std::string> expand_scope_pattern(std::string_view pattern,
                                                const BaseDirectories& directories) {
    struct Variable {
        std::string_view name;
        const std::string* folder;
    };
    const Variable variables[] = {
        {"$HOME", &directories.home},
        {"$APPDATA", &directories.app_data},
        {"$APPLOCALDATA", &directories.app_local_data},
        {"$APPCONFIG", &directories.app_config},
        {"$APPCACHE", &directories.app_cache},
    };
    for (const auto& variable : variables) {
        if (!pattern.starts_with(variable.name)) {
            continue;
        }
        std::string_view rest = pattern.substr(variable.name.size());
        if (!rest.empty() && rest.front() != '/') {
            continue;
        }
        if (variable.folder->empty() || variable.folder->front() != '/') {
            return std::nullopt;
        }
        std::string folder = *variable.folder;
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder + std::string(rest);
    }
    return std::nullopt;
}

std::optional<std::string> normalize_absolute_path(std::string_view path) {
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> kept;
    for (auto component : split_components(path)) {
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(component);
    }
    std::string normal;
    for (auto component : kept) {
        normal += '/';
        normal += component;
    }
    return normal.empty() ? std::string("/") : normal;
}

namespace {

// A literal-dot rule narrows what a wildcard matches. For deny entries that would let a hidden
// file below a denied folder (such as "~/.ssh/.config") slip through, so deny entries always
// match names that begin with a dot.
constexpr GlobOptions kDenyOptions{.require_literal_leading_dot = false};

}  // namespace

PathScope::PathScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                     const BaseDirectories& directories, GlobOptions options)
    : options_(options) {
    auto expand_into = [&](const std::vector<std::string>& patterns,
                           std::vector<std::string>& into) {
        for (const auto& pattern : patterns) {
            if (auto expanded = expand_scope_pattern(pattern, directories)) {
                into.push_back(std::move(*expanded));
            } else {
                unknown_patterns_.push_back(pattern);
            }
        }
    };
    expand_into(allow, allow_);
    expand_into(deny, deny_);
}

bool PathScope::matches_any(const std::vector<std::string>& patterns, const std::string& path,
                            GlobOptions options) const {
    for (const auto& pattern : patterns) {
        if (glob_match(pattern, path, options)) {
            return true;
        }
    }
    return false;
}

bool PathScope::denied(std::string_view path) const {
    auto normal = normalize_absolute_path(path);
    if (!normal) {
        return true;
    }
    if (matches_any(deny_, *normal, kDenyOptions)) {
        return true;
    }
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(*normal, error);
    if (!error && resolved.native() != *normal) {
        auto resolved_normal = normalize_absolute_path(resolved.native());
        if (!resolved_normal || matches_any(deny_, *resolved_normal, kDenyOptions)) {
            return true;
        }
    }
    return false;
}

bool PathScope::allowed(std::string_view path) const {
    auto normal = normalize_absolute_path(path);
    return normal && !denied(*normal) && matches_any(allow_, *normal, options_);
}

AssetProtocolScope::AssetProtocolScope(const std::vector<std::string>& allow,
                                       const std::vector<std::string>& deny,
                                       const BaseDirectories& directories)
    : patterns_(allow, deny, directories, GlobOptions{.require_literal_leading_dot = false}) {}

void AssetProtocolScope::grant_file(std::string_view path) {
    if (auto normal = normalize_absolute_path(path)) {
        granted_.insert(std::move(*normal));
    }
}

bool AssetProtocolScope::serves(std::string_view path) const {
    auto normal = normalize_absolute_path(path);
    if (!normal || patterns_.denied(*normal)) {
        return false;
    }
    return granted_.contains(*normal) || patterns_.allowed(*normal);
}

}  // namespace tessellarium::context
