#pragma once

#include <functional>
#include <string>

#include "framework/invoke.h"
#include "framework/ipc_endpoint.h"

namespace tessellarium {

class AppHandle;

// One request of a URL scheme the program serves beside the application and IPC schemes.
struct SchemeRequest {
    std::string path;  // the URL's path, still percent-encoded
    Headers headers;
    std::string window_label;  // empty when the request comes from no known window
};

// Answers a request of its scheme. Runs on the blocking pool, so it may read files.
using SchemeHandler = std::function<HttpResponse(AppHandle& app, const SchemeRequest& request)>;

}  // namespace tessellarium
