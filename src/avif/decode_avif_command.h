// The decode_avif command body: the picture comes as the raw request body.
#pragma once

#include "framework/app_handle.h"
#include "framework/invoke.h"

namespace tessellarium {

Task<void> decode_avif_command(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
