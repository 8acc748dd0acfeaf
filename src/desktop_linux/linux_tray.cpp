#include <libayatana-appindicator/app-indicator.h>

#include "desktop_linux/linux_desktop.h"

namespace tessellarium {

namespace {

// The icon comes from the theme until the program has an icon of its own.
constexpr const char* default_icon = "application-x-executable";

class LinuxTrayIcon final : public TrayIcon {
public:
    ~LinuxTrayIcon() override { remove(); }

    Status build(const TrayTexts& texts, Handlers handlers) override {
        remove();
        handlers_ = std::make_unique<Handlers>(std::move(handlers));
        AppIndicator* indicator = app_indicator_new("app.tessellarium-tray", default_icon,
                                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!indicator)
            return fail("could not create the tray icon");
        GtkWidget* menu = gtk_menu_new();
        GtkWidget* open = add_item(menu, texts.open, "tray-open");
        add_item(menu, texts.settings, "tray-settings");
        add_item(menu, texts.quit, "tray-quit");
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator, GTK_MENU(menu));
        // Indicators have no left click; the secondary activation (middle click) opens "main"
        // like the first menu item does.
        app_indicator_set_secondary_activate_target(indicator, open);
        app_indicator_set_title(indicator, "Tessellarium");
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        indicator_ = indicator;
        menu_ = menu;
        return ok();
    }

    void remove() override {
        if (indicator_) {
            app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(indicator_);
            indicator_ = nullptr;
        }
        menu_ = nullptr;
        handlers_.reset();
    }

private:
    struct ItemData {
        LinuxTrayIcon* tray;
        std::string id;
    };

    GtkWidget* add_item(GtkWidget* menu, const std::string& text, const char* id) {
        GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
        auto* data = new ItemData{this, id};
        g_signal_connect_data(
            item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer pointer) {
                auto* data = static_cast<ItemData*>(pointer);
                if (data->tray->handlers_ && data->tray->handlers_->on_menu_item) {
                    // The handler may remove the icon; keep the id alive for the call.
                    std::string id = data->id;
                    auto handler = data->tray->handlers_->on_menu_item;
                    handler(id);
                }
            }),
            data, +[](gpointer pointer, GClosure*) { delete static_cast<ItemData*>(pointer); },
            GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        return item;
    }

    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::unique_ptr<Handlers> handlers_;
};

}  // namespace

std::shared_ptr<TrayIcon> make_linux_tray_icon() {
    return std::make_shared<LinuxTrayIcon>();
}

}  // namespace tessellarium
