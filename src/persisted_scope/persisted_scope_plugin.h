#pragma once

#include <memory>

#include "framework/plugin.h"

namespace tessellarium::persisted_scope {

// Keeps the file-system scope across starts in ".persisted-scope" of the roaming folder: restores
// it when set up (after the file-system plugin) and saves it after every grant, under the same
// lock as every other writer of that file.
std::unique_ptr<Plugin> make_persisted_scope_plugin();

}  // namespace tessellarium::persisted_scope
