#include <libayatana-appindicator/app-indicator.h>

#include <utility>

#include "desktop_linux/linux_desktop.h"

namespace tessellarium {

namespace {

// The icon comes from the theme until the program has an icon of its own.
constexpr const char* default_icon = "application-x-executable";

// How long a notification area has to take the icon in. Without a StatusNotifier host (a plain
// GNOME session) the indicator is created all the same but never connects, and nothing shows it.
// Registering is a few D-Bus round trips, but at login, or on a busy machine, those can take
// seconds; giving up too early turns tray mode off in a session that has a notification area.
constexpr guint host_wait_ms = 10000;

class LinuxTrayIcon final : public TrayIcon {
public:
    ~LinuxTrayIcon() override { remove(); }

    void build(const TrayTexts& texts, Handlers handlers, Built built) override {
        remove();
        handlers_ = std::make_unique<Handlers>(std::move(handlers));
        AppIndicator* indicator = app_indicator_new("app.tessellarium-tray", default_icon,
                                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!indicator)
            return built(fail("could not create the tray icon"));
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
        indicator_ = indicator;
        menu_ = menu;
        built_ = std::move(built);
        connection_handler_ =
            g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                             G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                                 if (connected)
                                     static_cast<LinuxTrayIcon*>(self)->settle(ok());
                             }),
                             this);
        wait_source_ = g_timeout_add(
            host_wait_ms,
            [](gpointer self) -> gboolean {
                auto* tray = static_cast<LinuxTrayIcon*>(self);
                tray->wait_source_ = 0;
                tray->settle(fail(std::string(no_notification_area)));
                return G_SOURCE_REMOVE;
            },
            this);
        // Registering with the host starts here and answers through the signal above.
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        gboolean connected = FALSE;
        g_object_get(indicator, "connected", &connected, nullptr);
        if (connected)
            settle(ok());
    }

    void remove() override {
        stop_waiting();
        built_ = nullptr;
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

    void stop_waiting() {
        if (wait_source_) {
            g_source_remove(wait_source_);
            wait_source_ = 0;
        }
        if (indicator_ && connection_handler_)
            g_signal_handler_disconnect(indicator_, connection_handler_);
        connection_handler_ = 0;
    }

    // The first answer wins; `built` may remove this icon, so nothing of it is used afterwards.
    void settle(Status shown) {
        if (!built_)
            return;
        stop_waiting();
        auto built = std::exchange(built_, nullptr);
        built(std::move(shown));
    }

    AppIndicator* indicator_ = nullptr;
    Built built_;
    gulong connection_handler_ = 0;
    guint wait_source_ = 0;
    GtkWidget* menu_ = nullptr;
    std::unique_ptr<Handlers> handlers_;
};

}  // namespace

std::shared_ptr<TrayIcon> make_linux_tray_icon() {
    return std::make_shared<LinuxTrayIcon>();
}

}  // namespace tessellarium
