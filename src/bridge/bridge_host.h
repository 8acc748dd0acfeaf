#pragma once

// The bridge inside the running app: its four commands, the start-up probe and the shutdown that
// quit, exit, update restart and page loads call. The server itself is in bridge_commands.h.

#include <memory>

#include "bridge/bridge_commands.h"
#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "framework/runtime.h"

namespace tessellarium {

// The app's one bridge service, made on first use and kept in the app's managed state.
std::shared_ptr<bridge::BridgeService> app_bridge(AppHandle& app);

// Stops the running bridge, if any. No arguments, never fails, callable from any thread any number
// of times; does not wait.
void bridge_shutdown();

// The setup hook's step: with the pointer-file path resolved, probes for a stale pointer file as
// an unjoined task; without it, nothing happens.
void start_bridge_startup_probe(AppHandle& app);

Task<void> bridge_start(AppHandle& app, Invoke invoke);
Task<void> bridge_stop(AppHandle& app, Invoke invoke);
Task<void> bridge_take(AppHandle& app, Invoke invoke);
Task<void> bridge_reply(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
