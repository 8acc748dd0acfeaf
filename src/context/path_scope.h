#pragma once

#include <filesystem>
#include <optional>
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
    // Letters match without regard to case.
    bool ignore_case = false;
    // A wildcard does not match the leading "." of a file or folder name.
    bool require_literal_leading_dot = false;
};

// Glob over whole paths: "**" matches any run of characters including "/", "*" any run within one
// component, "?" one character within a component, "[...]" one character of a set ("[*]" is a
// literal star, "[!a]" anything but "a"). Every other character stands for itself.
bool glob_match(std::string_view pattern, std::string_view path, GlobOptions options = {});

// Replaces the leading variable of a pattern by its folder. A pattern without a known leading
// variable yields nothing.
std::optional<std::string> expand_scope_pattern(std::string_view pattern,
                                                const BaseDirectories& directories);

// The absolute form of a path with ".", ".." and repeated separators resolved by text alone; a
// relative path or one holding a NUL byte yields nothing.
std::optional<std::string> normalize_absolute_path(std::string_view path);

// Where a path really leads: a link at the leaf replaced by its target (even a missing one, which
// a create would make), the longest existing part canonicalised with every link in it followed,
// the missing rest appended. None for a relative path or one that cannot be resolved.
std::optional<std::string> resolve_scope_path(const std::filesystem::path& path);

// The deny rule of every path check in the program (command scopes, the asset protocol, the
// Markdown-folder commands, the picture reader): a path is denied when a pattern matches it as
// written (normalised by text) or as it resolves through links, without regard to case, since a
// denied folder must not be reached by spelling it otherwise. A relative path, one with a NUL
// byte and one that cannot be resolved are denied.
class DenyRule {
public:
    DenyRule() = default;
    // Patterns with their folder variables already filled in.
    explicit DenyRule(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}
    // Fills in the variables; a pattern naming an unknown one is left out and listed in `unknown`.
    static DenyRule expand(const std::vector<std::string>& patterns,
                           const BaseDirectories& directories,
                           std::vector<std::string>* unknown = nullptr);

    bool matches(const std::filesystem::path& path) const;
    // The patterns alone on a path the caller has normalised or resolved already.
    bool matches_text(std::string_view normalized) const;
    const std::vector<std::string>& patterns() const { return patterns_; }

private:
    std::vector<std::string> patterns_;
};

}  // namespace tessellarium::context
