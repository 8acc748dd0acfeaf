#pragma once

#include "context/path_scope.h"
#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"

namespace tessellarium {

// The folders the scope variables of the command permissions name, for this user.
context::BaseDirectories scope_base_directories(const AppHandle& app);

// Moves a file of an opened Markdown folder into its ".trash"; null, "forbidden path",
// "destination exists" or the system's error text.
Task<void> trash_markdown_file(AppHandle& app, Invoke invoke);
// Grants one picture of a singly opened Markdown file to the asset protocol; its path or null.
Task<void> grant_file_picture(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
