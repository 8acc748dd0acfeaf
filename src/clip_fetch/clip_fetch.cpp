/*
 * Fetches one http or https URL and packs the answer into a frame of JSON header and raw body, or
 * gives a short error word. At each hop the host is resolved, all its addresses are checked and
 * the connection is pinned to the first, so libcurl cannot look the name up again and go
 * elsewhere. Redirects are followed by `fetch` itself, which puts every hop through the same
 * checks under one shared deadline. The header and body callbacks leave their verdict in a
 * `HopResponse`, which `fetch` reads before libcurl's result code.
 */
#include "clip_fetch/clip_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <idn2.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "clip_fetch/fetch_tls.h"
#include "text/utf8.h"

namespace tessellarium::clip_fetch {

using net_guard::IpAddress;
using Clock = std::chrono::steady_clock;

namespace {

// Covers the whole fetch, name lookups and redirects included; each hop gets only what the earlier
// ones left.
constexpr std::chrono::milliseconds overall_limit{20000};
constexpr long connect_limit_milliseconds = 10000;
// Five redirects allow six requests, since the loop in `fetch` runs from hop 0 to hop 5.
constexpr int most_redirects = 5;
constexpr char user_agent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.0 Safari/605.1.15";
constexpr char page_accept[] = "accept: text/html,application/xhtml+xml,image/*;q=0.9,*/*;q=0.5";
constexpr char calendar_accept[] = "accept: text/calendar,*/*;q=0.5";

// In bytes: 5 MiB for a page, ten million for an image or a calendar. Applied to the declared
// length and again to the bytes that arrive, as a server may declare no length or a wrong one.
std::size_t size_cap(ClipFetchKind kind) {
    return kind == ClipFetchKind::page ? 5'242'880 : 10'000'000;
}

#if TESSELLARIUM_TEST_BUILD
// Guards `test_reach`, which a test may set while a fetch reads it; readers copy it under the lock
// and work on the copy.
std::mutex test_reach_mutex;
TestReach test_reach;

TestReach current_test_reach() {
    std::lock_guard lock(test_reach_mutex);
    return test_reach;
}
#endif

// This deleter and the two after it release libcurl's handles and lists on the many early returns
// below.
struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// The text belongs to libcurl, so it is copied and then released with curl_free. A part that the
// URL lacks gives nothing, which lets a caller tell a missing password from an empty one.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string result(value ? value : "");
    curl_free(value);
    return result;
}

// The code points with Unicode's White_Space property. The zero-width space U+200B does not have
// it and so is not trimmed.
bool is_unicode_white_space(char32_t code_point) {
    switch (code_point) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return code_point >= 0x2000 && code_point <= 0x200A;
    }
}

std::string_view trim_unicode_white_space(std::string_view text) {
    while (!text.empty()) {
        char32_t code_point = 0;
        std::size_t length = utf8_sequence_length(text, 0, &code_point);
        // A length of 0 has to end the loop, since removing no bytes would repeat it forever.
        if (length == 0 || !is_unicode_white_space(code_point)) {
            break;
        }
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes, 10xxxxxx in binary, to the start of the last
        // character: for U+3000, stored as E3 80 80, from the final 80 to E3.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        char32_t code_point = 0;
        std::size_t length = utf8_sequence_length(text, start, &code_point);
        // The decoded length must reach exactly to the end of the text; otherwise the last bytes
        // are not one whole character and stay.
        if (length != text.size() - start || !is_unicode_white_space(code_point)) {
            break;
        }
        text.remove_suffix(length);
    }
    return text;
}

// Changes ASCII letters alone, so the result does not depend on the process locale.
std::string ascii_lowercase(std::string_view text) {
    std::string result(text);
    for (char& character : result) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return result;
}

// Accepts tab and 0x20 to 0x7E. Other control characters and bytes from 0x80 fail; an empty value
// passes.
bool is_visible_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char character) {
        auto byte = static_cast<unsigned char>(character);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
}

// `url` is the normalised text that libcurl gets, while the other fields serve the checks and the
// pinning. All are read from one handle, so they describe the same place.
struct FetchUrl {
    std::string url;
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
};

std::optional<FetchUrl> read_fetch_url(CURLU* handle) {
    FetchUrl result;
    auto scheme = url_part(handle, CURLUPART_SCHEME, 0);
    if (!scheme) {
        return std::nullopt;
    }
    result.scheme = ascii_lowercase(*scheme);
    if (result.scheme != "http" && result.scheme != "https") {
        return std::nullopt;
    }
    auto user = url_part(handle, CURLUPART_USER, 0);
    auto password = url_part(handle, CURLUPART_PASSWORD, 0);
    // An empty user name alone is let through, but a password is refused even when it is empty.
    if ((user && !user->empty()) || password) {
        return std::nullopt;
    }
    auto host = url_part(handle, CURLUPART_HOST, 0);
    if (!host || host->empty()) {
        return std::nullopt;
    }
    if (std::any_of(host->begin(), host->end(),
                    [](char character) { return static_cast<unsigned char>(character) >= 0x80; })) {
        // libcurl's own conversion depends on the process locale; this one takes UTF-8 always.
        char* ascii = nullptr;
        // For example, "bücher.example" becomes "xn--bcher-kva.example". Resolver, pinned name and
        // URL then all use the ASCII form.
        if (idn2_to_ascii_8z(host->c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) !=
            IDN2_OK) {
            return std::nullopt;
        }
        *host = ascii;
        idn2_free(ascii);
    }
    result.host = ascii_lowercase(*host);
    // Written back so that the URL text read at the end holds the same lower-case host as
    // `result.host`.
    if (curl_url_set(handle, CURLUPART_HOST, result.host.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // The flag supplies the scheme's own port, 443 for https, when the URL names none, so the port
    // check has a number to work on.
    auto port = url_part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    // Digits only, and five at most, keep stoul from throwing; 99999 still passes here and fails
    // the range check after it.
    if (!port || port->empty() || port->size() > 5 ||
        !std::all_of(port->begin(), port->end(),
                     [](char digit) { return digit >= '0' && digit <= '9'; })) {
        return std::nullopt;
    }
    unsigned long number = std::stoul(*port);
    if (number > 65535) {
        return std::nullopt;
    }
    result.port = static_cast<std::uint16_t>(number);
    auto url = url_part(handle, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!url) {
        return std::nullopt;
    }
    result.url = *url;
    return result;
}

std::optional<FetchUrl> parse_url(std::string_view text) {
    CurlUrl handle(curl_url());
    if (!handle) {
        return std::nullopt;
    }
    std::string trimmed(trim_unicode_white_space(text));
    // The flag lets through schemes that this libcurl does not know and leaves the choice to
    // `read_fetch_url`. A text with no scheme at all fails here, since no flag asks libcurl to
    // guess one.
    if (curl_url_set(handle.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    return read_fetch_url(handle.get());
}

// The Location of a redirect resolved against the URL that answered with it.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
    CurlUrl handle(curl_url());
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        return std::nullopt;
    }
    return url_part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

#if TESSELLARIUM_TEST_BUILD
// For IPv4 the whole 127 block counts, for IPv6 the single address ::1.
bool is_loopback(const IpAddress& address) {
    if (address.is_ipv4()) {
        return address.ipv4()[0] == 127;
    }
    return address == IpAddress::parse("::1");
}
#endif

bool destination_allowed(const IpAddress& address, std::uint16_t port,
                         const std::optional<std::vector<IpAddress>>& interfaces,
                         [[maybe_unused]] bool allow_loopback) {
#if TESSELLARIUM_TEST_BUILD
    // Lets a test reach a server on its own machine, which the rules below are there to refuse;
    // the bad-port rule holds all the same.
    if (allow_loopback && is_loopback(address)) {
        return !net_guard::is_bad_port(port);
    }
#endif
    return !net_guard::is_blocked_address(address) &&
           !net_guard::belongs_to_this_machine(address, interfaces) &&
           !net_guard::is_bad_port(port);
}

// Runs the system resolver on a thread of its own so that the deadline can abandon it.
enum class ResolveFailure { dns, timeout };
std::variant<std::vector<IpAddress>, ResolveFailure> resolve_before(const std::string& host,
                                                                    Clock::time_point deadline) {
    // Shared, so that it outlives this call: after a timeout the thread still sets its value,
    // which nobody reads any more. `host` is captured by value for the same reason.
    auto promise = std::make_shared<std::promise<std::optional<std::vector<IpAddress>>>>();
    auto answer = promise->get_future();
    try {
        std::thread([promise, host] {
            promise->set_value(net_guard::resolve_host(host));
        }).detach();
    } catch (const std::system_error&) {
        // With no thread to be had, the lookup runs right here and the future is ready by the time
        // of the wait.
        promise->set_value(net_guard::resolve_host(host));
    }
    if (answer.wait_until(deadline) != std::future_status::ready) {
        return ResolveFailure::timeout;
    }
    auto addresses = answer.get();
    // A failed lookup and an empty answer are the same to the caller; after this check a result
    // holds at least one address.
    if (!addresses || addresses->empty()) {
        return ResolveFailure::dns;
    }
    return *addresses;
}

// The one address a hop may connect to; the socket callback refuses any other.
struct SocketPin {
    IpAddress address;
    std::uint16_t port = 0;
    bool refused = false;
};

// libcurl calls this before it connects and passes the address it is about to use. `refused` lets
// `fetch` tell this refusal from an ordinary network failure.
curl_socket_t open_pinned_socket(void* data, curlsocktype purpose, curl_sockaddr* target) {
    auto* pin = static_cast<SocketPin*>(data);
    std::optional<net_guard::SocketEndpoint> actual;
    if (purpose == CURLSOCKTYPE_IPCXN)
        actual = net_guard::socket_endpoint(target->family, &target->addr, target->addrlen);
    // An address that could not be read, or a purpose other than an outgoing connection, leaves
    // `actual` empty and is refused too.
    if (!actual || actual->address != pin->address || actual->port != pin->port) {
        pin->refused = true;
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the socket from being inherited by programs the app starts.
    return socket(target->family, target->socktype | SOCK_CLOEXEC, target->protocol);
}

// What one hop's response turned out to be, decided once its headers are complete so that no
// body byte is read for a redirect, a refused type or a declared length over the cap.
struct HopResponse {
    ClipFetchKind kind = ClipFetchKind::page;
    // Remains 0 for a malformed status line, which `decide_after_headers` then reports as
    // "status:0".
    int status = 0;
    bool headers_done = false;
    std::optional<std::string> content_type;
    std::optional<std::string> location;
    std::optional<std::string> content_length;
    // The error word for the caller. Once it is set, the callbacks stop the transfer and `fetch`
    // returns it whatever libcurl reports.
    std::optional<std::string> failure;
    bool redirect = false;
    std::vector<std::uint8_t> body;
};

// One leading plus sign is accepted. Empty text, a bare "+", any other character or a value beyond
// 64 bits gives nothing.
std::optional<std::uint64_t> parse_content_length(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        // Tests before multiplying, as unsigned arithmetic would wrap around silently. For
        // 18446744073709551616, one more than the largest value, 1844674407370955161 is held when
        // the last digit 6 comes; the limit is then 1844674407370955160, so it is refused. A last
        // digit of 5 still fits.
        if (value > (UINT64_MAX - (digit - '0')) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (digit - '0');
    }
    return value;
}

std::string_view trim_header_space(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The first rule that fits decides: redirect, status, type, then length. A 404 of the wrong type
// is therefore reported as "status:404".
void decide_after_headers(HopResponse& response) {
    if (response.status >= 300 && response.status <= 399) {
        response.redirect = true;
        return;
    }
    if (response.status < 200 || response.status > 299) {
        response.failure = "status:" + std::to_string(response.status);
        return;
    }
    std::string content_type = response.content_type.value_or("");
    // A type with unprintable bytes is treated as missing, and no kind accepts an empty type.
    if (!is_visible_header_text(content_type)) {
        content_type.clear();
    }
    response.content_type = content_type;
    if (!accepts_content_type(response.kind, content_type)) {
        response.failure = "wrong-type";
        return;
    }
    if (response.content_length) {
        auto declared = parse_content_length(*response.content_length);
        // A length equal to the cap passes. One that does not parse is ignored here, and `on_body`
        // still counts the real bytes.
        if (declared && *declared > size_cap(response.kind)) {
            response.failure = "too-large";
        }
    }
}

// libcurl passes one complete header line per call, line end included. Returning less than the
// given length aborts the transfer.
std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* response = static_cast<HopResponse*>(data);
    std::size_t length = size * count;
    std::string_view line(buffer, length);
    if (response->headers_done) {
        return length;  // trailers of a chunked body
    }
    // A status line opens a new header block, so whatever an interim response such as 103 left
    // behind is cleared.
    if (line.starts_with("HTTP/")) {
        auto space = line.find(' ');
        response->status = 0;
        // Needs three characters after the space: in "HTTP/1.1 404 Not Found" the space is at
        // index 8, and indices 9 to 11 give 4, 40, 404. A non-digit among them sets the status
        // back to 0.
        if (space != std::string_view::npos && line.size() >= space + 4) {
            for (std::size_t index = space + 1; index < space + 4; ++index) {
                if (line[index] < '0' || line[index] > '9') {
                    response->status = 0;
                    break;
                }
                response->status = response->status * 10 + (line[index] - '0');
            }
        }
        response->content_type.reset();
        response->location.reset();
        response->content_length.reset();
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        if (response->status >= 100 && response->status <= 199) {
            return length;  // an interim response; the real one follows
        }
        response->headers_done = true;
        decide_after_headers(*response);
        // The 0 aborts on purpose, before the body: a redirect needs only its Location, and a
        // failure needs nothing more.
        return (response->redirect || response->failure) ? 0 : length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return length;
    }
    std::string name = ascii_lowercase(line.substr(0, colon));
    std::string value(trim_header_space(line.substr(colon + 1)));
    // When a header is repeated, the first value counts.
    if (name == "content-type" && !response->content_type) {
        response->content_type = value;
    } else if (name == "location" && !response->location) {
        response->location = value;
    } else if (name == "content-length" && !response->content_length) {
        response->content_length = value;
    }
    return length;
}

std::size_t on_body(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* response = static_cast<HopResponse*>(data);
    std::size_t length = size * count;
    // Returning 0 for a block of data makes libcurl stop with a write error, which `fetch` does
    // not take for a network failure once `failure` is set.
    if (!response->headers_done || response->redirect || response->failure) {
        return 0;
    }
    // Checked before the insert, so the body never grows past the cap: with 5,242,000 bytes of a
    // page held, a block of 1,000 is refused.
    if (response->body.size() + length > size_cap(response->kind)) {
        response->failure = "too-large";
        return 0;
    }
    response->body.insert(response->body.end(), buffer, buffer + length);
    return length;
}

ClipFetchResult failure(std::string word) {
    return ClipFetchResult{std::move(word)};
}

ClipFetchResult fetch(std::string_view url_text, ClipFetchKind kind, Clock::time_point deadline) {
    bool allow_loopback = false;
    // Stays empty outside test builds, so every host name then goes to the resolver.
    std::map<std::string, std::vector<IpAddress>> host_addresses;
#if TESSELLARIUM_TEST_BUILD
    {
        TestReach reach = current_test_reach();
        allow_loopback = reach.allow_loopback;
        host_addresses = std::move(reach.host_addresses);
    }
#endif
    auto current = parse_url(url_text);
    if (!current) {
        return failure("bad-url");
    }
    // Each pass is one request on a handle of its own, so no connection or option carries over
    // from the hop before.
    for (int hop = 0; hop <= most_redirects; ++hop) {
        // A calendar has to start on https; the downgrade check at the end of the loop keeps its
        // later hops there.
        if (kind == ClipFetchKind::calendar && current->scheme != "https") {
            return failure("bad-url");
        }
        std::vector<IpAddress> addresses;
        // An address written in the URL needs no lookup and, further down, no pinned name.
        auto literal = IpAddress::parse(current->host);
        if (literal) {
            addresses.push_back(*literal);
        } else if (auto known = host_addresses.find(current->host); known != host_addresses.end()) {
            addresses = known->second;
        } else {
            auto resolved = resolve_before(current->host, deadline);
            if (auto* problem = std::get_if<ResolveFailure>(&resolved)) {
                return failure(*problem == ResolveFailure::timeout ? "timeout" : "dns");
            }
            addresses = std::get<std::vector<IpAddress>>(resolved);
        }
        if (addresses.empty()) {
            return failure("dns");
        }
        // All addresses must pass, not only the one that will be used: a single refused address
        // refuses the name. The interfaces are read again at each hop because they can change in
        // between.
        auto interfaces = net_guard::interface_addresses();
        for (const IpAddress& address : addresses) {
            if (!destination_allowed(address, current->port, interfaces, allow_loopback)) {
                return failure("blocked-address");
            }
        }

        CurlHandle handle(curl_easy_init());
        if (!handle) {
            return failure("network");
        }
        if (auto problem = fetch_tls::fetch_tls_config(handle.get())) {
            return failure(*problem);
        }
        // The handle keeps plain pointers to `pin`, `response` and the lists, so these must stay
        // in place until the transfer has ended.
        SocketPin pin{addresses.front(), current->port};
        HopResponse response;
        response.kind = kind;
        CurlList headers(curl_slist_append(
            nullptr, kind == ClipFetchKind::calendar ? calendar_accept : page_accept));
        CurlList pinned_name;
        // CURLOPT_RESOLVE takes "host:port:address" and makes libcurl use that address without a
        // lookup. The URL keeps the name, so the Host header and the TLS server name stay right.
        // An IPv6 address goes in brackets to set its colons apart.
        if (!literal) {
            std::string address_text = pin.address.is_ipv6() ? "[" + pin.address.to_string() + "]"
                                                             : pin.address.to_string();
            pinned_name.reset(curl_slist_append(
                nullptr, (current->host + ":" + std::to_string(current->port) + ":" + address_text)
                             .c_str()));
        }
        // Worked out after the lookup, which has used part of the time. Nothing left must end
        // here, because libcurl reads a timeout of 0 as no limit at all.
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            return failure("timeout");
        }
        CURL* easy = handle.get();
        // One refused option is enough to give up before anything is sent. The two proxy options
        // switch off proxies set in the environment, since with one the socket would go to the
        // proxy and not to the pinned address. FOLLOWLOCATION stays 0 so that libcurl does not
        // follow a redirect past the checks, and NOSIGNAL keeps it from using signals, which do
        // not suit a program with several threads.
        bool built =
            headers && (literal || pinned_name) &&
            curl_easy_setopt(easy, CURLOPT_URL, current->url.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "*") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             std::min<long>(connect_limit_milliseconds, remaining.count())) ==
                CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(remaining.count())) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_pinned_socket) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &pin) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response) == CURLE_OK &&
            (literal || curl_easy_setopt(easy, CURLOPT_RESOLVE, pinned_name.get()) == CURLE_OK);
        if (!built) {
            return failure("network");
        }

        // The code alone says too little: a stop by a callback comes back as an error too. So the
        // callbacks' own verdicts are read first, and a redirect is excused from the error check
        // because its transfer was cut short on purpose.
        CURLcode code = curl_easy_perform(easy);
        if (response.failure) {
            return failure(*response.failure);
        }
        if (pin.refused) {
            return failure("blocked-address");
        }
        if (!response.redirect && code != CURLE_OK) {
            // Only running out of the overall time, within 20 milliseconds, is a "timeout". A
            // connection that used up its own 10 seconds while time was left is handled like any
            // other network failure.
            if (code == CURLE_OPERATION_TIMEDOUT &&
                Clock::now() + std::chrono::milliseconds(20) >= deadline) {
                return failure("timeout");
            }
            // Stays 0 when the stage was not completed: the TLS handshake for https, the plain
            // connection for http.
            curl_off_t connected = 0;
            curl_easy_getinfo(
                easy,
                current->scheme == "https" ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T,
                &connected);
            // For a calendar this means that no https connection came about, which gets an error
            // word of its own.
            if (kind == ClipFetchKind::calendar && connected == 0 && !response.headers_done) {
                return failure("no-https");
            }
            return failure("network");
        }
        if (!response.redirect) {
            // Without a complete header block neither status nor type was checked, so nothing is
            // passed on.
            if (!response.headers_done) {
                return failure("network");
            }
            // The frame names the URL of the last hop, which after a redirect is not the one asked
            // for.
            return ClipFetchResult{encode_clip_fetch_frame(
                {response.content_type.value_or(""), current->url}, response.body)};
        }

        // Tested before the Location is looked at, so a sixth redirect in a row gives this word
        // even if its target is bad.
        if (hop == most_redirects) {
            return failure("too-many-redirects");
        }
        // Every status from 300 to 399 counts as a redirect, so a 304 without a Location ends
        // here.
        if (!response.location || !is_visible_header_text(*response.location)) {
            return failure("bad-redirect");
        }
        auto next = resolve_location(current->url, *response.location);
        if (!next) {
            return failure("bad-redirect");
        }
        CurlUrl next_handle(curl_url());
        auto next_scheme =
            next_handle && curl_url_set(next_handle.get(), CURLUPART_URL, next->c_str(),
                                        CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
                ? url_part(next_handle.get(), CURLUPART_SCHEME, 0)
                : std::nullopt;
        // Stepping down from https to http is refused, while http may lead to http or to https.
        if (current->scheme == "https" && next_scheme && ascii_lowercase(*next_scheme) == "http") {
            return failure("bad-redirect");
        }
        // Puts the target through the same rules as the first URL: scheme, no user or password,
        // host and port.
        current = parse_url(*next);
        if (!current) {
            return failure("bad-url");
        }
    }
    return failure("too-many-redirects");
}

}  // namespace

// The match is exact, so "Page" gives nothing and `clip_fetch` answers "bad-request".
std::optional<ClipFetchKind> parse_clip_fetch_kind(std::string_view kind) {
    if (kind == "page") {
        return ClipFetchKind::page;
    }
    if (kind == "image") {
        return ClipFetchKind::image;
    }
    if (kind == "calendar") {
        return ClipFetchKind::calendar;
    }
    return std::nullopt;
}

std::optional<std::string> parse_fetch_url(std::string_view text) {
    auto parsed = parse_url(text);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->url;
}

bool accepts_content_type(ClipFetchKind kind, std::string_view content_type) {
    // Without a semicolon `find` gives npos and the whole text is taken. "Text/HTML;
    // charset=utf-8" ends up as "text/html".
    std::string media_type(trim_header_space(content_type.substr(0, content_type.find(';'))));
    media_type = ascii_lowercase(media_type);
    switch (kind) {
        case ClipFetchKind::page:
            return media_type == "text/html" || media_type == "application/xhtml+xml";
        case ClipFetchKind::image:
            return media_type.starts_with("image/");
        // Plain text and general binary types count as well, so an accepted type does not prove
        // that the body is a calendar.
        case ClipFetchKind::calendar:
            return media_type == "text/calendar" || media_type == "text/plain" ||
                   media_type == "application/ics" || media_type == "application/binary" ||
                   media_type == "application/octet-stream";
    }
    return false;
}

// Four bytes give the length of the JSON, highest byte first; then come the JSON and the body,
// which runs to the end of the frame. For a JSON text of 300 bytes the frame begins 0, 0, 1, 44,
// as 1 × 256 + 44 is 300.
std::vector<std::uint8_t> encode_clip_fetch_frame(const ClipFetchHeader& header,
                                                  const std::vector<std::uint8_t>& body) {
    nlohmann::json object = {{"contentType", header.content_type}, {"url", header.url}};
    // Invalid UTF-8 is replaced by U+FFFD; with the default handler `dump` would throw.
    std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto length = static_cast<std::uint32_t>(text.size());
    std::vector<std::uint8_t> frame;
    frame.reserve(4 + text.size() + body.size());
    frame.push_back(static_cast<std::uint8_t>(length >> 24));
    frame.push_back(static_cast<std::uint8_t>(length >> 16));
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    frame.insert(frame.end(), text.begin(), text.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

ClipFetchResult clip_fetch(std::string_view url, std::string_view kind) {
    static std::once_flag curl_ready;
    // The library must be set up once before the first transfer. Several threads may get here
    // together, and call_once makes the others wait until it is done.
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto parsed_kind = parse_clip_fetch_kind(kind);
    if (!parsed_kind) {
        return failure("bad-request");
    }
    auto limit = overall_limit;
#if TESSELLARIUM_TEST_BUILD
    limit = current_test_reach().time_limit;
#endif
    // The limit becomes a fixed point in time here, so every later step measures against the same
    // end.
    return fetch(url, *parsed_kind, Clock::now() + limit);
}

#if TESSELLARIUM_TEST_BUILD
void set_test_reach(TestReach reach) {
    std::lock_guard lock(test_reach_mutex);
    test_reach = std::move(reach);
}
#endif

}  // namespace tessellarium::clip_fetch
