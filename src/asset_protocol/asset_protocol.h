#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/path_scope.h"
#include "framework/scheme_handler.h"
#include "fs_plugin/file_scope.h"

namespace tessellarium::asset_protocol {

inline constexpr std::string_view asset_scheme = "asset";

// The file a URL path names: "/" followed by the percent-encoded absolute path (the page's usual
// form), or the absolute path itself. None when it does not decode to an absolute path.
std::optional<std::string> asset_file_path(std::string_view url_path);

// Serves one local file: 200 with its bytes, 404 when it does not exist, 403 when it is not a
// regular file, is not granted in `scope`, or `deny` matches it (as written or as the open file
// really is, so a link cannot lead into a denied folder), 400 for a malformed path. Pipes and
// devices never block the read.
HttpResponse serve_asset_file(std::string_view url_path, const fs_plugin::FileScope* scope,
                              const context::DenyRule& deny);

// The scheme's handler: grants from the application's AssetScope, `deny_patterns` (with their
// folder variables) filled in from `directories`.
SchemeHandler make_asset_handler(const std::vector<std::string>& deny_patterns,
                                 const context::BaseDirectories& directories);

}  // namespace tessellarium::asset_protocol
