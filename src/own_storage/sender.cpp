/*
 * Sends one signed or password-bearing HTTPS request to a storage through libcurl and turns the
 * answer into a record or a short error word. The send resolves the host itself, checks every
 * address, and then ties curl to those addresses twice: by a fixed resolve list and by a callback
 * that opens the socket. While curl runs, the header and body callbacks fill one shared reply,
 * which decides size limits and failures; it is judged only after the transfer ends. Other
 * functions here classify an answer to a secret and pack a record into a binary frame for the
 * caller.
 */
#include "own_storage/sender.h"

#include "clip_fetch/fetch_tls.h"
#include "own_storage/signing.h"
#include "own_storage/storage_address.h"
#include "text/utf8.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

namespace tessellarium::own_storage {

namespace {

using Clock = std::chrono::steady_clock;
using net_guard::IpAddress;

constexpr long connect_limit_milliseconds = 15000;

#if TESSELLARIUM_TEST_BUILD
// Guards the test settings, which one thread may replace while another is sending; a send takes
// its own copy and works from that to the end.
std::mutex test_reach_mutex;
StorageTestReach test_reach;
StorageTestReach current_test_reach() {
    std::lock_guard lock(test_reach_mutex);
    return test_reach;
}
#endif

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Header lines handed to curl as a list of our own nodes over our own buffers, all wiped when the
// request is done: curl_slist_append would keep copies of the credential lines that
// curl_slist_free_all frees without wiping.
class CurlLines {
public:
    // Copying is forbidden because the nodes hold raw pointers into this object's own strings; a
    // copy's nodes would point at the lines of the original.
    CurlLines() = default;
    CurlLines(const CurlLines&) = delete;
    CurlLines& operator=(const CurlLines&) = delete;
    ~CurlLines() {
        for (auto& line : lines_)
            wipe(line);
    }

    // Takes the line over, so the caller keeps no copy of it.
    void add(std::string&& line) {
        lines_.push_back(std::move(line));
        line.clear();
    }
    bool empty() const { return lines_.empty(); }

    // The list as curl reads it; valid until the next `add`.
    curl_slist* list() {
        // Sizes the node vector once before linking, since each node stores the address of its
        // neighbour and growth during the loop would leave those pointers dangling. An empty list
        // becomes null, which is curl's form of no list.
        nodes_.assign(lines_.size(), curl_slist{});
        for (std::size_t index = 0; index < lines_.size(); ++index) {
            nodes_[index].data = lines_[index].data();
            nodes_[index].next = index + 1 < lines_.size() ? &nodes_[index + 1] : nullptr;
        }
        return nodes_.empty() ? nullptr : nodes_.data();
    }

private:
    // A deque never moves a line once added, so no short line is left behind in a reallocation.
    std::deque<std::string> lines_;
    std::vector<curl_slist> nodes_;
};

// The connection may go only to an address that was checked.
struct SocketGuard {
    std::vector<IpAddress> allowed;
    std::uint16_t port = 0;
    // Remembers that the callback turned an address down, as curl itself reports only a failed
    // connection.
    bool refused = false;
};

// Curl calls this for each socket it wants to open. Returning CURL_SOCKET_BAD stops that attempt
// before any connection is made. Only outgoing connections are looked at; for another purpose the
// endpoint stays empty and is refused.
curl_socket_t open_checked_socket(void* data, curlsocktype purpose, curl_sockaddr* target) {
    auto* guard = static_cast<SocketGuard*>(data);
    std::optional<net_guard::SocketEndpoint> actual;
    if (purpose == CURLSOCKTYPE_IPCXN)
        actual = net_guard::socket_endpoint(target->family, &target->addr, target->addrlen);
    if (!actual || actual->port != guard->port ||
        std::find(guard->allowed.begin(), guard->allowed.end(), actual->address) ==
            guard->allowed.end()) {
        guard->refused = true;
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the socket from being inherited by a program started while the request
    // runs.
    return socket(target->family, target->socktype | SOCK_CLOEXEC, target->protocol);
}

// Changes only A to Z, independent of the locale, so header names compare the same on each
// machine.
std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view trim(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool visible_with_tabs(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= ' ' && c <= '~') || c == '\t'; });
}

// Shared by both callbacks during one transfer. A set failure overrides whatever code curl
// returns; cut marks an error body that was shortened on purpose, which still counts as a good
// answer.
struct Reply {
    bool s3 = false;
    StorageOpIndex index = StorageOpIndex::get;
    int status = 0;
    bool headers_done = false;
    HeaderList all_headers;
    std::optional<std::string> failure;
    bool cut = false;
    std::string body;
};

// The limit depends on the status, so it is known only once the status line has been read; on_body
// therefore refuses data that comes before the headers are done.
std::size_t body_cap(const Reply& reply) {
    if (reply.status < 200 || reply.status > 299) {
        return error_body_cap;
    }
    bool listing = reply.index == StorageOpIndex::list ||
                   reply.index == StorageOpIndex::folder_listing ||
                   reply.index == StorageOpIndex::restore_top;
    return listing ? listing_body_cap : object_body_cap;
}

// Curl passes one header line per call. Returning anything other than the line's length aborts the
// transfer.
std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* reply = static_cast<Reply*>(data);
    std::size_t length = size * count;
    std::string_view line(buffer, length);
    // Lines that come after the final header block, such as trailers of a chunked body, are
    // accepted but ignored.
    if (reply->headers_done) {
        return length;
    }
    // Each status line starts a new block, so headers of an interim answer do not leak into the
    // final one.
    if (line.starts_with("HTTP/")) {
        reply->status = 0;
        reply->all_headers.clear();
        auto space = line.find(' ');
        // Needs three characters after the space: in "HTTP/1.1 200 OK" the space is at 8 and the
        // digits at 9 to 11, giving 2, 20, 200. A character that is no digit resets the status to
        // 0, which the send later reports as "network".
        if (space != std::string_view::npos && line.size() >= space + 4) {
            for (std::size_t index = space + 1; index < space + 4; ++index) {
                if (line[index] < '0' || line[index] > '9') {
                    reply->status = 0;
                    break;
                }
                reply->status = reply->status * 10 + (line[index] - '0');
            }
        }
        return length;
    }
    if (trim(line).empty()) {
        if (reply->status >= 100 && reply->status <= 199) {
            return length;  // an interim answer; the real one follows
        }
        reply->headers_done = true;
        for (const auto& [name, value] : reply->all_headers) {
            // A declared length saves regrowing the body while it arrives.
            if (name == "content-length" && value.size() <= 12 &&
                std::all_of(value.begin(), value.end(),
                            [](char c) { return c >= '0' && c <= '9'; }) &&
                !value.empty()) {
                reply->body.reserve(std::min<std::size_t>(std::stoull(value), body_cap(*reply)));
            }
            // The request asks for identity encoding and nothing here decompresses, so an encoded
            // body would be passed on as if it were the object.
            if (name == "content-encoding" &&
                (!visible_with_tabs(value) || ascii_lowercase(trim(value)) != "identity")) {
                reply->failure = "bad-answer";
                return 0;
            }
        }
        return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return length;
    }
    reply->all_headers.emplace_back(ascii_lowercase(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
    return length;
}

std::size_t on_body(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* reply = static_cast<Reply*>(data);
    std::size_t length = size * count;
    if (!reply->headers_done || reply->failure) {
        return 0;
    }
    std::size_t cap = body_cap(*reply);
    // A body of exactly the cap is accepted; one byte more triggers the limit. Returning 0 makes
    // curl stop with CURLE_WRITE_ERROR, and the failure or cut flag tells the send what that error
    // means.
    if (reply->body.size() + length > cap) {
        if (reply->status >= 200 && reply->status <= 299) {
            reply->failure = "too-large";
        } else {
            // Error bodies are cut, never refused.
            reply->body.append(buffer, cap - reply->body.size());
            reply->cut = true;
        }
        return 0;
    }
    reply->body.append(buffer, length);
    return length;
}

// Narrows curl's codes to the few words callers tell apart. A certificate that fails verification
// has its own word, apart from other TLS trouble.
std::string send_error_word(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return "timeout";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "certificate";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return "tls";
        case CURLE_COULDNT_CONNECT:
            return "connect";
        default:
            return "network";
    }
}

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

#if TESSELLARIUM_TEST_BUILD
void set_storage_test_reach(StorageTestReach reach) {
    std::lock_guard lock(test_reach_mutex);
    test_reach = std::move(reach);
}
#endif

// The name must already be in lowercase, as on_header stores it.
bool kept_reply_header(std::string_view name, bool s3) {
    if (name == "etag" || name == "content-type" || name == "last-modified" ||
        name == "content-length") {
        return true;
    }
    return s3 &&
           (name == "content-range" || name == "x-amz-bucket-region" || name == "x-amz-version-id");
}

// Takes the text between the first Code tags without parsing the XML:
// "<Error><Code>NoSuchKey</Code>" gives "NoSuchKey". A code that is empty, longer than 64
// characters or has other than letters, digits, dot, underscore and hyphen gives nothing.
std::optional<std::string> s3_error_code(std::string_view body) {
    if (!is_valid_utf8(body)) {
        return std::nullopt;
    }
    auto start = body.find("<Code>");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    start += 6;
    auto end = body.find("</Code>", start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view code = body.substr(start, end - start);
    if (code.empty() || code.size() > 64 || !std::all_of(code.begin(), code.end(), is_token_char)) {
        return std::nullopt;
    }
    return std::string(code);
}

SendResult send_storage_request(const StorageHttpRequest& request,
                                const std::optional<std::string>& payload, const Pin& place,
                                std::string_view secret, StorageOpIndex index) {
    auto deadline_length = std::chrono::milliseconds(storage_send_deadline);
    bool allow_loopback = false;
    std::map<std::string, std::vector<IpAddress>> host_addresses;
#if TESSELLARIUM_TEST_BUILD
    {
        StorageTestReach reach = current_test_reach();
        allow_loopback = reach.allow_loopback;
        host_addresses = std::move(reach.host_addresses);
        deadline_length = reach.deadline;
    }
#endif
    std::int64_t signing_time = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    // The deadline is set before the name is resolved, so time spent on DNS is taken off what curl
    // is given later.
    Clock::time_point deadline = Clock::now() + deadline_length;

    if (request.body && payload) {
        return fail("bad-request");
    }
    // A payload goes with PUT and only with PUT; a body built into the request belongs to other
    // methods.
    if ((request.method == "PUT") != payload.has_value()) {
        return fail("bad-request");
    }
    std::string_view body = request.body ? std::string_view(*request.body)
                            : payload    ? std::string_view(*payload)
                                         : std::string_view();

    const ParsedUrl& url = request.url;
    std::uint16_t port = url.port.value_or(443);
    std::vector<IpAddress> addresses;
    if (url.host_kind == HostKind::domain) {
        if (auto known = host_addresses.find(url.host); known != host_addresses.end()) {
            addresses = known->second;
        } else {
            auto resolved = net_guard::resolve_host(url.host);
            if (!resolved) {
                return fail("dns");
            }
            addresses = *resolved;
        }
        if (addresses.empty()) {
            return fail("dns");
        }
    } else if (url.address) {
        addresses.push_back(*url.address);
    } else {
        return fail("bad-url");
    }
    // One refused address fails the whole request, even if the host also has acceptable ones,
    // because curl could pick any address in the list. Loopback, 127.x.x.x or ::1, is let through
    // only when the test settings allow it.
    for (const auto& address : addresses) {
        bool loopback =
            address.is_ipv4() ? address.ipv4()[0] == 127 : address == *IpAddress::parse("::1");
        if (is_refused_address(address) && !(allow_loopback && loopback)) {
            return fail("refused-address");
        }
    }

    CurlHandle handle(curl_easy_init());
    if (!handle) {
        return fail("network");
    }
    CURL* easy = handle.get();
    if (auto problem = fetch_tls::fetch_tls_config(easy)) {
        return fail("tls");
    }
    bool method_ok =
        !request.method.empty() && std::all_of(request.method.begin(), request.method.end(),
                                               [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!method_ok) {
        return fail("bad-request");
    }

    CurlLines headers;
    // A name with nothing after the colon tells curl to leave out its own header. Without the
    // Expect line curl may hold back a larger body while it waits for a "100 Continue".
    headers.add("Accept:");
    headers.add("Expect:");
    headers.add("accept-encoding: identity");
    for (const auto& [name, value] : request.headers) {
        headers.add(name + ": " + value);
    }
    if (place.is_s3()) {
        if (secret.empty()) {
            return fail("no-secret");
        }
        // Signs the request and the same body bytes that are sent below; a change to either after
        // this point would make the storage reject the signature.
        auto signature =
            sign_sigv4(request, body, place.s3().region, place.s3().key_id, secret, signing_time);
        headers.add("x-amz-date: " + signature.amz_date);
        headers.add("x-amz-content-sha256: " + signature.content_sha256);
        headers.add("authorization: " + signature.authorization);
        wipe(signature.authorization);
    } else {
        // The password must be valid UTF-8 of 1 to 1024 bytes, without control characters: below
        // 0x20, or from 0x7F to 0x9F.
        bool password_ok = !secret.empty() && secret.size() <= 1024;
        if (auto scalars = decode_utf8(secret); !scalars) {
            password_ok = false;
        } else {
            for (char32_t c : *scalars) {
                password_ok = password_ok && c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
            }
        }
        if (!password_ok) {
            return fail("no-secret");
        }
        std::string credential = basic_authorization(place.webdav().user, secret);
        std::string line;
        // "authorization: " is 15 characters, so 16 extra bytes hold the whole line. Without the
        // reservation, growing the string could leave a copy of the credential behind in freed
        // memory.
        line.reserve(credential.size() + 16);
        line.append("authorization: ").append(credential);
        wipe(credential);
        headers.add(std::move(line));
    }

    CurlLines resolve;
    if (url.host_kind == HostKind::domain) {
        std::string line = url.host + ":" + std::to_string(port) + ":";
        for (std::size_t position = 0; position < addresses.size(); ++position) {
            const auto& address = addresses[position];
            line += (position ? "," : "") +
                    (address.is_ipv6() ? "[" + address.to_string() + "]" : address.to_string());
        }
        resolve.add(std::move(line));
    }

    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
        return fail("timeout");
    }
    // The guard, the reply and both line lists are given to curl as pointers and not copied, so
    // they must stay in place until curl_easy_perform returns.
    SocketGuard guard{addresses, port, false};
    Reply reply;
    reply.s3 = place.is_s3();
    reply.index = index;
    std::string href = url.href();
    // The chain stops at the first option curl does not accept, and nothing is then sent.
    // Redirects are not followed, so a 3xx comes back as the answer and the credentials go to no
    // second host; the empty proxy and the "*" keep proxy settings of the environment out.
    bool built =
        curl_easy_setopt(easy, CURLOPT_URL, href.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tessellarium") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list()) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         std::min<long>(connect_limit_milliseconds, remaining.count())) ==
            CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(remaining.count())) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_checked_socket) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &guard) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reply) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply) == CURLE_OK &&
        (resolve.empty() || curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve.list()) == CURLE_OK);
    if (request.method == "HEAD") {
        // NOBODY, unlike a custom method name, also tells curl not to wait for a body after the
        // headers of a HEAD answer.
        built = built && curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else {
        built = built &&
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
        if (request.body || payload || request.method == "POST") {
            // POSTFIELDS carries the body for PUT as well, under the method name set above. Curl
            // does not copy the bytes, and the explicit size lets a body contain zero bytes.
            built = built &&
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())) ==
                        CURLE_OK &&
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
        }
    }
    if (!built) {
        return fail("network");
    }

    CURLcode code = curl_easy_perform(easy);
    // The order matters: when a callback stops the transfer, curl reports only a general write or
    // connection error, so the precise reasons are looked at first.
    if (reply.failure) {
        return fail(*reply.failure);
    }
    if (guard.refused) {
        return fail("refused-address");
    }
    // A write error is forgiven only when on_body shortened an error body on purpose.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && reply.cut)) {
        return fail(send_error_word(code));
    }
    if (!reply.headers_done || reply.status < 100 || reply.status > 999) {
        return fail("network");
    }
    StorageReplyRecord record;
    record.status = static_cast<std::uint16_t>(reply.status);
    for (auto& [name, value] : reply.all_headers) {
        // Dropping values with other than visible ASCII, spaces and tabs also keeps the JSON dump
        // in frame_storage_reply from meeting invalid UTF-8, on which it would throw.
        if (kept_reply_header(name, reply.s3) && visible_with_tabs(value)) {
            record.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    record.body = std::move(reply.body);
    if (reply.s3 && reply.status >= 300) {
        record.s3_code = s3_error_code(record.body);
    }
    return record;
}

// Says "rejected" only when the answer speaks against the secret itself: 401 for WebDAV, or 403
// with SignatureDoesNotMatch for S3. Another S3 403 may come from missing rights with a correct
// key, so it stays undetermined, as do failed sends.
SecretOutcome classify_secret_answer(const SendResult& result, bool s3) {
    if (!result) {
        return SecretOutcome::undetermined;
    }
    if (result->status >= 200 && result->status <= 299) {
        return SecretOutcome::accepted;
    }
    if (!s3) {
        return result->status == 401 ? SecretOutcome::rejected : SecretOutcome::undetermined;
    }
    return result->status == 403 && result->s3_code == "SignatureDoesNotMatch"
               ? SecretOutcome::rejected
               : SecretOutcome::undetermined;
}

// The frame is a four-byte header length, the JSON header, then the body up to the end. For a
// status outside 2xx an S3 body is left out, its code being in the header, and a WebDAV body is
// cut to 1024 bytes.
std::string frame_storage_reply(const StorageReplyRecord& record, bool s3) {
    std::string_view body = record.body;
    if (record.status < 200 || record.status > 299) {
        body = s3 ? std::string_view() : body.substr(0, 1024);
    }
    std::string header = "{\"headers\":[";
    for (std::size_t index = 0; index < record.headers.size(); ++index) {
        header += (index ? "," : "") +
                  nlohmann::json::array({record.headers[index].first, record.headers[index].second})
                      .dump();
    }
    header += "],\"s3Code\":" +
              (record.s3_code ? nlohmann::json(*record.s3_code).dump() : std::string("null")) +
              ",\"status\":" + std::to_string(record.status) + "}";
    std::string frame;
    std::uint32_t length = static_cast<std::uint32_t>(header.size());
    // Writes the length with the highest byte first, whatever the machine's own order: 300 becomes
    // 0, 0, 1, 44.
    frame += static_cast<char>(length >> 24);
    frame += static_cast<char>(length >> 16);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length);
    frame += header;
    frame.append(body);
    return frame;
}

}  // namespace tessellarium::own_storage
