#pragma once

#include "lib/startup.h"

namespace tessellarium {

// Stands in for the application context and the web-view hardening until they land: the "main"
// window entry, the permissions of the framework's core commands, a small built-in page and a
// navigation rule that keeps the web view on the application origin. Replaced in one step.
HostContext interim_host_context();

}  // namespace tessellarium
