#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "hardening/browser_args.h"

namespace tessellarium::hardening {

// Sets each boolean property of the plan on the web view's settings. Returns the properties that
// this WebKitGTK does not have (or that are not boolean), which are left alone.
std::vector<std::string> apply_webkit_settings(WebKitSettings* settings,
                                               const WebKitSettingsPlan& plan);

// Marks the application scheme secure (so the page is a secure context: WebCrypto's subtle,
// IndexedDB, Web Locks and BroadcastChannel are available) and CORS-enabled (so its pages may
// fetch from each other and from the IPC endpoint).
void register_application_scheme_security(WebKitWebContext* context, std::string_view scheme);

}  // namespace tessellarium::hardening
