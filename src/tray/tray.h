#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app_handle.h"

namespace tessellarium {

struct TrayTexts {
    std::string open;
    std::string settings;
    std::string quit;
};

// The notification-area icon. At most one exists; building again replaces it.
class TrayIcon {
public:
    struct Handlers {
        std::function<void(std::string_view item_id)> on_menu_item;
        std::function<void()> on_activate;  // the icon's primary or secondary activation
    };
    // ok() once a notification area shows the icon, else the failure: creating it failed, or no
    // notification area took it in time.
    using Built = std::function<void(Status)>;
    virtual ~TrayIcon() = default;
    // Replaces the icon; `built` is called once, on the main thread, unless the icon is removed
    // or replaced first.
    virtual void build(const TrayTexts& texts, Handlers handlers, Built built) = 0;
    virtual void remove() = 0;
};

// The text of a tray mode that no notification area can show.
inline constexpr std::string_view no_notification_area = "no notification area is available";

// The body of `set_tray_mode`: drops the icon, and builds it again when enabled. `answer` gets ok()
// once the icon is shown; on failure the error text, with the icon removed and "main" revealed.
// The flag is set only while a shown icon exists.
void apply_tray_mode(AppHandle& app, bool enabled, const TrayTexts& texts,
                     std::shared_ptr<TrayIcon> icon, std::function<void(Status)> answer);

// A menu choice: "tray-open", "tray-settings", "tray-quit"; any other id does nothing.
void on_tray_menu_item(AppHandle& app, std::string_view item_id);

void set_tray_mode(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium
