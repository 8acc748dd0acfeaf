#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace tessellarium::hardening {

// The scheme under which the web-view framework serves the embedded front end. Its origin is
// "app://localhost", its only form on this platform: nothing serves "http(s)://app.localhost".
inline constexpr std::string_view kApplicationScheme = "app";

// Whether a web view may navigate to `url`: only the application's own pages, about:blank and
// about:srcdoc, and blob URLs made by those pages.
bool navigation_allowed(std::string_view url,
                        std::string_view application_scheme = kApplicationScheme);

// "navigation refused: " and the URL's scheme alone: the host, path and query may hold what the
// user was reading, and this line goes to the error stream.
std::string navigation_refusal_line(std::string_view url);

// The navigation handler: true lets the navigation go on; a refusal writes its one line to
// `errors`.
bool guard_navigation(std::string_view url, std::ostream& errors,
                      std::string_view application_scheme = kApplicationScheme);

}  // namespace tessellarium::hardening
