#pragma once

// The installer inside the running app: `cli_status` and `install_cli`, and the start-up refresh
// thread.

#include "cli_install/cli_install.h"
#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"

namespace tessellarium {

// The folders the installer works in: the shipped script beside the executable, the app's local
// data folder and the user's home.
cli_install::CliFolders app_cli_folders(AppHandle& app);

// Starts `refresh_cli_install` on a plain unjoined thread; false when the thread cannot start.
bool start_cli_refresh_thread(AppHandle& app, std::string* error = nullptr);

Task<void> cli_status(AppHandle& app, Invoke invoke);
Task<void> install_cli(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
