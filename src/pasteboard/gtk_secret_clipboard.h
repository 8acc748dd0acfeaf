// The secret clipboard on GTK: the CLIPBOARD selection with the text targets plus
// "x-kde-passwordManagerHint" = "secret", which clipboard managers take as "do not record".
#pragma once

#include <memory>

#include "pasteboard/secret_clipboard.h"

namespace tessellarium::pasteboard {

// Every clipboard call runs on the GTK main thread: directly when called there, else posted to
// the default main context and awaited. GTK must be initialised first.
std::unique_ptr<SecretClipboard> make_gtk_secret_clipboard();

// The scheduler for SecretCopies that runs its actions on the GTK main loop.
ClearScheduler gtk_main_loop_scheduler();

}  // namespace tessellarium::pasteboard
