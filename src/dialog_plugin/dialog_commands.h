#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dialog_plugin/file_dialogs.h"
#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/result.h"
#include "framework/runtime.h"
#include "fs_plugin/file_scope.h"

namespace tessellarium {

namespace dialog {

struct DialogOptions {
    std::optional<std::string> title;
    std::vector<Filter> filters;
    std::optional<std::string> default_path;
    bool directory = false;
    bool recursive = false;
};

// Reads `OpenOptions` (save: `SaveOptions`, without `directory` and `recursive`); unknown keys and
// filters without `name` or `extensions` are refused with the reason.
Result<DialogOptions> read_dialog_options(const nlohmann::json& value, bool save);

// Where the dialog starts and which name it proposes for a default path.
void apply_default_path(const std::string& default_path, DialogRequest& request);

// The dialog task: counted as a native dialog, shown, the pick granted to the scopes. Null when
// nothing was picked; "failed" when a grant is not possible.
Result<std::optional<std::string>> run_dialog_task(FileDialogs& dialogs, fs_plugin::FileScope* fs,
                                                   fs_plugin::FileScope* assets,
                                                   const DialogOptions& options, bool save);

}  // namespace dialog

Task<void> open_dialog(AppHandle& app, Invoke invoke);
Task<void> save_dialog(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
