/*
 * Turns a storage place given as JSON or as a request into a checked Pin, or into one error word.
 * read_pin_request looks only at the shape of the JSON; validate_storage_request then checks the
 * values, field by field, and stops at the first failure. Both kinds of request send their address
 * through parse_storage_address. The path it returns must be empty or "/" for S3, while for WebDAV
 * normalise_folder makes it the folder. No state is kept and no host name is looked up, so the
 * address ranges are tested only for hosts written as IP addresses.
 */
#include "own_storage/storage_address.h"

#include "own_storage/url.h"
#include "text/hex.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace tessellarium::own_storage {

namespace {

bool is_dotted_quad(std::string_view text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('.', start);
        auto part = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        ++parts;
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return parts == 4;
}

// Refuses 0.x, loopback, link-local 169.254.x.x, everything from 224 up (multicast, reserved and
// broadcast) and one single address. Private ranges such as 10.x and 192.168.x.x pass, so storage
// on a home network can be used.
bool is_refused_ipv4(const net_guard::Ipv4Address& a) {
    return a[0] == 0 || a[0] == 127 || (a[0] == 169 && a[1] == 254) || a[0] >= 224 ||
           (a == net_guard::Ipv4Address{100, 100, 100, 200});
}

Result<PinRequest> reader_failure() {
    return fail("bad-request");
}

}  // namespace

// One malformed sequence rejects the whole text. Empty text decodes to an empty string and not to
// nullopt, so callers that need content must test for that themselves.
std::optional<std::u32string> decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t index = 0; index < text.size();) {
        char32_t value;
        std::size_t length = utf8_sequence_length(text, index, &value);
        if (length == 0) {
            return std::nullopt;
        }
        out += value;
        index += length;
    }
    return out;
}

// The zero width space U+200B is not in this set; is_format_char covers it.
bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Invisible characters such as zero width spaces and direction marks, which could make two
// different names look alike. Both ends of a range belong to it.
bool is_format_char(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ranges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const Range& range) { return c >= range.first && c <= range.last; });
}

bool is_refused_address(const net_guard::IpAddress& address) {
    if (address.is_ipv4()) {
        return is_refused_ipv4(address.ipv4());
    }
    const auto& bytes = address.ipv6();
    // An IPv6 address that carries an IPv4 one is judged by that IPv4 address alone, so the longer
    // spelling cannot get a different answer.
    if (auto carried = net_guard::embedded_ipv4(bytes)) {
        return is_refused_ipv4(*carried);
    }
    // Fifteen zero bytes and a last byte of 0 or 1 are the unspecified address :: and the loopback
    // ::1.
    bool high_zero = std::all_of(bytes.begin(), bytes.begin() + 15, [](auto b) { return b == 0; });
    if (high_zero && bytes[15] <= 1) {
        return true;
    }
    if (bytes[0] == 0xFF) {
        return true;
    }
    // The mask keeps the top two bits of the second byte, so fe80 to febf match as link-local and
    // fec0 does not.
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) {
        return true;
    }
    // A single address inside the private fd00 range; its neighbours in that range are accepted.
    static constexpr net_guard::Ipv6Address metadata = {0xfd, 0x00, 0x0e, 0xc2, 0, 0, 0,    0,
                                                        0,    0,    0,    0,    0, 0, 0x02, 0x54};
    if (bytes == metadata) {
        return true;
    }
    // The prefix 64:ff9b:1::/48, set aside for local translation to IPv4, is refused as a whole.
    return bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b &&
           bytes[4] == 0x00 && bytes[5] == 0x01;
}

// Uppercase digits are refused, not folded, so an account has exactly one spelling and pins can be
// compared as plain text.
Result<std::string> check_account_id(std::string_view text) {
    if (text.size() != 64 || !is_lower_hex(text)) {
        return fail("bad-account");
    }
    return std::string(text);
}

// Takes the host and port from the parsed URL but the path from the text as typed. Outer white
// space is cut first, and white space inside is an error.
Result<StorageAddress> parse_storage_address(std::string_view raw) {
    auto decoded = decode_utf8(raw);
    if (!decoded) {
        return fail("bad-address");
    }
    std::u32string text = *decoded;
    std::size_t first = 0;
    while (first < text.size() && is_unicode_white_space(text[first])) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && is_unicode_white_space(text[last - 1])) {
        --last;
    }
    // White space is a single byte or a multi-byte sequence; cut the UTF-8 text at the same
    // scalar positions.
    std::string trimmed;
    {
        // first and last count characters, while raw is cut in bytes. A leading no-break space is
        // one character but two bytes, so the loop steps over both. Reading the length from the
        // lead byte alone is enough because decode_utf8 has already accepted the text.
        std::size_t index = 0, scalar = 0;
        while (index < raw.size()) {
            auto byte = static_cast<unsigned char>(raw[index]);
            std::size_t length = byte < 0x80             ? 1
                                 : (byte & 0xE0) == 0xC0 ? 2
                                 : (byte & 0xF0) == 0xE0 ? 3
                                                         : 4;
            if (scalar >= first && scalar < last) {
                trimmed.append(raw.substr(index, length));
            }
            index += length;
            ++scalar;
        }
    }
    if (!trimmed.starts_with("https://")) {
        return fail("bad-address");
    }
    // Checked before parse_url, because URL parsers commonly drop tabs and line breaks and read a
    // backslash as a slash, which would hide these characters. Everything below 0x21 includes the
    // plain space.
    for (char32_t c : text.substr(first, last - first)) {
        if (c == '?' || c == '#' || c == '\\' || c < 0x21 || (c >= 0x7F && c <= 0x9F)) {
            return fail("bad-address");
        }
    }
    StorageAddress result;
    auto slash = trimmed.find('/', 8);
    if (slash != std::string::npos) {
        result.path = trimmed.substr(slash);
    }
    auto url = parse_url(trimmed);
    if (!url || url->scheme != "https" || !url->username.empty() || !url->password.empty() ||
        url->query || url->fragment) {
        return fail("bad-address");
    }
    if (url->port && net_guard::is_bad_port(*url->port)) {
        return fail("bad-port");
    }
    result.port = url->port;
    switch (url->host_kind) {
        case HostKind::domain: {
            std::string host = url->host;
            // One final dot goes, so "example.com." and "example.com" give the same pin. It goes
            // before the comparisons, which lets "localhost." be caught as well; a second dot is
            // an error.
            if (host.ends_with('.')) {
                host.pop_back();
            }
            if (host.empty() || host.ends_with('.') || host == "localhost" ||
                host.ends_with(".localhost")) {
                return fail("bad-address");
            }
            result.host = host;
            break;
        }
        case HostKind::ipv4:
        case HostKind::ipv6:
            if (!url->address || is_refused_address(*url->address)) {
                return fail("refused-address");
            }
            result.host = url->host;
            break;
    }
    return result;
}

// Gives one spelling per folder, starting and ending with a slash: an empty path becomes "/", and
// "/my notes" becomes "/my%20notes/". Feeding a result back in returns it unchanged, because
// escapes are decoded before they are written again.
Result<std::string> normalise_folder(std::string_view path) {
    if (path.empty()) {
        path = "/";
    }
    if (path.size() > 1024 || !path.starts_with('/')) {
        return fail("bad-folder");
    }
    // Doubled slashes at either end must be caught here, since the trimming below would swallow
    // them. Those in the middle show up later as an empty segment.
    if (path.size() >= 2 && (path.starts_with("//") || path.ends_with("//"))) {
        return fail("bad-folder");
    }
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path.empty()) {
        return std::string("/");
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string folder = "/";
    std::size_t start = 0;
    // The path is not empty and does not end in a slash now. After the last segment end equals the
    // size, so start lands one past it and the loop stops.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view segment = path.substr(start, end - start);
        std::string bytes;
        for (std::size_t index = 0; index < segment.size(); ++index) {
            if (segment[index] != '%') {
                bytes += segment[index];
                continue;
            }
            // Two digits must follow the percent sign: in "%4" index 0 plus 2 reaches the size 2
            // and fails, while "%41" passes.
            if (index + 2 >= segment.size()) {
                return fail("bad-folder");
            }
            int high = hex_digit_value(segment[index + 1]);
            int low = hex_digit_value(segment[index + 2]);
            if (high < 0 || low < 0) {
                return fail("bad-folder");
            }
            bytes += static_cast<char>(high * 16 + low);
            index += 2;
        }
        auto scalars = decode_utf8(bytes);
        // Tested on the decoded bytes, so "%2e%2e" is recognised as "..".
        if (!scalars || bytes.empty() || bytes == "." || bytes == "..") {
            return fail("bad-folder");
        }
        // A decoded slash would pass for a separator, and a decoded percent sign would let "%2541"
        // turn into "%41" and change meaning if decoded again. The last test matches the two final
        // code points of each plane, such as U+1FFFF, which are not characters.
        for (char32_t c : *scalars) {
            if (c == '/' || c == '\\' || c == 0 || c == '%' || c < 0x20 ||
                (c >= 0x7F && c <= 0x9F) || is_format_char(c) || (c >= 0xFDD0 && c <= 0xFDEF) ||
                (c & 0xFFFE) == 0xFFFE) {
                return fail("bad-folder");
            }
        }
        // Works on bytes, not characters: "é" is C3 A9 and becomes "%C3%A9". Letters, digits and
        // four marks are written plainly, so "%7E" comes back as "~".
        for (char byte : bytes) {
            auto c = static_cast<unsigned char>(byte);
            bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
            if (plain) {
                folder += byte;
            } else {
                folder += '%';
                folder += digits[c >> 4];
                folder += digits[c & 15];
            }
        }
        folder += '/';
        start = end + 1;
    }
    // Measured again because escaping can triple the length: 400 times "é" is 800 bytes on input
    // and 2400 characters here.
    if (folder.size() > 1024) {
        return fail("bad-folder");
    }
    return folder;
}

Result<Pin> validate_storage_request(const PinRequest& request) {
    if (const auto* s3 = std::get_if<S3Request>(&request)) {
        auto address = parse_storage_address(s3->endpoint);
        if (!address) {
            return address.failure();
        }
        // The bucket has its own field, so a path in the endpoint would be ambiguous.
        if (!address->path.empty() && address->path != "/") {
            return fail("bad-address");
        }
        const std::string& bucket = s3->bucket;
        auto bucket_char = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        };
        auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
        bool bucket_ok = bucket.size() >= 3 && bucket.size() <= 63 &&
                         std::all_of(bucket.begin(), bucket.end(), bucket_char) &&
                         alnum(bucket.front()) && alnum(bucket.back()) &&
                         bucket.find("..") == std::string::npos && !is_dotted_quad(bucket) &&
                         !bucket.starts_with("xn--") && !bucket.starts_with("sthree-") &&
                         !bucket.starts_with("amzn-s3-demo-");
        for (std::string_view suffix : {"-s3alias", "--ol-s3", ".mrap", "--x-s3", "--table-s3"}) {
            bucket_ok = bucket_ok && !bucket.ends_with(suffix);
        }
        if (!bucket_ok) {
            return fail("bad-bucket");
        }
        // Host style puts the bucket in front of the host name. A dot in it would add a further
        // label, which a wildcard certificate does not cover, and an IP address cannot take a name
        // in front at all.
        if (s3->style == "host") {
            if (bucket.find('.') != std::string::npos) {
                return fail("bad-bucket");
            }
            if (address->host.starts_with('[') || net_guard::IpAddress::parse(address->host)) {
                return fail("bad-style");
            }
        } else if (s3->style != "path") {
            return fail("bad-style");
        }
        const std::string& region = s3->region;
        if (region.empty() || region.size() > 64 ||
            !std::all_of(region.begin(), region.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
            })) {
            return fail("bad-region");
        }
        // Comma and equals sign separate the parts of the S3 authorization header, so a key id
        // must not contain them.
        const std::string& key_id = s3->key_id;
        if (key_id.size() < 3 || key_id.size() > 128 ||
            !std::all_of(key_id.begin(), key_id.end(),
                         [](char c) { return c >= '!' && c <= '~' && c != ',' && c != '='; })) {
            return fail("bad-key-id");
        }
        // The account comes last, so "bad-account" means that the other fields were already
        // accepted.
        auto account = check_account_id(s3->account);
        if (!account) {
            return account.failure();
        }
        return Pin{*account, address->host, address->port,
                   S3Target{bucket, region, s3->style, key_id}};
    }
    const auto& webdav = std::get<WebDavRequest>(request);
    auto address = parse_storage_address(webdav.address);
    if (!address) {
        return address.failure();
    }
    // The limit of 256 counts characters, not bytes. A colon is refused because HTTP Basic
    // authentication ends the user name at the first one. A plain space is the only white space
    // allowed.
    auto user = decode_utf8(webdav.user);
    if (!user || user->empty() || user->size() > 256 ||
        std::any_of(user->begin(), user->end(), [](char32_t c) {
            return c < 0x20 || c == ':' || (c >= 0x7F && c <= 0x9F) || is_format_char(c) ||
                   (c != 0x20 && is_unicode_white_space(c));
        })) {
        return fail("bad-user");
    }
    auto account = check_account_id(webdav.account);
    if (!account) {
        return account.failure();
    }
    auto folder = normalise_folder(address->path);
    if (!folder) {
        return folder.failure();
    }
    return Pin{*account, address->host, address->port, WebDavTarget{*folder, webdav.user}};
}

// The account stored in place is never looked at, and the other fields are copied without a new
// check, so place must come from a validated request.
Result<Pin> restore_pin(std::string_view account, const Pin& place) {
    auto checked = check_account_id(account);
    if (!checked) {
        return checked.failure();
    }
    Pin pin = place;
    pin.account = *checked;
    return pin;
}

Result<PinRequest> read_pin_request(const nlohmann::json& value, bool with_account) {
    if (!value.is_object()) {
        return reader_failure();
    }
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) {
        return reader_failure();
    }
    std::set<std::string> fields;
    if (*kind == "s3") {
        fields = {"endpoint", "bucket", "region", "style", "keyId"};
    } else if (*kind == "webdav") {
        fields = {"address", "user"};
    } else {
        return reader_failure();
    }
    if (with_account) {
        fields.insert("account");
    }
    // An extra field is an error, not ignored. That includes "account" when with_account is false,
    // so a caller cannot slip one in where none is expected.
    for (const auto& [key, item] : value.items()) {
        if (key == "kind") {
            continue;
        }
        if (!fields.contains(key) || !item.is_string()) {
            return reader_failure();
        }
    }
    // After this loop each field is known to exist and to be a string, so the lookups in text()
    // cannot throw.
    for (const auto& field : fields) {
        if (!value.contains(field)) {
            return reader_failure();
        }
    }
    auto text = [&](const char* key) { return value.at(key).get<std::string>(); };
    // A fixed constant fills the account when none is asked for. It has to satisfy
    // check_account_id for the request to validate; restore_pin puts the real account in
    // afterwards.
    std::string account = with_account ? text("account") : std::string(restore_placeholder_account);
    if (*kind == "s3") {
        return PinRequest{S3Request{account, text("endpoint"), text("bucket"), text("region"),
                                    text("style"), text("keyId")}};
    }
    return PinRequest{WebDavRequest{account, text("address"), text("user")}};
}

}  // namespace tessellarium::own_storage
