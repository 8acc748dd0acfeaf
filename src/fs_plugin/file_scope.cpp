#include "fs_plugin/file_scope.h"

#include <unistd.h>

#include <algorithm>

namespace tessellarium::fs_plugin {

namespace fs = std::filesystem;

namespace {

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
    while (index < pattern.size() && (first || pattern[index] != ']')) {
        first = false;
        char low = pattern[index];
        char high = low;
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
    valid = index < pattern.size();
    end = index + 1;
    return valid && matched != negate && c != '/';
}

bool match_from(std::string_view pattern, std::size_t p, std::string_view path, std::size_t s,
                const ScopeMatch& options) {
    while (p < pattern.size()) {
        char token = pattern[p];
        if (token == '*') {
            bool crosses = p + 1 < pattern.size() && pattern[p + 1] == '*';
            std::size_t next = p + (crosses ? 2 : 1);
            if (options.require_literal_leading_dot && s < path.size() && path[s] == '.' &&
                at_name_start(path, s))
                return false;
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

}  // namespace

bool scope_glob_match(std::string_view pattern, std::string_view path, ScopeMatch options) {
    return match_from(pattern, 0, path, 0, options);
}

std::string escape_glob(std::string_view path) {
    std::string escaped;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']') {
            escaped.push_back('[');
            escaped.push_back(c);
            escaped.push_back(']');
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::string unescape_glob(std::string_view pattern) {
    std::string plain;
    for (std::size_t index = 0; index < pattern.size(); ++index) {
        if (pattern[index] == '[' && index + 2 < pattern.size() && pattern[index + 2] == ']') {
            char inner = pattern[index + 1];
            if (inner == '*' || inner == '?' || inner == '[' || inner == ']') {
                plain.push_back(inner);
                index += 2;
                continue;
            }
        }
        plain.push_back(pattern[index]);
    }
    return plain;
}

std::optional<std::string> normalize_scope_path(const fs::path& path) {
    if (!path.is_absolute())
        return std::nullopt;
    fs::path target = path;
    std::error_code error;
    if (fs::is_symlink(target, error)) {
        fs::path link = fs::read_symlink(target, error);
        if (!error)
            target = link.is_absolute() ? link : target.parent_path() / link;
    }
    fs::path canonical = fs::canonical(target, error);
    if (!error)
        target = canonical;
    fs::path rebuilt;
    for (const auto& component : target.lexically_normal()) {
        if (component.empty() || component == ".")
            continue;
        rebuilt /= component;
    }
    std::string text = rebuilt.string();
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::vector<std::string> grant_patterns(const fs::path& path, bool folder, bool recursive) {
    std::string escaped = escape_glob(path.string());
    std::vector<std::string> patterns{escaped};
    if (folder) {
        std::string base = escaped.ends_with('/') ? escaped : escaped + "/";
        patterns.push_back(base + (recursive ? "**" : "*"));
    }
    return patterns;
}

void FileScope::add_patterns(const std::vector<std::string>& patterns, const fs::path& path) {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        for (const auto& pattern : patterns) {
            if (std::find(allowed_.begin(), allowed_.end(), pattern) == allowed_.end())
                allowed_.push_back(pattern);
        }
        listeners = listeners_;
    }
    for (const auto& listener : listeners)
        listener(path);
}

void FileScope::allow_file(const fs::path& path) {
    add_patterns(grant_patterns(path, false, false), path);
}

void FileScope::allow_directory(const fs::path& path, bool recursive) {
    add_patterns(grant_patterns(path, true, recursive), path);
}

void FileScope::forbid_pattern(std::string pattern) {
    std::lock_guard lock(mutex_);
    forbidden_.push_back(std::move(pattern));
}

void FileScope::restore(std::vector<std::string> allowed, std::vector<std::string> forbidden) {
    std::lock_guard lock(mutex_);
    for (auto& pattern : allowed) {
        if (std::find(allowed_.begin(), allowed_.end(), pattern) == allowed_.end())
            allowed_.push_back(std::move(pattern));
    }
    for (auto& pattern : forbidden)
        forbidden_.push_back(std::move(pattern));
}

bool matches_any_pattern(const std::vector<std::string>& patterns, std::string_view normalized,
                         ScopeMatch options) {
    for (const auto& pattern : patterns) {
        if (scope_glob_match(pattern, normalized, options))
            return true;
    }
    return false;
}

bool FileScope::is_forbidden(const fs::path& path) const {
    auto normalized = normalize_scope_path(path);
    if (!normalized)
        return true;
    std::lock_guard lock(mutex_);
    return matches_any_pattern(forbidden_, *normalized, options_);
}

bool FileScope::is_allowed(const fs::path& path) const {
    auto normalized = normalize_scope_path(path);
    return normalized && is_allowed_normalized(*normalized);
}

bool FileScope::is_allowed_normalized(std::string_view normalized) const {
    std::lock_guard lock(mutex_);
    return !matches_any_pattern(forbidden_, normalized, options_) &&
           matches_any_pattern(allowed_, normalized, options_);
}

std::vector<std::string> FileScope::allowed_patterns() const {
    std::lock_guard lock(mutex_);
    return allowed_;
}

std::vector<std::string> FileScope::forbidden_patterns() const {
    std::lock_guard lock(mutex_);
    return forbidden_;
}

void FileScope::listen(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

}  // namespace tessellarium::fs_plugin
