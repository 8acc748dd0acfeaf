/*
 * Switches the notification-area icon on and off and carries out its menu choices. The command
 * reads its arguments, then `apply_tray_mode` clears the flag, removes the old icon and builds a
 * new one if asked. The flag goes up again only in the build callback, once the icon is shown. The
 * disabled, iconless and failed cases reveal the main window instead, so it can be reached without
 * an icon.
 */
#include "tray/tray.h"

#include "framework/arguments.h"
#include "host_hooks/host_hooks.h"
#include "lib/main_show.h"

namespace tessellarium {

void apply_tray_mode(AppHandle& app, bool enabled, const TrayTexts& texts,
                     std::shared_ptr<TrayIcon> icon, std::function<void(Status)> answer) {
    // Cleared before the old icon goes, so the flag does not stay set while the icon is being
    // replaced.
    tray_mode_flag().store(false);
    if (icon)
        icon->remove();
    if (!enabled) {
        show_main_window(app, ShowReason::reveal, false);
        return answer(ok());
    }
    if (!icon) {
        show_main_window(app, ShowReason::reveal, false);
        return answer(fail(std::string(no_notification_area)));
    }
    TrayIcon::Handlers handlers{[&app](std::string_view id) { on_tray_menu_item(app, id); },
                                [&app] { show_main_window(app, ShowReason::reveal, false); }};
    // `icon` itself is moved into the callback, which keeps the tray object alive for the
    // `remove()` there, so the call goes through a raw pointer taken beforehand.
    TrayIcon* built_icon = icon.get();
    built_icon->build(texts, std::move(handlers),
                      [&app, icon = std::move(icon), answer = std::move(answer)](Status shown) {
                          if (!shown) {
                              // An icon nobody shows would leave a closed "main" with no way back.
                              icon->remove();
                              show_main_window(app, ShowReason::reveal, false);
                              return answer(shown);
                          }
                          tray_mode_flag().store(true);
                          answer(ok());
                      });
}

void on_tray_menu_item(AppHandle& app, std::string_view item_id) {
    if (item_id == "tray-open") {
        show_main_window(app, ShowReason::reveal, false);
    } else if (item_id == "tray-settings") {
        show_main_window(app, ShowReason::reveal, false);
        app.events().emit("zq-tray-settings", nullptr);
    } else if (item_id == "tray-quit") {
        // The bridge is shut down before the exit is requested. Without hooks, or with this one
        // empty, the exit goes ahead alone.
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
        // The labels are required even when `enabled` is false, and the first bad one rejects the
        // call before the tray changes.
        auto text = read_argument<std::string>(invoke, key);
        if (!text)
            return (void)invoke.resolver.reject(text.error());
        *target = std::move(*text);
    }
    // The resolver is captured by value because the answer may come after this command has
    // returned.
    apply_tray_mode(app, *enabled, texts, app.managed().get<TrayIcon>(),
                    [resolver = invoke.resolver](Status applied) {
                        if (!applied)
                            return (void)resolver.reject(applied.error());
                        resolver.resolve(nullptr);
                    });
}

}  // namespace tessellarium
