// The own-storage IPC commands of the "main" window. Each body is found from its command name.
#pragma once

#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"

namespace tessellarium {

Task<void> own_storage_begin(AppHandle& app, Invoke invoke);
Task<void> own_storage_adopt(AppHandle& app, Invoke invoke);
Task<void> own_storage_ask_secret(AppHandle& app, Invoke invoke);
Task<void> own_storage_commit(AppHandle& app, Invoke invoke);
Task<void> own_storage_cancel(AppHandle& app, Invoke invoke);
Task<void> own_storage_remove(AppHandle& app, Invoke invoke);
Task<void> own_storage_status(AppHandle& app, Invoke invoke);
Task<void> own_storage_request(AppHandle& app, Invoke invoke);

}  // namespace tessellarium

namespace tessellarium {

Task<void> own_storage_restore_begin(AppHandle& app, Invoke invoke);
Task<void> own_storage_restore_end(AppHandle& app, Invoke invoke);
Task<void> own_storage_restore_request(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
