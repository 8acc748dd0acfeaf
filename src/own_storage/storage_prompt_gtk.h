// The GTK secret prompt: a small window modal over its owner, built and run on the main thread
// while the asking flow waits on its blocking-pool thread. One prompt per process.
#pragma once

#include "own_storage/storage_prompt.h"

#include <gtk/gtk.h>

#include <functional>

namespace tessellarium::own_storage {

using OwnerLookup = std::function<GtkWindow*(AppHandle& app, const std::string& label)>;

// The owner is found with `owner_lookup` (the web view window of that label by default).
std::shared_ptr<StoragePrompter> make_gtk_storage_prompter(OwnerLookup owner_lookup);

}  // namespace tessellarium::own_storage
