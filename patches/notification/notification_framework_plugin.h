// The notification plugin as the framework registers it: "plugin:notification|<command>" and the
// page script.
#pragma once

#include <memory>

#include "framework/plugin.h"
#include "notification/notification_plugin.h"

namespace tessellarium::notification {

std::unique_ptr<Plugin> make_notification_plugin(std::shared_ptr<ToastSender> sender);

}  // namespace tessellarium::notification
