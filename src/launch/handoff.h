#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "framework/plugin.h"

namespace tessellarium {

// The deep-link facility: records the current "tessellarium:" link and tells the front end.
class DeepLinks {
public:
    // Acts only when exactly one argument follows the program path and it is a URL of the
    // "tessellarium" scheme; returns whether it did.
    bool handle(AppHandle& app, const std::vector<std::string>& arguments);
    std::optional<std::string> current();

private:
    std::mutex mutex_;
    std::optional<std::string> current_;
};

// "plugin:deep-link|get_current"; its event "deep-link://new-url" carries [url].
std::unique_ptr<Plugin> make_deep_link_plugin(std::shared_ptr<DeepLinks> links);

// A second launch's command line, on the main thread.
void on_second_launch(AppHandle& app, const std::vector<std::string>& arguments,
                      const std::string& working_directory);

// What the first instance does with its own command line at start.
void queue_own_launch_files(AppHandle& app, const std::string& working_directory);

void take_pending_opens(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium
