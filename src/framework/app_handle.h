#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_dirs.h"
#include "framework/context_hooks.h"
#include "framework/events.h"
#include "framework/managed_state.h"
#include "framework/result.h"
#include "framework/runtime.h"
#include "framework/window.h"

namespace tessellarium {

// The running application as commands, handlers and plugins reach it. Lives for the whole process.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Queues `task` to run on the main thread; work queued before the event loop starts runs once
    // it does. False when the event loop is gone.
    virtual bool run_on_main_thread(std::function<void()> task) = 0;
    virtual Runtime& runtime() = 0;
    virtual EventBus& events() = 0;
    virtual ManagedState& managed() = 0;
    virtual const AppDirectories& directories() const = 0;
    virtual const PackageInfo& package() const = 0;
    // The process's arguments, the program path first.
    virtual const std::vector<std::string>& arguments() const = 0;

    // The window with this label, or null. Any thread may look; operations on the window belong on
    // the main thread.
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    // Builds a window with its web view (main thread).
    virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
    // Ends the event loop; the process then exits with `code` (any thread).
    virtual void exit(int code) = 0;
};

}  // namespace tessellarium
