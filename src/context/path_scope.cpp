/*
 * Decides whether a path falls under a deny pattern, both as it is written and as the file system
 * resolves it. Patterns first get their leading folder variable replaced and are then kept in a
 * DenyRule. A path is normalised by text and matched; if nothing matches, it is resolved through
 * its links and matched again. A path that fails either preparation counts as denied. Only the
 * resolving step reads the disk; globbing and normalising work on text alone.
 */
#include "context/path_scope.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tessellarium::context {

namespace fs = std::filesystem;

namespace {

// The returned views point into `path`, so they last only as long as its storage. Empty runs are
// dropped: "/a//b/" gives "a" and "b".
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

// Folds ASCII capitals only, by adding 32 ('S' is 83, 's' is 115); bytes of other letters compare
// as they are.
char fold(char c, bool ignore_case) {
    return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool at_name_start(std::string_view path, std::size_t index) {
    return index == 0 || path[index - 1] == '/';
}

// Matches one "[...]" set at pattern[p] against c; `end` receives the index past the set.
bool match_set(std::string_view pattern, std::size_t p, char c, bool ignore_case, std::size_t& end,
               bool& valid) {
    std::size_t index = p + 1;
    bool negate = index < pattern.size() && pattern[index] == '!';
    if (negate)
        ++index;
    bool matched = false;
    bool first = true;
    // A "]" in first place is a member, not the end, which is how "[]]" matches a literal "]".
    while (index < pattern.size() && (first || pattern[index] != ']')) {
        first = false;
        char low = pattern[index];
        char high = low;
        // A dash forms a range only when another member follows it: "[b-d]" covers b to d, while
        // in "[a-]" both characters stand for themselves.
        if (index + 2 < pattern.size() && pattern[index + 1] == '-' && pattern[index + 2] != ']') {
            high = pattern[index + 2];
            index += 3;
        } else {
            ++index;
        }
        char folded = fold(c, ignore_case);
        if ((c >= low && c <= high) ||
            (folded >= fold(low, ignore_case) && folded <= fold(high, ignore_case)))
            matched = true;
    }
    // Reaching the end of the pattern means the set was never closed; match_from() then compares
    // the "[" as an ordinary character.
    valid = index < pattern.size();
    end = index + 1;
    // Even a negated set refuses "/", so "[!a]" cannot step into the next component.
    return valid && matched != negate && c != '/';
}

// Walks pattern and path side by side and recurses only at a star. Both must run out together, so
// "/home/a/bin" does not match "/home/a/bin/tool".
bool match_from(std::string_view pattern, std::size_t p, std::string_view path, std::size_t s,
                const GlobOptions& options) {
    while (p < pattern.size()) {
        char token = pattern[p];
        if (token == '*') {
            bool crosses = p + 1 < pattern.size() && pattern[p + 1] == '*';
            std::size_t next = p + (crosses ? 2 : 1);
            if (options.require_literal_leading_dot && s < path.size() && path[s] == '.' &&
                at_name_start(path, s))
                return false;
            // Tries the empty run first, then longer ones: for "*.md" on "notes.md" the rest fits
            // once the run is "notes". The end test follows the attempt, so a star can also take
            // everything left. A single star gives up at "/", a double one goes on.
            for (std::size_t end = s;; ++end) {
                if (match_from(pattern, next, path, end, options))
                    return true;
                if (end >= path.size())
                    return false;
                if (!crosses && path[end] == '/')
                    return false;
            }
        }
        if (s >= path.size())
            return false;
        if (token == '?') {
            if (path[s] == '/' ||
                (options.require_literal_leading_dot && path[s] == '.' && at_name_start(path, s)))
                return false;
            ++p;
            ++s;
            continue;
        }
        if (token == '[') {
            std::size_t end = 0;
            bool valid = false;
            bool matched = match_set(pattern, p, path[s], options.ignore_case, end, valid);
            if (valid) {
                if (!matched)
                    return false;
                p = end;
                ++s;
                continue;
            }
        }
        if (fold(token, options.ignore_case) != fold(path[s], options.ignore_case))
            return false;
        ++p;
        ++s;
    }
    return s == path.size();
}

// The kernel gives up after 40 links in one lookup; so does the leaf-link walk.
constexpr int most_link_hops = 40;

// Deny patterns match without regard to case, and a wildcard in them also stands for a leading
// dot: a hidden file below a denied folder (such as "~/.ssh/.config") is as denied as any other.
constexpr GlobOptions deny_options{.ignore_case = true, .require_literal_leading_dot = false};

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path, GlobOptions options) {
    return match_from(pattern, 0, path, 0, options);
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
        // Normalised paths hold no doubled slash, so "/home/ada/" has to lose its last one or the
        // joined pattern would match nothing.
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder + std::string(rest);
    }
    return std::nullopt;
}

std::optional<std::string> normalize_absolute_path(std::string_view path) {
    // C calls such as lstat() stop at a NUL, so the text checked and the path opened would differ.
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> kept;
    for (auto component : split_components(path)) {
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            // At the root ".." has nothing to remove and is ignored: "/../../etc" becomes "/etc".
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

// Walks one component at a time, with `resolved` holding the link-free part so far and the empty
// string standing for the root. Normalising serves only as a validity check here; its result is
// dropped because ".." must be applied after links.
std::optional<std::string> resolve_scope_path(const fs::path& path) {
    if (!normalize_absolute_path(path.native()))
        return std::nullopt;
    // The components still to walk, the next one last; a link's target is pushed in its place.
    std::vector<std::string> pending;
    for (const auto& part : path)
        pending.push_back(part.string());
    std::reverse(pending.begin(), pending.end());
    pending.pop_back();  // the root
    std::string resolved;
    bool exists = true;
    int hops = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            // Links before ".." were already followed, as the kernel does: "granted/link/../x"
            // lands beside the link's target, not in "granted".
            resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
            continue;
        }
        std::string next = resolved + "/" + name;
        struct stat info {};
        if (!exists || ::lstat(next.c_str(), &info) != 0) {
            // A missing entry, or a file where a folder is needed, just ends the lookups. Other
            // errors, such as denied access, leave the destination unknown and fail the call.
            if (exists && errno != ENOENT && errno != ENOTDIR)
                return std::nullopt;
            exists = false;
            resolved = std::move(next);
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = std::move(next);
            continue;
        }
        // A link, even a dangling one, is followed: a create through it lands at its target.
        std::error_code error;
        fs::path target = fs::read_symlink(next, error);
        // The count spans the whole walk, so a link to itself ends at the 41st hop instead of
        // looping for ever.
        if (error || ++hops > most_link_hops)
            return std::nullopt;
        std::vector<std::string> parts;
        for (const auto& part : target)
            parts.push_back(part.string());
        // An absolute target restarts from the root. A relative one continues from `resolved`,
        // which still names the folder holding the link.
        if (target.is_absolute()) {
            resolved.clear();
            parts.erase(parts.begin());
        }
        // Reverse order puts the target's first component last in `pending`, so it is walked
        // before what remained of the original path.
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    }
    return resolved.empty() ? std::string("/") : resolved;
}

DenyRule DenyRule::expand(const std::vector<std::string>& patterns,
                          const BaseDirectories& directories, std::vector<std::string>* unknown) {
    std::vector<std::string> expanded;
    for (const auto& pattern : patterns) {
        if (auto filled = expand_scope_pattern(pattern, directories))
            expanded.push_back(std::move(*filled));
        else if (unknown)
            unknown->push_back(pattern);
    }
    return DenyRule(std::move(expanded));
}

// True at the first pattern that fits; an empty rule matches nothing.
bool DenyRule::matches_text(std::string_view normalized) const {
    for (const auto& pattern : patterns_) {
        if (glob_match(pattern, normalized, deny_options))
            return true;
    }
    return false;
}

// Both forms are needed. A link in "notes" to ".ssh" shows only once resolved, while a ".ssh" that
// is itself a link elsewhere is recognised only as written. The text pass goes first and spares
// the disk when it already matches.
bool DenyRule::matches(const fs::path& path) const {
    auto written = normalize_absolute_path(path.native());
    if (!written || matches_text(*written))
        return true;
    auto resolved = resolve_scope_path(path);
    return !resolved || matches_text(*resolved);
}

}  // namespace tessellarium::context
