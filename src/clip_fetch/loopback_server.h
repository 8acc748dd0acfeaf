// A small HTTP/1.1 server on 127.0.0.1 for the fetch tests: one thread per connection, one
// request per connection, answers made by the test.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessellarium::clip_fetch {

class LoopbackServer {
public:
    struct Tls {
        std::string certificate_file;
        std::string key_file;
    };
    // Given the request head, answers the raw response bytes (status line, headers, body).
    using Handler = std::function<std::string(const std::string& request)>;

    explicit LoopbackServer(Handler handler, std::optional<Tls> tls = std::nullopt);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    std::vector<std::string> requests() const;

private:
    void accept_loop();
    void serve(int connection);

    Handler handler_;
    void* tls_context_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// "HTTP/1.1 <status>" with the given header lines, Content-Length and the body.
std::string http_response(const std::string& status, const std::vector<std::string>& headers,
                          const std::string& body);

}  // namespace tessellarium::clip_fetch
