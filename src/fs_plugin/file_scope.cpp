/*
 * Judges paths against lists of allowed and forbidden glob patterns. A grant turns a path into
 * escaped patterns, adds the new ones and then tells the listeners. A check resolves the path
 * first and matches the result with the mutex held; a forbidden match outweighs any allowed one.
 */
#include "fs_plugin/file_scope.h"

#include <algorithm>

namespace tessellarium::fs_plugin {

namespace fs = std::filesystem;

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
        // Undoes only the triples escape_glob writes, so "[x]" or an unfinished bracket stays as
        // it is. For "[*]" the star is kept and the index moves from 0 to 2, where the loop steps
        // past the closing bracket.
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
        // Listeners are copied under the lock and called after it is released, so one may call
        // back into this scope without locking the mutex twice. They are told even when every
        // pattern was already present.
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

namespace {

// An empty list matches nothing, so a scope without grants allows no path.
bool matches_any(const std::vector<std::string>& patterns, std::string_view normalized,
                 context::GlobOptions options) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return context::glob_match(pattern, normalized, options);
    });
}

}  // namespace

bool FileScope::is_forbidden(const fs::path& path) const {
    auto normalized = context::resolve_scope_path(path);
    // A path that cannot be resolved counts as forbidden here and as not allowed in is_allowed, so
    // both checks fail closed.
    if (!normalized)
        return true;
    std::lock_guard lock(mutex_);
    return matches_any(forbidden_, *normalized, options_);
}

bool FileScope::is_allowed(const fs::path& path) const {
    auto normalized = context::resolve_scope_path(path);
    return normalized && is_allowed_normalized(*normalized);
}

bool FileScope::is_allowed_normalized(std::string_view normalized) const {
    // Both lists are read under one lock, so a pattern forbidden meanwhile cannot slip in between
    // the two matches.
    std::lock_guard lock(mutex_);
    return !matches_any(forbidden_, normalized, options_) &&
           matches_any(allowed_, normalized, options_);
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
