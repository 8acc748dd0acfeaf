#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/path_scope.h"

namespace tessellarium::fs_plugin {

// What a save appends to the chosen path for the sibling it writes first and renames over it.
inline constexpr std::string_view save_sibling_suffix = ".zq-tmp";

// Each of "*", "?", "[" and "]" enclosed in square brackets, so the path matches only itself.
std::string escape_glob(std::string_view path);
std::string unescape_glob(std::string_view pattern);

// The patterns a grant adds: the escaped path; for a folder also "/*" or "/**" below it.
std::vector<std::string> grant_patterns(const std::filesystem::path& path, bool folder,
                                        bool recursive);

// A file scope of allowed and forbidden patterns, shared by the whole process and safe to use from
// any thread. Every grant raises the path-allowed event to the listeners.
class FileScope {
public:
    using Listener = std::function<void(const std::filesystem::path& allowed)>;

    explicit FileScope(context::GlobOptions options = {}) : options_(options) {}
    virtual ~FileScope() = default;

    void allow_file(const std::filesystem::path& path);
    void allow_directory(const std::filesystem::path& path, bool recursive);
    void forbid_pattern(std::string pattern);
    // Restores patterns as saved, without raising events.
    void restore(std::vector<std::string> allowed, std::vector<std::string> forbidden);

    // Forbidden patterns first, then allowed ones, on the path as `context::resolve_scope_path`
    // resolves it.
    bool is_allowed(const std::filesystem::path& path) const;
    bool is_forbidden(const std::filesystem::path& path) const;
    // The same on a path the caller has normalised already, which spares resolving it again.
    bool is_allowed_normalized(std::string_view normalized) const;

    std::vector<std::string> allowed_patterns() const;
    std::vector<std::string> forbidden_patterns() const;

    void listen(Listener listener);

private:
    void add_patterns(const std::vector<std::string>& patterns, const std::filesystem::path& path);

    context::GlobOptions options_;
    mutable std::mutex mutex_;
    std::vector<std::string> allowed_;
    std::vector<std::string> forbidden_;
    std::vector<Listener> listeners_;
};

// The file-system plugin's scope and the asset protocol's scope, as two managed values.
class FsScope : public FileScope {
public:
    using FileScope::FileScope;
};
class AssetScope : public FileScope {
public:
    using FileScope::FileScope;
};

}  // namespace tessellarium::fs_plugin
