/*
 * Asks GIO which program opens a content type, and makes Tessellarium's own desktop entry the
 * default for one. Both calls take their own string copy of the type, because GIO needs a
 * terminated C string and a string_view need not be one.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "desktop_linux/linux_desktop.h"

namespace tessellarium {

namespace {

// The desktop entry this program is installed under.
constexpr const char* desktop_entry_id = "app.tessellarium.desktop";

class GioDefaultApps final : public DefaultApps {
public:
    std::optional<Handler> default_for(std::string_view content_type) override {
        std::string type(content_type);
        GAppInfo* info = g_app_info_get_default_for_type(type.c_str(), FALSE);
        if (!info)
            return std::nullopt;
        Handler handler;
        // GIO may return null here, and a std::string must not be assigned null; the field then
        // keeps its initial value.
        if (const char* executable = g_app_info_get_executable(info))
            handler.executable = executable;
        if (const char* name = g_app_info_get_display_name(info); name && *name)
            handler.display_name = name;
        g_object_unref(info);
        return handler;
    }

    Status claim(std::string_view content_type) override {
        GDesktopAppInfo* info = g_desktop_app_info_new(desktop_entry_id);
        if (!info)
            return fail("Tessellarium's desktop entry is not installed.");
        std::string type(content_type);
        GError* error = nullptr;
        gboolean set = g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error);
        g_object_unref(info);
        if (!set) {
            // The text is copied into a std::string before g_error_free releases the memory it
            // points to.
            std::string message = error ? error->message : "the system refused the change";
            if (error)
                g_error_free(error);
            return fail(message);
        }
        return ok();
    }
};

}  // namespace

std::shared_ptr<DefaultApps> make_gio_default_apps() {
    return std::make_shared<GioDefaultApps>();
}

}  // namespace tessellarium
