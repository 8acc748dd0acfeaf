#pragma once

#include <string>
#include <string_view>

namespace tessellarium {

// The script put into the top frame of every web view at document start. It defines the
// non-writable, non-configurable global `window.__TESSELLARIUM_INTERNALS__` with `invoke`,
// `listen`, `emit`, `emitTo` and `metadata`, whose presence tells the front end it runs in the
// native shell. It does nothing on a page outside `app_origin`, so the key never reaches one.
std::string ipc_script(std::string_view invoke_key, std::string_view window_label,
                       std::string_view app_origin, std::string_view ipc_base_url);

}  // namespace tessellarium
