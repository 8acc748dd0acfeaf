/*
 * Accepts TLS connections on a background thread and answers one request on each. The constructor
 * loads the certificate, binds a loopback port and starts the thread last; serve() then reads a
 * request, records it, asks the handler for the raw answer and writes that back before closing.
 * The recorded list is shared with the test's thread and guarded by the mutex. The destructor
 * stops the thread before it releases the socket and the TLS context that the thread uses.
 */
#include "own_storage/test_https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <stdexcept>

namespace tessellarium::own_storage {

std::string ReceivedRequest::header(std::string_view name) const {
    std::string lower_head = head;
    std::transform(lower_head.begin(), lower_head.end(), lower_head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading line break ties the match to the start of a header line, so the request line and
    // the tail of a longer header name cannot match. Lower-casing keeps the length, so offsets
    // found in the copy are valid in the original head, whose case the value keeps.
    std::string needle = "\r\n" + std::string(name) + ":";
    std::transform(needle.begin(), needle.end(), needle.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto found = lower_head.find(needle);
    if (found == std::string::npos) {
        return "";
    }
    auto start = found + needle.size();
    auto end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    while (!value.empty() && value.front() == ' ') {
        value.erase(value.begin());
    }
    return value;
}

TestHttpsServer::TestHttpsServer(const std::string& certificate_file, const std::string& key_file,
                                 Handler handler)
    : handler_(std::move(handler)) {
    // A client that gave up must not end the test process when the answer is written.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, certificate_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("test server: certificate not usable");
    }
    context_ = context;
    // The address leaves the port at 0, so the system picks a free one; getsockname then reads it
    // back for port().
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("test server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TestHttpsServer::~TestHttpsServer() {
    stopping_ = true;
    // The flag is set first, so a thread woken by this shutdown sees it and leaves its loop. The
    // join waits for a connection still being served, and only then are the descriptor and the
    // context released.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::vector<ReceivedRequest> TestHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpsServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 100 ms limit makes the loop look at the stop flag again even when no client
        // connects.
        if (poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        SSL* tls = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(tls, connection);
        if (SSL_accept(tls) == 1) {
            std::string data;
            char buffer[65536];
            ReceivedRequest request;
            bool complete = false;
            while (!complete) {
                int got = SSL_read(tls, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                data.append(buffer, static_cast<std::size_t>(got));
                auto end = data.find("\r\n\r\n");
                if (end == std::string::npos) {
                    continue;
                }
                // Keeps the line break after the last header, which header() needs to find the end
                // of that value.
                request.head = data.substr(0, end + 2);
                std::string length_text = request.header("content-length");
                std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
                // With the blank line found at 100 and a length of 20, the request is complete at
                // 124 bytes; until then the loop reads on and parses the head again.
                if (data.size() >= end + 4 + length) {
                    request.body = data.substr(end + 4, length);
                    complete = true;
                }
            }
            if (complete) {
                {
                    // Recorded before the answer is sent, so a client that has its answer can
                    // already find the request in requests(). The lock ends before the handler
                    // runs, so the handler may call requests() itself.
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                std::string answer = handler_(request);
                std::size_t sent = 0;
                while (sent < answer.size()) {
                    // SSL_write takes an int length, so large answers go out in pieces of at most
                    // 1 MiB.
                    int wrote = SSL_write(
                        tls, answer.data() + sent,
                        static_cast<int>(std::min<std::size_t>(answer.size() - sent, 1 << 20)));
                    if (wrote <= 0) {
                        break;
                    }
                    sent += static_cast<std::size_t>(wrote);
                }
                SSL_shutdown(tls);
            }
        }
        SSL_free(tls);
        close(connection);
    }
}

std::string http_answer(int status, const std::vector<std::string>& headers,
                        const std::string& body) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " Answer\r\n";
    for (const auto& header : headers) {
        answer += header + "\r\n";
    }
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return answer + body;
}

}  // namespace tessellarium::own_storage
