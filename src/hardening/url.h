#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessellarium::hardening {

// The parts of a URL that the web-view policies look at. The parser is strict: it accepts the
// normalized URLs a web view hands out and refuses anything with white space, control
// characters or backslashes rather than guess what a lenient parser would make of it.
struct ParsedUrl {
    std::string scheme;  // lowercase
    bool has_authority = false;
    std::string host;                 // lowercase for http and https
    std::optional<std::string> port;  // present when the URL names one, even an empty one
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

std::optional<ParsedUrl> parse_url(std::string_view url);

// The lowercase scheme of a URL, or the empty text when it has none.
std::string url_scheme(std::string_view url);

}  // namespace tessellarium::hardening
