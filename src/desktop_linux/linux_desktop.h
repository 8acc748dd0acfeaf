#pragma once

#include <memory>

#include "file_types/file_types.h"
#include "framework/app_handle.h"
#include "framework/plugin.h"
#include "global_shortcut/global_shortcut.h"
#include "title_bar/title_bar.h"
#include "tray/tray.h"
#include "updates/update_feed.h"
#include "vedud/vedud_window.h"

namespace tessellarium {

// The Linux answers behind the desktop integration's interfaces: GDK and X11 for the pointer,
// monitors and the active window; libayatana-appindicator for the tray; keybinder for the key
// grab or, under Wayland, the desktop portal over GDBus; GIO for default applications; GTK style
// for the title bar.
std::shared_ptr<VedudPlatform> make_linux_vedud_platform();
std::shared_ptr<TrayIcon> make_linux_tray_icon();
std::shared_ptr<ShortcutRegistrar> make_linux_shortcut_registrar();
std::shared_ptr<DefaultApps> make_gio_default_apps();
std::shared_ptr<TitleBarPainter> make_gtk_title_bar_painter();

// Answers the page's script dialogs of "main" natively (main thread).
void install_script_dialogs(AppHandle& app, Window& window);

// "plugin:process|exit" and "plugin:process|restart".
std::unique_ptr<Plugin> make_process_plugin();
// "plugin:updater|...": `check` asks the release feed named by `settings`; a Debian install is
// updated by the package manager. Without settings, `check` answers that no endpoint is set.
std::unique_ptr<Plugin> make_linux_updater_plugin(std::optional<UpdaterSettings> settings);

}  // namespace tessellarium
