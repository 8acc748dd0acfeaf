#pragma once

// The eight key-store commands as the command table runs them: each reads its arguments with the
// framework's reader, runs its work on the blocking pool and answers once.

#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"

namespace tessellarium {

Task<void> device_key_create_command(AppHandle& app, Invoke invoke);
Task<void> device_key_open_command(AppHandle& app, Invoke invoke);
Task<void> biometric_available_command(AppHandle& app, Invoke invoke);
Task<void> biometric_tpm_missing_command(AppHandle& app, Invoke invoke);
Task<void> biometric_key_create_command(AppHandle& app, Invoke invoke);
Task<void> biometric_key_open_command(AppHandle& app, Invoke invoke);
Task<void> biometric_key_delete_command(AppHandle& app, Invoke invoke);
Task<void> biometric_authenticate_command(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
