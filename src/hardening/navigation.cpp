/*
 * Decides whether a web view may go to a URL, and writes one line when it may not.
 * `guard_navigation` asks `navigation_allowed`, which parses the URL and matches it against a
 * short allow list; anything unparsed or unlisted is refused.
 */
#include "hardening/navigation.h"

#include <ostream>

#include "hardening/url.h"

namespace tessellarium::hardening {

namespace {

bool allowed(const ParsedUrl& url, std::string_view application_scheme, int depth) {
    if (url.scheme == application_scheme) {
        // An explicit port is refused, since the origin has none.
        return url.has_authority && url.host == "localhost" && !url.port;
    }
    if (url.scheme == "about") {
        return !url.has_authority && (url.path == "blank" || url.path == "srcdoc");
    }
    if (url.scheme == "blob") {
        // The inner URL is the origin that made the blob. Only one level is allowed.
        if (depth > 0 || url.has_authority) {
            return false;
        }
        auto inner = parse_url(url.path);
        if (!inner || inner->scheme == "blob") {
            return false;
        }
        return allowed(*inner, application_scheme, depth + 1);
    }
    return false;
}

}  // namespace

bool navigation_allowed(std::string_view url, std::string_view application_scheme) {
    auto parsed = parse_url(url);
    return parsed && allowed(*parsed, application_scheme, 0);
}

std::string navigation_refusal_line(std::string_view url) {
    return "navigation refused: " + url_scheme(url) + "\n";
}

bool guard_navigation(std::string_view url, std::ostream& errors,
                      std::string_view application_scheme) {
    if (navigation_allowed(url, application_scheme)) {
        return true;
    }
    errors << navigation_refusal_line(url) << std::flush;
    return false;
}

}  // namespace tessellarium::hardening
