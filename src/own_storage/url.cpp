/*
 * Parses absolute http and https URLs into a normalised ParsedUrl and writes them back as text.
 * parse_url trims and filters the input, then cuts it from left to right into scheme, credentials,
 * host, port, path, query and fragment, and encodes each text part with its own character set. The
 * host goes to parse_host, which chooses between a bracketed IPv6 address, an IPv4 address and a
 * domain name. Failure at any step gives an empty optional, never a partly filled result. href()
 * relies on the parts being encoded already and only joins them.
 */
#include "own_storage/url.h"

#include "text/hex_digit.h"
#include "text/utf8.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <vector>

namespace tessellarium::own_storage {

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // An escape without two hex digits stays as it is: "%4" and "%zz" pass through. Decoding
        // is a single pass, so "%2541" becomes "%41" and not "A".
        if (text[index] == '%' && index + 2 < text.size() &&
            hex_digit_value(text[index + 1]) >= 0 && hex_digit_value(text[index + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(text[index + 1]) * 16 +
                                     hex_digit_value(text[index + 2]));
            index += 2;
        } else {
            out += text[index];
        }
    }
    return out;
}

namespace {

bool is_c0_or_space(unsigned char c) {
    return c <= 0x20;
}

// The percent sign is in none of these sets, so escapes already in the input are kept and not
// encoded twice. Bytes above 0x7E are encoded one by one, so a two-byte UTF-8 character gives two
// escapes.
bool in_path_set(unsigned char c) {
    return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
           c == '?' || c == '`' || c == '{' || c == '}';
}

// Adds the delimiters of the authority to the path set, so that encoded credentials cannot be
// mistaken for the end of the user name, the host or the path when href() is parsed again.
bool in_userinfo_set(unsigned char c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
           c == '\\' || c == ']' || c == '|' || c == '^';
}

// The question mark is absent, so a second one in a query stays literal, while the apostrophe is
// encoded.
bool in_special_query_set(unsigned char c) {
    return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
           c == '\'';
}

bool in_fragment_set(unsigned char c) {
    return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

// Takes an unsigned byte so that the shift gives a table index from 0 to 15 for bytes above 0x7F
// too.
template <typename InSet>
void append_encoded(std::string& out, unsigned char c, InSet in_set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    if (in_set(c)) {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 15];
    } else {
        out += static_cast<char>(c);
    }
}

// Gives at least one part, even for empty text, so callers may use back() unchecked. "a." gives
// "a" and an empty part. The parts are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto found = text.find(separator, start);
        if (found == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + 1;
    }
}

// The Standard's IPv4 number parser; values beyond 2^40 are clamped, which keeps every
// comparison the parser makes correct.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    // "0x10" is 16 and "010" is 8. A bare "0x" leaves no digits and counts as 0, while a lone "0"
    // is too short for the octal branch and is read as decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = hex_digit_value(c);
        if (digit < 0 || digit >= radix) {
            return std::nullopt;
        }
        // The clamp is applied at each digit, so the product stays far below the 64-bit limit
        // however long the input is.
        value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t(1) << 40);
    }
    return value;
}

// Decides whether a host must be an IPv4 address. A last label of decimal digits is enough even
// when it is no valid number: "a.09" returns true, and parse_ipv4 then rejects the host instead of
// letting it pass as a domain. One trailing dot is ignored.
bool ends_in_a_number(std::string_view input) {
    auto parts = split(input, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() &&
        std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<net_guard::Ipv4Address> parse_ipv4(std::string_view input) {
    auto parts = split(input, '.');
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) {
        if (numbers[index] > 255) {
            return std::nullopt;
        }
    }
    std::uint64_t limit = std::uint64_t(1) << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) {
        return std::nullopt;
    }
    std::uint64_t value = numbers.back();
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) {
        // Earlier numbers go to the top bytes in order: index 0 is shifted by 24 bits, index 1 by
        // 16. They cannot overlap the last number, which was checked against the limit.
        value += numbers[index] << (8 * (3 - index));
    }
    return net_guard::Ipv4Address{
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Fills the pieces from left to right and notes in compress the index just after the "::", where
// the pieces to be moved to the end begin. The at() helper returns -1 past the end, so looking
// ahead needs no bounds checks.
std::optional<net_guard::Ipv6Address> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> pieces{};
    int piece_index = 0;
    int compress = -1;
    std::size_t pointer = 0;
    auto at = [&](std::size_t position) -> int {
        return position < input.size() ? static_cast<unsigned char>(input[position]) : -1;
    };
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') {
            return std::nullopt;
        }
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8) {
            return std::nullopt;
        }
        // The colon after a piece is consumed together with that piece, so a colon here is the
        // second one of "::". It may occur once, and it stands for at least one zero piece, hence
        // the increment.
        if (at(pointer) == ':') {
            if (compress != -1) {
                return std::nullopt;
            }
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        int value = 0;
        int length = 0;
        while (length < 4 && at(pointer) != -1 &&
               hex_digit_value(static_cast<char>(at(pointer))) >= 0) {
            value = value * 16 + hex_digit_value(static_cast<char>(at(pointer)));
            ++pointer;
            ++length;
        }
        // The digits just read as hex were really the first decimal part of an embedded IPv4
        // address, so the pointer goes back to read them again. The address fills two pieces, so
        // it cannot start after index 6.
        if (at(pointer) == '.') {
            if (length == 0) {
                return std::nullopt;
            }
            pointer -= length;
            if (piece_index > 6) {
                return std::nullopt;
            }
            int numbers_seen = 0;
            while (at(pointer) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(pointer) < '0' || at(pointer) > '9') {
                    return std::nullopt;
                }
                while (at(pointer) >= '0' && at(pointer) <= '9') {
                    int number = at(pointer) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) {
                        return std::nullopt;
                    }
                    ++pointer;
                }
                // Two decimal parts make one piece: 192 and 168 give 192 * 256 + 168 = 49320,
                // which is 0xC0A8. The index moves on after the second and fourth part.
                pieces[piece_index] =
                    static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece_index;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        } else if (at(pointer) == ':') {
            ++pointer;
            // A single colon at the end is an error. In "1::" the next character is the second
            // colon, so it passes.
            if (at(pointer) == -1) {
                return std::nullopt;
            }
        } else if (at(pointer) != -1) {
            return std::nullopt;
        }
        pieces[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces after the "::" to the end, last one first. "1::2" leaves 1, 0, 2 with
    // compress 2 and piece_index 3, so one swap exchanges index 2 with index 7 and zeros fill the
    // gap. Without "::" all eight pieces must be present.
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(pieces[piece_index], pieces[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    net_guard::Ipv6Address bytes{};
    for (int index = 0; index < 8; ++index) {
        bytes[2 * index] = static_cast<std::uint8_t>(pieces[index] >> 8);
        bytes[2 * index + 1] = static_cast<std::uint8_t>(pieces[index]);
    }
    return bytes;
}

std::string serialise_ipv6(const net_guard::Ipv6Address& bytes) {
    std::array<std::uint16_t, 8> pieces{};
    for (int index = 0; index < 8; ++index) {
        pieces[index] = static_cast<std::uint16_t>(bytes[2 * index] << 8 | bytes[2 * index + 1]);
    }
    int compress = -1;
    // Starting at 1 means a lone zero piece is written as "0" and not shortened. The strict
    // comparison below lets the first of two equally long runs win.
    int best_length = 1;
    for (int start = 0; start < 8;) {
        if (pieces[start] != 0) {
            ++start;
            continue;
        }
        int end = start;
        while (end < 8 && pieces[end] == 0) {
            ++end;
        }
        if (end - start > best_length) {
            best_length = end - start;
            compress = start;
        }
        start = end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (int index = 0; index < 8; ++index) {
        if (ignore_zero && pieces[index] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == index) {
            // The piece before has already written its own colon, so one more completes the "::";
            // at index 0 there is none, so both are written.
            out += index == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string hex;
        std::uint16_t value = pieces[index];
        // The loop body runs once even for 0, which gives "0" and not an empty piece.
        do {
            hex.insert(hex.begin(), digits[value & 15]);
            value >>= 4;
        } while (value);
        out += hex;
        if (index != 7) {
            out += ':';
        }
    }
    return out + "]";
}

bool is_forbidden_domain_code_point(unsigned char c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
        // Escapes are decoded before this check, so a percent sign still present came from input
        // such as "%25" or a malformed escape.
        case '%':
        case 0x7F:
            return true;
        default:
            return c < 0x20;
    }
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// UTS 46 ToASCII with the Standard's settings. ASCII names without punycode labels map to their
// lower-case form; everything else goes through libidn2.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    std::string lower = ascii_lowercase(domain);
    bool all_ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Names that already hold punycode labels are ASCII, but still go through libidn2 so that
    // these labels are checked too.
    bool punycode = lower.starts_with("xn--") || lower.find(".xn--") != std::string::npos;
    if (all_ascii && !punycode) {
        return lower;
    }
    char* ascii = nullptr;
    int status = idn2_to_ascii_8z(domain.c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (status != IDN2_OK || !ascii) {
        return std::nullopt;
    }
    // The library allocated the buffer, so it is copied first and then released with the library's
    // own function.
    std::string result = ascii;
    idn2_free(ascii);
    return ascii_lowercase(result);
}

}  // namespace

std::optional<ParsedHost> parse_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) {
            return std::nullopt;
        }
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::nullopt;
        }
        return ParsedHost{HostKind::ipv6, serialise_ipv6(*address), net_guard::IpAddress{*address}};
    }
    // Decoding comes before all other checks, so "ex%61mple.com" equals "example.com" and the
    // slash hidden in "a%2Fb" is caught by the forbidden character test. Decoding can also produce
    // broken UTF-8, for example from "%FF", hence the check after it.
    std::string domain = percent_decode(input);
    if (!is_valid_utf8(domain)) {
        return std::nullopt;
    }
    auto ascii = domain_to_ascii(domain);
    if (!ascii || ascii->empty()) {
        return std::nullopt;
    }
    for (char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) {
            return std::nullopt;
        }
        net_guard::IpAddress ip{*address};
        return ParsedHost{HostKind::ipv4, ip.to_string(), ip};
    }
    return ParsedHost{HostKind::domain, *ascii, std::nullopt};
}

std::optional<ParsedUrl> parse_url(std::string_view raw) {
    while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.front()))) {
        raw.remove_prefix(1);
    }
    while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.back()))) {
        raw.remove_suffix(1);
    }
    std::string input;
    for (char c : raw) {
        // Tabs and line breaks are dropped wherever they stand, even inside the scheme or host, so
        // this must come before any search for delimiters.
        if (c != '\t' && c != '\n' && c != '\r') {
            input += c;
        }
    }
    if (!is_valid_utf8(input)) {
        return std::nullopt;
    }

    ParsedUrl url;
    auto colon = input.find(':');
    // There is no base URL to resolve against, so input without a scheme is refused.
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    url.scheme = ascii_lowercase(std::string_view(input).substr(0, colon));
    if (url.scheme != "https" && url.scheme != "http") {
        return std::nullopt;
    }
    std::uint16_t default_port = url.scheme == "https" ? 443 : 80;
    std::size_t pointer = colon + 1;
    // Special authority slashes, then any number of further slashes of either kind.
    while (pointer < input.size() && (input[pointer] == '/' || input[pointer] == '\\')) {
        ++pointer;
    }
    std::size_t authority_end = input.find_first_of("/\\?#", pointer);
    if (authority_end == std::string::npos) {
        authority_end = input.size();
    }
    std::string_view authority = std::string_view(input).substr(pointer, authority_end - pointer);
    auto at_sign = authority.rfind('@');
    if (at_sign != std::string_view::npos) {
        std::string_view credentials = authority.substr(0, at_sign);
        authority.remove_prefix(at_sign + 1);
        if (authority.empty()) {
            return std::nullopt;
        }
        // Only the first colon splits; later ones belong to the password and are encoded as "%3A".
        // Without a colon the whole text is the user name.
        auto split_at = credentials.find(':');
        std::string_view user = credentials.substr(0, split_at);
        for (char c : user) {
            append_encoded(url.username, static_cast<unsigned char>(c), in_userinfo_set);
        }
        if (split_at != std::string_view::npos) {
            for (char c : credentials.substr(split_at + 1)) {
                append_encoded(url.password, static_cast<unsigned char>(c), in_userinfo_set);
            }
        }
    }
    // Colons inside brackets belong to an IPv6 address, so "[::1]:8080" is cut at the colon after
    // the closing bracket.
    std::size_t host_end = authority.size();
    bool inside_brackets = false;
    for (std::size_t index = 0; index < authority.size(); ++index) {
        if (authority[index] == '[') {
            inside_brackets = true;
        } else if (authority[index] == ']') {
            inside_brackets = false;
        } else if (authority[index] == ':' && !inside_brackets) {
            host_end = index;
            break;
        }
    }
    std::string_view host_text = authority.substr(0, host_end);
    if (host_text.empty()) {
        return std::nullopt;
    }
    auto host = parse_host(host_text);
    if (!host) {
        return std::nullopt;
    }
    url.host_kind = host->kind;
    url.host = host->text;
    url.address = host->address;
    if (host_end < authority.size()) {
        std::string_view port_text = authority.substr(host_end + 1);
        std::uint32_t port = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            port = port * 10 + (c - '0');
            // Checked after each digit, so a long run of digits cannot overflow the 32-bit value.
            if (port > 65535) {
                return std::nullopt;
            }
        }
        if (!port_text.empty() && port != default_port) {
            url.port = static_cast<std::uint16_t>(port);
        }
    }

    // Path, with "." and ".." segments resolved as the Standard does.
    pointer = authority_end;
    // Skips the first slash because the joining loop below writes one before each segment.
    if (pointer < input.size() && (input[pointer] == '/' || input[pointer] == '\\')) {
        ++pointer;
    }
    std::vector<std::string> segments;
    std::string buffer;
    auto is_single_dot = [](const std::string& text) {
        // The buffer holds encoded text in which existing escapes are unchanged, so the escaped
        // dot has to be compared too, in either case.
        return text == "." || ascii_lowercase(text) == "%2e";
    };
    auto is_double_dot = [](const std::string& text) {
        std::string lower = ascii_lowercase(text);
        return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
    };
    while (true) {
        int c = pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
        if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
            bool slash = c == '/' || c == '\\';
            // "/a/b/../c" pushes a and b, drops b and ends as "/a/c". A dot segment at the end
            // leaves an empty segment, so "/a/.." gives "/" and "/a/." gives "/a/". The last round
            // adds a segment in each branch, so the path is never empty. Extra ".." segments at
            // the root are ignored.
            if (is_double_dot(buffer)) {
                if (!segments.empty()) {
                    segments.pop_back();
                }
                if (!slash) {
                    segments.emplace_back();
                }
            } else if (is_single_dot(buffer) && !slash) {
                segments.emplace_back();
            } else if (!is_single_dot(buffer)) {
                segments.push_back(buffer);
            }
            buffer.clear();
            if (!slash) {
                break;
            }
        } else {
            append_encoded(buffer, static_cast<unsigned char>(c), in_path_set);
        }
        ++pointer;
    }
    for (const auto& segment : segments) {
        url.path += '/';
        url.path += segment;
    }
    if (pointer < input.size() && input[pointer] == '?') {
        ++pointer;
        std::string query;
        while (pointer < input.size() && input[pointer] != '#') {
            append_encoded(query, static_cast<unsigned char>(input[pointer]), in_special_query_set);
            ++pointer;
        }
        url.query = query;
    }
    if (pointer < input.size() && input[pointer] == '#') {
        ++pointer;
        std::string fragment;
        for (; pointer < input.size(); ++pointer) {
            append_encoded(fragment, static_cast<unsigned char>(input[pointer]), in_fragment_set);
        }
        url.fragment = fragment;
    }
    return url;
}

std::string ParsedUrl::authority() const {
    // An IPv6 host text already carries its brackets, so the port can be appended directly.
    return port ? host + ":" + std::to_string(*port) : host;
}

std::string ParsedUrl::href() const {
    std::string out = scheme + "://";
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) {
            out += ":" + password;
        }
        out += "@";
    }
    out += authority() + path;
    if (query) {
        out += "?" + *query;
    }
    if (fragment) {
        out += "#" + *fragment;
    }
    return out;
}

}  // namespace tessellarium::own_storage
