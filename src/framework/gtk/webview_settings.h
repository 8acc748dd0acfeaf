#pragma once

#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace tessellarium {

// Sets boolean properties of a web view's settings by name. Returns the names this WebKitGTK
// does not have (or that are not boolean); those are left alone.
std::vector<std::string> apply_boolean_webview_settings(
    WebKitSettings* settings, const std::vector<std::pair<std::string, bool>>& values);

}  // namespace tessellarium
