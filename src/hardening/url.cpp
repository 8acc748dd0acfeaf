/*
 * Splits a URL into its parts by cutting views off a shrinking remainder. parse_url first refuses
 * forbidden bytes, then takes the scheme from url_scheme, the fragment, the query and the
 * authority in that order; what is left is the path. The order matters, since each cut relies on
 * the earlier ones having removed their delimiters.
 */
#include "hardening/url.h"

namespace tessellarium::hardening {

namespace {

char lower(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

std::string lowercase(std::string_view text) {
    std::string result(text);
    for (char& character : result) {
        character = lower(character);
    }
    return result;
}

bool is_alpha(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

bool is_scheme_character(char character) {
    return is_alpha(character) || (character >= '0' && character <= '9') || character == '+' ||
           character == '-' || character == '.';
}

}  // namespace

std::string url_scheme(std::string_view url) {
    auto colon = url.find(':');
    // Finding a colon proves the text is not empty, so url[0] can be read here.
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) {
        return {};
    }
    for (std::size_t index = 1; index < colon; ++index) {
        if (!is_scheme_character(url[index])) {
            return {};
        }
    }
    return lowercase(url.substr(0, colon));
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
    for (char character : url) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // refused as control characters.
        auto byte = static_cast<unsigned char>(character);
        if (byte <= 0x20 || byte == 0x7f || character == '\\') {
            return std::nullopt;
        }
    }
    ParsedUrl parsed;
    parsed.scheme = url_scheme(url);
    if (parsed.scheme.empty()) {
        return std::nullopt;
    }
    // Lowercasing keeps the length, so the scheme's size still locates the colon in the original
    // text.
    std::string_view rest = url.substr(parsed.scheme.size() + 1);

    // The fragment goes first because it may contain a '?' that does not start a query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        parsed.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        parsed.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        parsed.has_authority = true;
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        // User information ends at the last '@' and is dropped before the colon search, or
        // User:pw@host would yield User as the host.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        // An IPv6 host contains colons itself, so its end is the bracket: [::1]:80 gives host
        // [::1] and port 80.
        if (authority.starts_with('[')) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            host = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') {
                    return std::nullopt;
                }
                parsed.port = std::string(after.substr(1));
            }
        } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            parsed.port = std::string(authority.substr(colon + 1));
        }
        // Other schemes keep the host's case and may have an empty host.
        bool special = parsed.scheme == "http" || parsed.scheme == "https";
        parsed.host = special ? lowercase(host) : std::string(host);
        if (special && parsed.host.empty()) {
            return std::nullopt;
        }
    }
    parsed.path = std::string(rest);
    return parsed;
}

}  // namespace tessellarium::hardening
