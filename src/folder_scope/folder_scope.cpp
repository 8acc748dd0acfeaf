/*
 * Keeps track of folders the user has forgotten, so that their patterns can be taken out of the
 * persisted scope file, and copies file scope grants to the asset scope. Forgetting a folder
 * records it with its patterns and rewrites the file at once. A later grant of the same folder
 * drops it from the record, and the patterns still forgotten are applied to the file again after a
 * delay. The record is shared by the command and the scope listeners, and a mutex guards it.
 */
#include "folder_scope/folder_scope.h"

#include <algorithm>
#include <thread>

#include "folder_scope/persisted_scope_file.h"
#include "framework/arguments.h"
#include "platform/threads.h"

namespace tessellarium::folder_scope {

namespace fs = std::filesystem;

// Drops empty and "." components, so "/a//b/./c/" becomes "/a/b/c". Nothing is looked up on disk:
// ".." and links stay as written.
fs::path rebuild_path(const fs::path& path) {
    fs::path rebuilt;
    for (const auto& component : path) {
        if (component.empty() || component == ".")
            continue;
        rebuilt /= component;
    }
    return rebuilt;
}

std::vector<std::string> folder_patterns(const fs::path& folder) {
    std::vector<std::string> variants{rebuild_path(folder).string()};
    std::error_code error;
    // A folder that no longer exists sets `error`, and only the spelling given is used.
    fs::path canonical = fs::canonical(folder, error);
    if (!error)
        variants.push_back(canonical.string());
    std::vector<std::string> patterns;
    auto add = [&](std::string pattern) {
        if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
            patterns.push_back(std::move(pattern));
    };
    for (const auto& variant : variants) {
        std::string escaped = fs_plugin::escape_glob(variant);
        std::string base = escaped.ends_with('/') ? escaped : escaped + "/";
        add(escaped);
        add(base + "**");
        add(base + "*");
    }
    return patterns;
}

void ForgottenFolders::forget(const fs::path& folder) {
    fs::path rebuilt = rebuild_path(folder);
    // Computed before locking, because resolving the path touches the disk. The result is stored,
    // so the patterns stay known after the folder or link is gone.
    auto patterns = folder_patterns(rebuilt);
    std::lock_guard lock(mutex_);
    // Forgetting a folder twice replaces its entry with fresh patterns.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.folder == rebuilt; });
    entries_.push_back({rebuilt, std::move(patterns)});
}

// Matches the rebuilt spelling exactly: a parent, a subfolder or a link to the same folder is a
// different entry.
void ForgottenFolders::remember(const fs::path& folder) {
    fs::path rebuilt = rebuild_path(folder);
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.folder == rebuilt; });
}

std::vector<std::string> ForgottenFolders::patterns() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& entry : entries_)
        all.insert(all.end(), entry.patterns.begin(), entry.patterns.end());
    return all;
}

std::size_t ForgottenFolders::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

ForgottenFolders& forgotten_folders() {
    static ForgottenFolders folders;
    return folders;
}

std::optional<fs::path> persisted_scope_path(const AppHandle& app) {
    if (app.directories().roaming.empty())
        return std::nullopt;
    return app.directories().roaming / ".persisted-scope";
}

void forget_folder(ForgottenFolders& folders, const std::optional<fs::path>& file,
                   const fs::path& path) {
    fs::path rebuilt = rebuild_path(path);
    // An empty path or "." rebuilds to nothing and is ignored.
    if (rebuilt.empty())
        return;
    folders.forget(rebuilt);
    if (file)
        rewrite_persisted_scope(*file, folders.patterns());
}

// Only adds to `destination`; patterns missing from `source` are not removed there.
void mirror_fs_scope(const fs_plugin::FileScope& source, fs_plugin::FileScope& destination) {
    auto present = destination.allowed_patterns();
    for (const auto& pattern : source.allowed_patterns()) {
        if (std::find(present.begin(), present.end(), pattern) != present.end())
            continue;
        if (pattern.ends_with("/**")) {
            destination.allow_directory(
                fs_plugin::unescape_glob(pattern.substr(0, pattern.size() - 3)), true);
        } else if (pattern.ends_with("/*")) {
            destination.allow_directory(
                fs_plugin::unescape_glob(pattern.substr(0, pattern.size() - 2)), false);
        } else {
            destination.allow_file(fs_plugin::unescape_glob(pattern));
        }
        // Read again after each grant, so that a pattern this grant already brought along is
        // skipped.
        present = destination.allowed_patterns();
    }
}

void install_folder_scope_listeners(AppHandle& app, std::chrono::milliseconds delay) {
    auto fs_scope = app.managed().get<fs_plugin::FsScope>();
    auto assets = app.managed().get<fs_plugin::AssetScope>();
    if (!fs_scope)
        return;
    auto file = persisted_scope_path(app);
    fs_scope->listen([file, delay](const fs::path& allowed) {
        // This comes before the patterns are read, or the rewrite would include the folder just
        // granted.
        forgotten_folders().remember(allowed);
        auto patterns = forgotten_folders().patterns();
        if (patterns.empty() || !file)
            return;
        // If the thread cannot start, this one rewrite is skipped; the next forget or grant
        // cleans the file.
        platform::start_detached_thread("scope-rewrite", [file, patterns, delay] {
            std::this_thread::sleep_for(delay);
            rewrite_persisted_scope(*file, patterns);
        });
    });
    if (!assets)
        return;
    fs_scope->listen([fs_scope, assets](const fs::path&) { mirror_fs_scope(*fs_scope, *assets); });
    // Copies what was granted before the listener existed; registering first leaves no gap between
    // the two.
    mirror_fs_scope(*fs_scope, *assets);
}

}  // namespace tessellarium::folder_scope

namespace tessellarium {

void forget_folder_scope(AppHandle& app, Invoke& invoke) {
    auto path = read_argument<std::string>(invoke, "path");
    if (!path) {
        invoke.resolver.reject(path.error());
        return;
    }
    folder_scope::forget_folder(folder_scope::forgotten_folders(),
                                folder_scope::persisted_scope_path(app), *path);
    invoke.resolver.resolve(nullptr);
}

}  // namespace tessellarium
