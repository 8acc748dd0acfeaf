#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "fs_plugin/file_scope.h"

namespace tessellarium::folder_scope {

// The path rebuilt from its components: separators normalised, "." and a trailing separator gone.
std::filesystem::path rebuild_path(const std::filesystem::path& path);

// The patterns that stand for a folder in the saved scope: for the rebuilt path and, when it
// resolves, its canonical form, the escaped folder, the folder with "/**" and with "/*".
std::vector<std::string> folder_patterns(const std::filesystem::path& folder);

// Folders the user closed: their grants are kept out of the saved scope until they are granted
// again. In memory only, for the life of the process.
class ForgottenFolders {
public:
    void forget(const std::filesystem::path& folder);
    // Takes a folder off the list when it is granted again.
    void remember(const std::filesystem::path& folder);
    std::vector<std::string> patterns() const;
    std::size_t size() const;

private:
    struct Entry {
        std::filesystem::path folder;
        std::vector<std::string> patterns;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

ForgottenFolders& forgotten_folders();

// ".persisted-scope" in the roaming folder, or none when that folder is not known.
std::optional<std::filesystem::path> persisted_scope_path(const AppHandle& app);

// The forget of `path`: listed, then the saved scope rewritten without it.
void forget_folder(ForgottenFolders& folders, const std::optional<std::filesystem::path>& file,
                   const std::filesystem::path& path);

// Copies the allowed patterns of `source` that `destination` lacks into it as grants.
void mirror_fs_scope(const fs_plugin::FileScope& source, fs_plugin::FileScope& destination);

// Installs the forgotten-folder listener and the mirror listener on the file-system scope, then
// mirrors once. `delay` is how long the rewrite after a new grant waits.
void install_folder_scope_listeners(
    AppHandle& app, std::chrono::milliseconds delay = std::chrono::milliseconds(250));

}  // namespace tessellarium::folder_scope

namespace tessellarium {

// Synchronous, on the main thread: forgets a remembered Markdown folder in the saved scope.
void forget_folder_scope(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium
