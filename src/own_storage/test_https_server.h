// A small HTTPS/1.1 server on 127.0.0.1 for the sender tests: one connection at a time, the
// whole request (head and Content-Length body) handed to the test, its raw answer written back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessellarium::own_storage {

struct ReceivedRequest {
    std::string head;  // request line and header lines
    std::string body;
    // The value of the first header of this name (case-insensitive), or empty.
    std::string header(std::string_view name) const;
};

class TestHttpsServer {
public:
    using Handler = std::function<std::string(const ReceivedRequest&)>;
    TestHttpsServer(const std::string& certificate_file, const std::string& key_file,
                    Handler handler);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::vector<ReceivedRequest> requests() const;

private:
    void serve();

    Handler handler_;
    void* context_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::thread thread_;
};

std::string http_answer(int status, const std::vector<std::string>& headers,
                        const std::string& body);

}  // namespace tessellarium::own_storage
