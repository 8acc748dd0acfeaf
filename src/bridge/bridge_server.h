#pragma once

// One running bridge: the listening socket, the connections it serves, the queue of
// authenticated requests waiting for the front end and the replies going back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "bridge/bridge_protocol.h"
#include "bridge/bridge_socket.h"

namespace tessellarium::bridge {

struct BridgeConfig {
    std::chrono::milliseconds line_timeout{5000};
    std::chrono::milliseconds request_deadline{30000};
    std::size_t max_json = bridge::max_json;
    int max_connections = 8;
    std::uint32_t timeout_stop_count = 3;
};

// What `bridge_take` hands to the front end.
struct BridgeRequest {
    std::string id;
    RequestBody body;  // the method, params and client as checked
    std::uint64_t deadline_ms = 0;
};

// The JSON array of requests that `bridge_take` answers, each {"id","method","params","client",
// "deadlineMs"} with keys in this order. Written directly, with each params text as the client
// sent it: a tree built only to be written out again would copy a large note twice.
std::string take_answer_text(const std::vector<BridgeRequest>& requests);

struct BridgeCallbacks {
    std::function<void()> on_pending;
    // Called once, after the server stopped itself.
    std::function<void()> on_stopped;
    std::function<bool()> gate_held;
};

class ReplyChannel;

// The sending half of a one-shot reply: dropping it unsent closes the waiting connection
// without a line.
class ReplySender {
public:
    ReplySender() = default;
    explicit ReplySender(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender();

    void send(std::string text);

private:
    void drop();
    std::shared_ptr<ReplyChannel> channel_;
};

class BridgeServer : public std::enable_shared_from_this<BridgeServer> {
public:
    BridgeServer(asio::any_io_executor executor, LocalAcceptor acceptor,
                 std::filesystem::path socket_path, std::filesystem::path pointer_path, Key key,
                 BridgeConfig config, BridgeCallbacks callbacks);
    ~BridgeServer();

    // Starts the accept loop; the server keeps itself alive until it stops.
    void start();

    // Marks the server stopped, drops every waiting request and wakes the accept loop; the first
    // call also removes the socket and the pointer file. True only for that first call.
    bool stop();
    bool stopped() const { return stopped_.load(); }

    std::vector<BridgeRequest> take();
    void reply(const std::string& id, std::string json);

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    struct Entry {
        BridgeRequest request;
        ReplySender sender;
    };
    struct Queued {
        std::string id;
        std::shared_ptr<ReplyChannel> channel;
    };

    asio::awaitable<void> accept_loop();
    asio::awaitable<void> serve(LocalSocket socket);
    asio::awaitable<void> await_reply(LocalSocket& socket, Queued queued);
    std::optional<Queued> enqueue(RequestBody body);
    void stop_and_notify();
    bool take_permit();
    void return_permit();

    asio::any_io_executor executor_;
    asio::any_io_executor acceptor_strand_;
    LocalAcceptor acceptor_;
    std::filesystem::path socket_path_;
    std::filesystem::path pointer_path_;
    Key key_;
    BridgeConfig config_;
    BridgeCallbacks callbacks_;

    std::atomic<std::uint64_t> next_request_{1};
    std::atomic<int> connections_{0};
    std::atomic<bool> stopped_{false};

    std::mutex state_mutex_;
    std::deque<Entry> pending_;
    std::unordered_map<std::string, ReplySender> awaiting_;
    std::uint32_t consecutive_timeouts_ = 0;
    bool closed_ = false;
};

}  // namespace tessellarium::bridge
