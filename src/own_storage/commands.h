// The own-storage IPC commands of the "main" window. Each body is found from its command name.
#pragma once

#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"

#include <chrono>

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

#if TESSELLARIUM_TEST_BUILD
// Test build only: how often the restore watch wakes (every 60 s otherwise).
void set_restore_watch_period(std::chrono::milliseconds period);
#endif

}  // namespace tessellarium
