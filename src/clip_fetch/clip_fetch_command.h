// The clip_fetch command body: {url, kind} -> the framed reply as raw bytes, or an error word.
#pragma once

#include "framework/app_handle.h"
#include "framework/invoke.h"

namespace tessellarium {

Task<void> clip_fetch_command(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
