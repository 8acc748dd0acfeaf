/*
 * Hands links and files to the desktop through GIO, with the path and link checks that come
 * before. A reveal makes the path absolute, groups by parent folder and then makes one show_items
 * call per group. These steps take a Shell reference, so they run the same against the real
 * desktop or a recording one.
 */
#include "shell_gate/shell.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "hardening/url.h"

namespace tessellarium::shell_gate {

namespace fs = std::filesystem;

namespace {

// Takes ownership of the error, so the caller must not use it afterwards. The text is copied
// before the free, and null gives "unknown error".
std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

// g_filename_to_uri needs an absolute path and returns null on failure, which becomes an empty
// string here.
std::string file_uri(const fs::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

class DesktopShell final : public Shell {
public:
    Status open_uri(const std::string& uri) override {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
            return fail(take_error(error));
        return ok();
    }

    Status show_items(const std::vector<std::string>& file_uris) override {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus)
            return fail(take_error(error));
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        for (const auto& uri : file_uris)
            g_variant_builder_add(&uris, "s", uri.c_str());
        // The call blocks this thread for at most 10000 milliseconds. It takes over the floating
        // parameter tuple, which in turn consumes the builder, so neither is freed here.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        // g_bus_get_sync gave a reference of our own; it is dropped before the reply is examined
        // so that both outcomes release it.
        g_object_unref(bus);
        if (!reply)
            return fail(take_error(error));
        g_variant_unref(reply);
        return ok();
    }
};

}  // namespace

Shell& desktop_shell() {
    static DesktopShell shell;
    return shell;
}

Result<fs::path> shell_absolute_path(const fs::path& path) {
    if (path.empty())
        return fail("cannot make an empty path absolute");
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return fail(error.message());
    // Normalising works on the text alone, so "sub/../a.md" loses "sub/.." even when sub does not
    // exist. Done after stat, that same path would be refused.
    absolute = absolute.lexically_normal();
    // A trailing separator names the folder itself.
    if (absolute.has_relative_path() && !absolute.has_filename())
        absolute = absolute.parent_path();
    // stat follows links, so a link whose target is gone counts as missing. Other stat failures
    // give the same text.
    struct stat info {};
    if (::stat(absolute.c_str(), &info) != 0)
        return fail("path doesn't exist");
    return absolute;
}

Status reveal_items_grouped(Shell& shell, const std::vector<fs::path>& paths) {
    std::map<fs::path, std::vector<std::string>> groups;
    for (const auto& path : paths) {
        // The whole list is checked before the first group is shown, so one path without a parent
        // means that no window opens.
        if (!path.has_relative_path())
            return fail("Path doesn't have a parent: " + path.string());
        groups[path.parent_path()].push_back(file_uri(path));
    }
    for (const auto& [parent, uris] : groups) {
        // A file manager that cannot select the item is not reported; one that is not there is.
        if (auto shown = shell.show_items(uris); !shown)
            return shown;
    }
    return ok();
}

Status reveal_paths_in_folder(Shell& shell, const fs::path& path) {
    auto absolute = shell_absolute_path(path);
    if (!absolute)
        return absolute.failure();
    return reveal_items_grouped(shell, {*absolute});
}

bool is_openable_url(std::string_view url) {
    auto parsed = hardening::parse_url(url);
    if (!parsed)
        return false;
    // The match is exact, so it relies on parse_url giving the scheme in lower case.
    constexpr std::string_view accepted[] = {"http", "https", "mailto", "tel", "sms"};
    return std::find(std::begin(accepted), std::end(accepted), parsed->scheme) !=
           std::end(accepted);
}

}  // namespace tessellarium::shell_gate
