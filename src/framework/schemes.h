#pragma once

#include <string_view>

namespace tessellarium {

// The application scheme serves the front end; pages live on app://localhost. It is registered
// secure and CORS-enabled so that the page is a secure context (WebCrypto, Web Locks) with an
// origin of its own (IndexedDB, BroadcastChannel).
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_origin = "app://localhost";

// The IPC endpoint: POST ipc://localhost/<command key>.
inline constexpr std::string_view ipc_scheme = "ipc";
inline constexpr std::string_view ipc_base_url = "ipc://localhost/";

}  // namespace tessellarium
