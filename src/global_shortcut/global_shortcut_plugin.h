#pragma once

#include <functional>
#include <memory>

#include "framework/plugin.h"
#include "global_shortcut/global_shortcut.h"

namespace tessellarium {

// The "global-shortcut" plugin: the shortcut facility the quick-note shortcut uses. It places
// `registrar` in the managed state and sends every press of a shortcut it registered to `handler`.
// Its commands ("register", "unregister", "unregister_all", "is_registered") exist, but the
// command permissions admit none of them for any window: the page sets its shortcut only through
// `set_vedud_shortcut`.
std::unique_ptr<Plugin> make_global_shortcut_plugin(std::shared_ptr<ShortcutRegistrar> registrar,
                                                    std::function<void(AppHandle&)> handler);

}  // namespace tessellarium
