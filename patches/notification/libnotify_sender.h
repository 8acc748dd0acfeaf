// Desktop notifications through libnotify (org.freedesktop.Notifications on the session bus).
#pragma once

#include <memory>
#include <string>

#include "notification/notification_plugin.h"

namespace tessellarium::notification {

// `application_name` is what the notification server shows as the sender ("Tessellarium").
std::shared_ptr<ToastSender> make_libnotify_sender(const std::string& application_name);

}  // namespace tessellarium::notification
