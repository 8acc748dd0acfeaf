#pragma once

#include <memory>

#include "context/app_context.h"
#include "framework/result.h"
#include "lib/startup.h"

namespace tessellarium {

// The application context and the web-view hardening in the form start-up hands the framework:
// window entries by label, the per-window command permissions, the embedded front end and the
// hardening of every window.
// Fails when the configuration's updater entry is unreadable.
Result<HostContext> make_host_context(std::shared_ptr<const context::AppContext> app_context);

// Builds the application context from the front end embedded in the executable. The failure is
// the text start-up writes before it ends with exit code 101.
Result<HostContext> build_host_context();

}  // namespace tessellarium
