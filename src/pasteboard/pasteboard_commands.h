// The clipboard commands and the host's clear-now hook, over the process-wide SecretCopies.
#pragma once

#include <memory>

#include "framework/app_handle.h"
#include "framework/invoke.h"
#include "pasteboard/secret_clipboard.h"

namespace tessellarium {

// Places the process-wide secret copier (over `clipboard`) in managed state; its clear timers run
// on the async runtime. Called once at start.
void install_secret_clipboard(AppHandle& app,
                              std::unique_ptr<pasteboard::SecretClipboard> clipboard);

// Clears a copied secret that is still armed and unchanged; for the exit event and the update
// restart. Safe to call when nothing was installed or copied.
void clear_secret_if_latest(AppHandle& app);

// pasteboard_copy_secret {text, clearAfterSecs} -> null, or an error text.
Task<void> pasteboard_copy_secret(AppHandle& app, Invoke invoke);
// pasteboard_pictures {} -> [].
Task<void> pasteboard_pictures(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
