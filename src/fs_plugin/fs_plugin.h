#pragma once

#include <memory>

#include "context/path_scope.h"
#include "framework/plugin.h"
#include "fs_plugin/file_scope.h"

namespace tessellarium::fs_plugin {

// The file-system plugin ("plugin:fs|"): exists, stat, lstat, mkdir, read_dir, rename, write_file
// and write_text_file on absolute paths, each allowed only inside the scope the dialogs granted
// and outside the deny patterns of its command scope. At start-up it places its scope (FsScope)
// and the asset protocol's (AssetScope) in the managed state.
std::unique_ptr<Plugin> make_fs_plugin();

// The answer to a path outside the scope.
std::string forbidden_path_text(const std::filesystem::path& path);

// Whether a command may touch `path`: granted by `scope`, not denied by the command's patterns.
bool fs_command_allows(const FileScope& scope, const std::vector<std::string>& deny_patterns,
                       const std::filesystem::path& path);

}  // namespace tessellarium::fs_plugin
