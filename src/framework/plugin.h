#pragma once

#include <string>
#include <string_view>

#include "framework/handlers.h"
#include "framework/invoke.h"
#include "framework/result.h"
#include "framework/window.h"

namespace tessellarium {

class AppHandle;

// A plugin answers the commands "plugin:<name>|<command>". Plugins are initialised during the
// build in the order they were registered.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual Status initialize(AppHandle&) { return ok(); }
    // Script put into every web view at document start, before the page's own scripts.
    virtual std::string page_script() const { return {}; }
    // Takes over `invoke` and returns true when `command` is one of this plugin's; returns false
    // (leaving the call unanswered) otherwise.
    virtual bool handle(AppHandle& app, std::string_view command, Invoke& invoke) = 0;

    // A window was built, before it is first shown (main thread).
    virtual void window_created(AppHandle&, Window&) {}
    // Every window event, after the application's own handler (main thread).
    virtual void window_event(AppHandle&, Window&, const WindowEvent&) {}
    // The run events, after the application's own callback (main thread).
    virtual void run_event(AppHandle&, RunEvent) {}
};

}  // namespace tessellarium
