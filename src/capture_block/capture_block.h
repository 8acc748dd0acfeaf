#pragma once

#include <atomic>

#include "framework/app_handle.h"

namespace tessellarium {

// The last capture-block choice; read by the quick-note window each time it is shown.
std::atomic<bool>& capture_block_flag();

// Visible windows get the protection at once; a hidden "main" keeps it pending until its next
// show. Linux has no way to keep a window out of captures, so the windows ignore it, but the
// state is kept so the front end sees one behaviour everywhere.
void set_capture_block(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium
