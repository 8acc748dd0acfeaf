/*
 * Assembles the application's configuration from fixed values and the build's settings, and holds
 * the checks and parsers for such values. Data flows from configured_build_settings through
 * make_app_config, which copies the origins into the content security policy and the plugin
 * settings without checking them. The check functions return an error text or nothing, whereas the
 * parsers return a value or nothing. These functions keep no shared state, so they can be called
 * in any order.
 */
#include "context/app_config.h"

#include <charconv>
#include <cstring>

#include "context/build_settings.h"
#include "text/base64.h"

namespace tessellarium::context {

BuildSettings configured_build_settings() {
    return BuildSettings{
        .marketing_origin = TESSELLARIUM_MARKETING_ORIGIN,
        .sync_origin = TESSELLARIUM_SYNC_ORIGIN,
        .files_origin = TESSELLARIUM_FILES_ORIGIN,
        .release_origin = TESSELLARIUM_RELEASE_ORIGIN,
        .tiles_origin = TESSELLARIUM_TILES_ORIGIN,
        .plugin_catalogue_origin = TESSELLARIUM_PLUGIN_CATALOGUE_ORIGIN,
        .web_app_host = TESSELLARIUM_WEB_APP_HOST,
        .updater_public_key = TESSELLARIUM_UPDATER_PUBLIC_KEY,
    };
}

// Two directives become, for example, "default-src 'self'; object-src 'none'". Names and sources
// are copied without escaping, so a space or semicolon inside a source would start a new source or
// directive.
std::string format_content_security_policy(const ContentSecurityPolicy& policy) {
    std::string text;
    for (const auto& directive : policy) {
        if (!text.empty()) {
            text += "; ";
        }
        text += directive.name;
        for (const auto& source : directive.sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

// Accepts exactly three dot-separated numbers: "0.974.1" gives 0, 974 and 1. Too few parts, a
// sign, an empty part or a number too large for 64 bits gives nothing.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t index = 0; index < 3; ++index) {
        if (index > 0) {
            if (cursor == end || *cursor != '.') {
                return std::nullopt;
            }
            ++cursor;
        }
        // Leading zeros are not allowed in a version number part, except for "0" itself.
        if (cursor != end && *cursor == '0' && cursor + 1 != end && cursor[1] >= '0' &&
            cursor[1] <= '9') {
            return std::nullopt;
        }
        auto [next, error] = std::from_chars(cursor, end, *parts[index]);
        if (error != std::errc{} || next == cursor) {
            return std::nullopt;
        }
        cursor = next;
    }
    if (cursor != end) {
        return std::nullopt;
    }
    return version;
}

// The pointer refers to an element of windows, so it goes stale when that list is changed or the
// config is destroyed. With duplicate labels the first entry wins.
const WindowConfig* AppConfig::window(std::string_view label) const {
    for (const auto& entry : windows) {
        if (entry.label == label) {
            return &entry;
        }
    }
    return nullptr;
}

std::string AppConfig::content_security_policy_text() const {
    return format_content_security_policy(content_security_policy);
}

namespace {

WindowConfig main_window_config() {
    WindowConfig window;
    window.label = "main";
    window.create_at_start = false;
    window.url = "index.html";
    window.title = "Tessellarium";
    window.inner_size = {1440, 900};
    window.min_inner_size = Size{480, 480};
    return window;
}

// A directive named here replaces default-src for its kind of resource instead of adding to it,
// which is why 'self' is repeated. base-uri and form-action do not fall back to default-src at
// all, so they have to be written out. Inline code is allowed for styles only.
ContentSecurityPolicy content_security_policy(const BuildSettings& settings) {
    return {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"connect-src",
         {"'self'", "data:", "blob:", "ipc://localhost", "http://ipc.localhost",
          settings.marketing_origin, settings.sync_origin, settings.files_origin,
          settings.release_origin, settings.tiles_origin, settings.plugin_catalogue_origin}},
        {"img-src",
         {"'self'", "data:", "blob:", "asset:", "http://asset.localhost",
          settings.marketing_origin}},
        {"font-src", {"'self'", "data:"}},
        {"media-src", {"'self'", "blob:"}},
        {"worker-src", {"'self'", "blob:"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'none'"}},
        {"form-action", {"'none'"}},
    };
}

}  // namespace

AppConfig make_app_config(const BuildSettings& settings) {
    AppConfig config;
    config.product_name = "Tessellarium";
    config.version = "0.974.1";
    config.identifier = "app.tessellarium";
    config.description = "Tessellarium - private notes, encrypted on your device";
    config.package_name = "tessellarium";
    config.windows = {main_window_config()};
    config.content_security_policy = content_security_policy(settings);
    // Covers the application's own data directories and common places for keys and credentials.
    // One entry spells out the identifier set above, so the two must change together.
    config.asset_scope_deny = {
        "$APPDATA/**",
        "$APPLOCALDATA/**",
        "$APPCONFIG/**",
        "$APPCACHE/**",
        "$HOME/AppData/**",
        "$HOME/Library/WebKit/**",
        "$HOME/Library/Application Support/app.tessellarium/**",
        "$HOME/.ssh/**",
        "$HOME/.gnupg/**",
        "$HOME/.aws/**",
        "$HOME/.kube/**",
        "$HOME/.docker/**",
        "$HOME/.config/gh/**",
        "$HOME/.local/share/keyrings/**",
    };
    config.bundle.icons = {
        "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.png",
        "icons/icon.icns", "icons/icon.ico",    "icons/Assets.car",
    };
    config.bundle.minimum_macos_version = "10.13";
    config.bundle.minimum_ios_version = "15.0";
    // Brace depth decides the JSON shape: a list made up only of pairs that start with a string
    // becomes an object, and other lists become arrays. So "schemes" holds an array of one string,
    // and the extra braces under "mobile" make an array holding one object.
    config.plugins["deep-link"] = {
        {"desktop", {{"schemes", {"tessellarium"}}}},
        {"mobile",
         {{{"scheme", {"https"}},
           {"host", settings.web_app_host},
           {"pathPrefix", {"/auth/callback", "/note"}},
           {"appLink", true}}}},
    };
    config.plugins["fs"] = {{"requireLiteralLeadingDot", true}};
    // The path is appended directly, so release_origin must not end in a slash; check_https_origin
    // refuses one that does. The double-brace parts are left in the text as they stand.
    config.plugins["updater"] = {
        {"endpoints", {settings.release_origin + "/u2/{{target}}-{{arch}}/latest.json"}},
        {"pubkey", settings.updater_public_key},
        {"requireVersionedSignatures", true},
    };
    return config;
}

namespace {

bool is_host_character(char character) {
    return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') ||
           character == '-' || character == '.';
}

}  // namespace

// The returned text carries no mention of an origin, because check_https_origin puts "origin " in
// front of it. The empty test must come first, as front() and back() need at least one character.
std::optional<std::string> check_host_name(std::string_view host) {
    if (host.empty() || host.size() > 253) {
        return "host name is empty or too long";
    }
    if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos) {
        return "host name has an empty label";
    }
    for (char character : host) {
        if (!is_host_character(character)) {
            return "host name may hold only lowercase letters, digits, '-' and '.'";
        }
    }
    return std::nullopt;
}

namespace {

// The whole text must be digits with a value from 1 to 65535, so "", "0", "65536", "+80" and
// "443/" are all refused.
bool is_port(std::string_view port) {
    unsigned value = 0;
    auto [next, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    return !port.empty() && error == std::errc{} && next == port.data() + port.size() &&
           value != 0 && value <= 65535;
}

}  // namespace

// Splits at the first colon after the prefix and checks both sides. Paths, queries and user names
// need no test of their own: "/", "?" and "@" are not host characters, and after a colon they make
// the port invalid. A bracketed IPv6 address is refused as well, since its first colon is taken as
// the start of a port.
std::optional<std::string> check_https_origin(std::string_view origin) {
    constexpr std::string_view prefix = "https://";
    if (!origin.starts_with(prefix)) {
        return "origin must begin with https://";
    }
    std::string_view rest = origin.substr(prefix.size());
    std::string_view host = rest;
    auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        if (!is_port(rest.substr(colon + 1))) {
            return "origin has a bad port";
        }
    }
    if (auto problem = check_host_name(host)) {
        return "origin " + *problem;
    }
    return std::nullopt;
}

std::optional<std::string> check_sync_origin(std::string_view origin) {
#if TESSELLARIUM_TEST_BUILD
    // The stand-in listens on the loopback address itself, never on a name a resolver could
    // send elsewhere, so that address is the only plain-http origin taken.
    constexpr std::string_view loopback = "http://127.0.0.1:";
    // The prefix includes the colon, so a port is required; the same address without one falls
    // through to the https check and is refused.
    if (origin.starts_with(loopback)) {
        if (!is_port(origin.substr(loopback.size()))) {
            return "origin has a bad port";
        }
        return std::nullopt;
    }
#endif
    return check_https_origin(origin);
}

// Undoes two layers of base64: the outer one gives a comment line and a key line, and the key line
// decodes to the binary key. The comment's wording after its fixed prefix is ignored.
std::optional<MinisignPublicKey> decode_minisign_public_key(std::string_view encoded) {
    auto text = base64_decode_text(encoded);
    if (!text) {
        return std::nullopt;
    }
    constexpr std::string_view comment_prefix = "untrusted comment: ";
    auto first_break = text->find('\n');
    if (!std::string_view(*text).starts_with(comment_prefix) || first_break == std::string::npos) {
        return std::nullopt;
    }
    std::string_view key_line = std::string_view(*text).substr(first_break + 1);
    // The line feed has to go first, because in a Windows line ending the carriage return stands
    // before it and would not yet be the last character.
    if (key_line.ends_with('\n')) {
        key_line.remove_suffix(1);
    }
    if (key_line.ends_with('\r')) {
        key_line.remove_suffix(1);
    }
    auto key_bytes = base64_decode_text(key_line);
    // The 42 bytes are 2 for the "Ed" mark, 8 for the key id and 32 for the key. The size test
    // comes before the indexing and makes the fixed-length copies below stay in bounds: the id
    // fills bytes 2 to 9, the key 10 to 41.
    if (!key_bytes || key_bytes->size() != 42 || (*key_bytes)[0] != 'E' || (*key_bytes)[1] != 'd') {
        return std::nullopt;
    }
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), key_bytes->data() + 2, key.key_id.size());
    std::memcpy(key.public_key.data(), key_bytes->data() + 10, key.public_key.size());
    return key;
}

}  // namespace tessellarium::context
