// Our variant of the framework's notification plugin, registered as "notification": permission
// is always granted, notify shows a desktop notification at once (no schedules, channels or
// pending lists are kept), and every page gets a window.Notification that reaches notify.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessellarium::notification {

constexpr char plugin_name[] = "notification";

// What is shown. Unset fields are left to the notification server.
struct Toast {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::filesystem::path> icon;
    std::optional<std::string> sound;
    std::string application_id;
};

// Hands a toast to the desktop. Returns at once; showing happens in the background and its
// failures are not reported.
class ToastSender {
public:
    virtual ~ToastSender() = default;
    virtual void show(Toast toast) = 0;
};

struct NotificationSettings {
    std::string product_name = "Tessellarium";
    std::string identifier = "app.tessellarium";
    // An icon is used only when it is a regular file inside one of these folders; any other path
    // or URI from the page is dropped.
    std::vector<std::filesystem::path> own_folders;
};

class NotificationPlugin {
public:
    NotificationPlugin(NotificationSettings settings, std::shared_ptr<ToastSender> sender)
        : settings_(std::move(settings)), sender_(std::move(sender)) {}

    // "plugin:notification|is_permission_granted"
    nlohmann::json is_permission_granted() const { return true; }
    // "plugin:notification|request_permission"
    nlohmann::json request_permission() const { return "granted"; }
    // "plugin:notification|notify" with the command's argument object ({"options": ...}). Null,
    // or the argument reader's message.
    std::variant<nlohmann::json, std::string> notify(const nlohmann::json& arguments) const;

    // The page script with the platform placeholder filled in.
    static std::string init_script();

private:
    std::optional<std::filesystem::path> own_icon(const std::string& given) const;

    NotificationSettings settings_;
    std::shared_ptr<ToastSender> sender_;
};

}  // namespace tessellarium::notification
