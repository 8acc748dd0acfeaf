#pragma once

#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"

namespace tessellarium {

// The backup destination's commands: JSON arguments first, then the "main" check, then the
// checks named for each, then the file work on the blocking pool.
Task<void> backup_dest_pick(AppHandle& app, Invoke invoke);
Task<void> backup_dest_status(AppHandle& app, Invoke invoke);
Task<void> backup_dest_begin(AppHandle& app, Invoke invoke);
Task<void> backup_dest_chunk(AppHandle& app, Invoke invoke);
Task<void> backup_dest_finish(AppHandle& app, Invoke invoke);
Task<void> backup_dest_abort(AppHandle& app, Invoke invoke);
Task<void> backup_dest_exists(AppHandle& app, Invoke invoke);
Task<void> backup_dest_delete(AppHandle& app, Invoke invoke);
Task<void> backup_dest_clear(AppHandle& app, Invoke invoke);
Task<void> backup_dest_reveal(AppHandle& app, Invoke invoke);
Task<void> backup_dest_metered(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
