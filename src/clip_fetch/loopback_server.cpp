/*
 * Listens on a loopback port picked by the system and answers each connection with whatever the
 * handler returns, over TLS if a certificate was given. The constructor starts one acceptor
 * thread, which starts a worker thread per connection; a worker reads one request head, records
 * it, sends the answer and closes. The mutex guards only the recorded requests, while the stop
 * flag and connection count are atomic. Handlers can run on several workers at once, so state they
 * share needs its own locking.
 */
#include "clip_fetch/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace tessellarium::clip_fetch {

LoopbackServer::LoopbackServer(Handler handler, std::optional<Tls> tls)
    : handler_(std::move(handler)) {
    // Applies to the whole process. SSL_write has no counterpart to the MSG_NOSIGNAL flag used for
    // plain sends, so a client that hangs up early could otherwise end the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context ||
            SSL_CTX_use_certificate_chain_file(context, tls->certificate_file.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("test server: cannot load " + tls->certificate_file);
        }
        tls_context_ = context;
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which asks the system for a free one; getsockname then writes the
    // chosen port back into this structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("test server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread reads the listener and the TLS context without a lock.
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    // The acceptor must be joined first: it is the only thread that adds to workers_, so the loop
    // below then sees a list that no longer changes. The listener and TLS context are released
    // only after the last worker has ended.
    acceptor_.join();
    for (auto& worker : workers_) {
        worker.join();
    }
    close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::accept_loop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms limit lets the loop notice stopping_ when no client connects.
        if (poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        // Counted before the TLS handshake, so a client that rejects the certificate adds to
        // connections() but not to requests().
        ++connections_;
        workers_.emplace_back([this, connection] { serve(connection); });
    }
}

void LoopbackServer::serve(int connection) {
    SSL* tls = nullptr;
    if (tls_context_) {
        tls = SSL_new(static_cast<SSL_CTX*>(tls_context_));
        SSL_set_fd(tls, connection);
        if (SSL_accept(tls) != 1) {
            SSL_free(tls);
            close(connection);
            return;
        }
    }
    auto receive = [&](char* buffer, int size) {
        return tls ? SSL_read(tls, buffer, size)
                   : static_cast<int>(recv(connection, buffer, size, 0));
    };
    auto send_all = [&](const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // Keeps the length within the int that SSL_write takes. If each write is taken whole,
            // 150000 bytes go out as 65536, 65536 and 18928.
            int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 65536));
            int written =
                tls ? SSL_write(tls, bytes.data() + sent, chunk)
                    : static_cast<int>(send(connection, bytes.data() + sent, chunk, MSG_NOSIGNAL));
            if (written <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(written);
        }
    };
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the head. If the client closes sooner, the partial or
    // empty text is still recorded and passed to the handler.
    while (request.find("\r\n\r\n") == std::string::npos) {
        int received = receive(buffer, sizeof buffer);
        if (received <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(received));
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // Called after the lock is released, so a handler may call requests() without deadlock and
    // finds its own request there.
    send_all(handler_(request));
    if (tls) {
        // Tells the client that the TLS stream ended on purpose rather than being cut off.
        SSL_shutdown(tls);
        SSL_free(tls);
    }
    shutdown(connection, SHUT_RDWR);
    close(connection);
}

std::string http_response(const std::string& status, const std::vector<std::string>& headers,
                          const std::string& body) {
    std::string response = "HTTP/1.1 " + status + "\r\n";
    for (const auto& header : headers) {
        response += header + "\r\n";
    }
    response += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return response + body;
}

}  // namespace tessellarium::clip_fetch
