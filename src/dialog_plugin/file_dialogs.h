#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessellarium::dialog {

struct Filter {
    std::string name;
    std::vector<std::string> extensions;
};

enum class DialogKind { open_file, pick_folder, save_file };

// What one native file dialog shows.
struct DialogRequest {
    DialogKind kind = DialogKind::open_file;
    std::optional<std::string> title;
    std::vector<Filter> filters;
    std::optional<std::filesystem::path> starting_folder;
    std::optional<std::string> proposed_name;
};

// The desktop's file dialogs. `show` blocks its (blocking-pool) caller until the user answers;
// the dialog itself runs on the main thread. Nothing picked is none.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::filesystem::path> show(const DialogRequest& request) = 0;
};

}  // namespace tessellarium::dialog
