/*
 * Turns a page's notify arguments into a toast and hands it to the sender. The options are read
 * and checked first, and a failure comes back as text before anything is shown. Icons go through
 * own_icon, which gets a path from local_path_of and checks it against the configured folders; a
 * refused icon is dropped and the toast still goes out. The page script is prepared separately by
 * filling in its placeholder.
 */
#include "notification/notification_plugin.h"

#include <system_error>

#include "notification/notification_data.h"

namespace tessellarium::notification {

extern const char notification_script_source[];

namespace {

std::optional<std::filesystem::path> local_path_of(const std::string& given) {
    constexpr std::string_view file_scheme = "file://";
    std::string text = given;
    if (text.starts_with(file_scheme)) {
        text = text.substr(file_scheme.size());
        // Only file URLs of this machine, and no escapes that would need decoding.
        if (!text.starts_with("/") || text.find('%') != std::string::npos ||
            text.find_first_of("?#") != std::string::npos) {
            return std::nullopt;
        }
    }
    std::filesystem::path path(text);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::optional<std::filesystem::path> NotificationPlugin::own_icon(const std::string& given) const {
    auto path = local_path_of(given);
    if (!path) {
        return std::nullopt;
    }
    // Resolving links and dot-dot parts first means the folder test sees where the file really
    // lies.
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(*path, error);
    if (error || !std::filesystem::is_regular_file(resolved, error)) {
        return std::nullopt;
    }
    for (const auto& folder : settings_.own_folders) {
        std::filesystem::path root = std::filesystem::canonical(folder, error);
        if (error) {
            continue;
        }
        // With root /data, /data/icons/a.png gives icons/a.png, while /other/a.png gives
        // ../other/a.png and is refused by its first part.
        auto relative = resolved.lexically_relative(root);
        if (!relative.empty() && *relative.begin() != "..") {
            return resolved;
        }
    }
    return std::nullopt;
}

std::variant<nlohmann::json, std::string> NotificationPlugin::notify(
    const nlohmann::json& arguments) const {
    if (!arguments.is_object() || !arguments.contains("options")) {
        return std::string(
            "invalid args `options` for command `notify`: command notify missing "
            "required key options");
    }
    auto read = read_notification_data(arguments["options"]);
    if (auto* message = std::get_if<std::string>(&read)) {
        return "invalid args `options` for command `notify`: " + *message;
    }
    const NotificationData& data = std::get<NotificationData>(read);
    Toast toast;
    toast.title = data.title.value_or(settings_.product_name);
    toast.body = data.body;
    if (data.icon) {
        toast.icon = own_icon(*data.icon);
    }
    if (data.sound) {
        toast.sound = *data.sound == "default" ? "Default" : *data.sound;
    }
    toast.application_id = settings_.identifier;
    sender_->show(std::move(toast));
    return nlohmann::json(nullptr);
}

std::string NotificationPlugin::init_script() {
    std::string script = notification_script_source;
    const std::string placeholder = "__TEMPLATE_windows__";
    // Permission is always granted here, so the page starts out granted without asking.
    for (auto at = script.find(placeholder); at != std::string::npos;
         at = script.find(placeholder, at)) {
        // The search goes on from the replaced spot; true does not contain the placeholder, so the
        // loop ends.
        script.replace(at, placeholder.size(), "true");
    }
    return script;
}

}  // namespace tessellarium::notification
