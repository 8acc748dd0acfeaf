#include "tray/tray.h"

#include "framework/arguments.h"
#include "host_hooks/host_hooks.h"
#include "lib/main_show.h"

namespace tessellarium {

Status apply_tray_mode(AppHandle& app, bool enabled, const TrayTexts& texts, TrayIcon* icon) {
    tray_mode_flag().store(false);
    if (icon)
        icon->remove();
    if (!enabled) {
        show_main_window(app, ShowReason::reveal, false);
        return ok();
    }
    Status built =
        icon ? icon->build(texts, {[&app](std::string_view id) { on_tray_menu_item(app, id); },
                                   [&app] { show_main_window(app, ShowReason::reveal, false); }})
             : Status(fail("no notification area is available"));
    if (!built) {
        show_main_window(app, ShowReason::reveal, false);
        return built;
    }
    tray_mode_flag().store(true);
    return ok();
}

void on_tray_menu_item(AppHandle& app, std::string_view item_id) {
    if (item_id == "tray-open") {
        show_main_window(app, ShowReason::reveal, false);
    } else if (item_id == "tray-settings") {
        show_main_window(app, ShowReason::reveal, false);
        app.events().emit("zq-tray-settings", nullptr);
    } else if (item_id == "tray-quit") {
        if (auto hooks = app.managed().get<HostHooks>(); hooks && hooks->bridge_shutdown)
            hooks->bridge_shutdown();
        app.exit(0);
    }
}

void set_tray_mode(AppHandle& app, Invoke& invoke) {
    auto enabled = read_argument<bool>(invoke, "enabled");
    if (!enabled)
        return (void)invoke.resolver.reject(enabled.error());
    TrayTexts texts;
    for (auto [key, target] :
         {std::pair{"open", &texts.open}, std::pair{"settings", &texts.settings},
          std::pair{"quit", &texts.quit}}) {
        auto text = read_argument<std::string>(invoke, key);
        if (!text)
            return (void)invoke.resolver.reject(text.error());
        *target = std::move(*text);
    }
    auto icon = app.managed().get<TrayIcon>();
    auto applied = apply_tray_mode(app, *enabled, texts, icon.get());
    if (!applied)
        return (void)invoke.resolver.reject(applied.error());
    invoke.resolver.resolve(nullptr);
}

}  // namespace tessellarium
