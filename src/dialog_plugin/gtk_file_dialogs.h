#pragma once

#include <memory>

#include "dialog_plugin/file_dialogs.h"
#include "framework/app_handle.h"
#include "framework/plugin.h"

namespace tessellarium::dialog {

// GTK's native file chooser, shown on the main thread as a modal dialog.
std::shared_ptr<FileDialogs> make_gtk_file_dialogs(AppHandle& app);

}  // namespace tessellarium::dialog

namespace tessellarium::dialog {

// The dialog plugin, "dialog": it answers no command of its own (the front end reaches dialogs
// through `open_dialog` and `save_dialog`); set up, it places GTK's file dialogs in the managed
// state for those commands and the backup folder picker.
std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace tessellarium::dialog
