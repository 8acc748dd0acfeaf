#pragma once

#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"

namespace tessellarium {

// The plugin file store's commands: the "main" check first, then the arguments in the order
// each names, then the file work on the blocking pool.
Task<void> plugin_files_list(AppHandle& app, Invoke invoke);
Task<void> plugin_file_read(AppHandle& app, Invoke invoke);
Task<void> plugin_file_write(AppHandle& app, Invoke invoke);
Task<void> plugin_file_delete(AppHandle& app, Invoke invoke);
Task<void> plugin_files_clear(AppHandle& app, Invoke invoke);
Task<void> plugin_files_reveal(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
