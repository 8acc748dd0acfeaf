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
    virtual ~TrayIcon() = default;
    virtual Status build(const TrayTexts& texts, Handlers handlers) = 0;
    virtual void remove() = 0;
};

// The body of `set_tray_mode`: drops the icon, and builds it again when enabled. On failure the
// error text is the answer and "main" is revealed. The flag is set only while an icon exists.
Status apply_tray_mode(AppHandle& app, bool enabled, const TrayTexts& texts, TrayIcon* icon);

// A menu choice: "tray-open", "tray-settings", "tray-quit"; any other id does nothing.
void on_tray_menu_item(AppHandle& app, std::string_view item_id);

void set_tray_mode(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium
