/*
 * Enumerations that name page load stages, kinds of permission with the possible answers, and
 * stages of the application's run, without any logic.
 */
#pragma once

#include <cstdint>

namespace tessellarium {

// What the application-wide callbacks are told.
enum class PageLoadEvent { started, finished };

enum class PermissionKind {
    clipboard_read,
    microphone,
    camera,
    location,
    notifications,
    media_keys,
    pointer_lock,
    device_info,
    website_data,
    other
};
enum class PermissionAnswer { allow, deny, default_handling };

enum class RunEvent { ready, exit_requested, exit };

}  // namespace tessellarium
