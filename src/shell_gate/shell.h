#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace tessellarium::shell_gate {

// The desktop's two hand-offs, behind one narrow seam so that the command logic is tested without
// a desktop session.
class Shell {
public:
    virtual ~Shell() = default;
    // Hands a URI to the desktop's default handler for its scheme; never through a shell.
    virtual Status open_uri(const std::string& uri) = 0;
    // Shows the items, selected, in a file-manager window of their common folder.
    virtual Status show_items(const std::vector<std::string>& file_uris) = 0;
};

// GIO's default handler and the file manager's org.freedesktop.FileManager1.ShowItems on the
// session bus.
Shell& desktop_shell();

// The absolute form of a path, made from the current folder without resolving links; it must
// exist. Fails with "cannot make an empty path absolute" or "path doesn't exist".
Result<std::filesystem::path> shell_absolute_path(const std::filesystem::path& path);

// Groups the paths by their parent folder and shows each group; a path without a parent fails
// with "Path doesn't have a parent: " and the path.
Status reveal_items_grouped(Shell& shell, const std::vector<std::filesystem::path>& paths);

// shell_absolute_path, then reveal_items_grouped of that one path.
Status reveal_paths_in_folder(Shell& shell, const std::filesystem::path& path);

// The link schemes `open_url` hands on: http, https, mailto, tel and sms.
bool is_openable_url(std::string_view url);

}  // namespace tessellarium::shell_gate
