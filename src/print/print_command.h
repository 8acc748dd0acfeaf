// The print_html command body: reads the print job, then refuses; the web view prints here.
#pragma once

#include "framework/app_handle.h"
#include "framework/invoke.h"

namespace tessellarium {

Task<void> print_html_command(AppHandle& app, Invoke invoke);

}  // namespace tessellarium
