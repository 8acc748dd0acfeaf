#pragma once

#include <memory>

#include "context/path_scope.h"
#include "file_types/file_scope.h"
#include "framework/app_handle.h"
#include "framework/plugin.h"
#include "fs_plugin/file_scope.h"

namespace tessellarium::fs_plugin {

// The file-system plugin ("plugin:fs|"): exists, stat, lstat, mkdir, read_dir, rename, write_file
// and write_text_file on absolute paths, each allowed only inside the scope the dialogs granted
// and outside the deny patterns of its command scope. Writes, creates, new folders and renames
// land only where the path names without any link or ".." on the way to the entry. At start-up it
// places its scope (FsScope), the asset protocol's (AssetScope) and the view of its scope that
// `read_opened_file` and the launch hand-off use (OpenedFileScope) in the managed state.
std::unique_ptr<Plugin> make_fs_plugin();

// The answer to a path outside the scope.
std::string forbidden_path_text(const std::filesystem::path& path);

// Whether a command may touch `path`: granted by `scope`, not denied by the command's patterns.
bool fs_command_allows(const FileScope& scope, const context::DenyRule& deny,
                       const std::filesystem::path& path);

// The command scopes' deny rule with the application's folders filled in.
context::DenyRule deny_rule(const AppDirectories& directories);

// The file-system scope as `read_opened_file` sees it: allowed by `scope`, denied by `deny`, and
// a grant allows the one file.
std::shared_ptr<OpenedFileScope> make_opened_file_scope(std::shared_ptr<FileScope> scope,
                                                        context::DenyRule deny);

}  // namespace tessellarium::fs_plugin
