#pragma once

// The bridge's four commands, the start-up probe and `bridge_shutdown`, over a process-wide slot
// that holds the running server. The app shell supplies the event sink and the gate probe, so
// none of this needs a window to run.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <nlohmann/json.hpp>

#include "bridge/bridge_server.h"

namespace tessellarium::bridge {

inline constexpr std::string_view pending_event = "zq-bridge-pending";
inline constexpr std::string_view stopped_event = "zq-bridge-stopped";

class BridgeShell {
public:
    virtual ~BridgeShell() = default;
    // Sends the event with a null payload to the window "main". Called from worker threads.
    virtual void emit_to_main(std::string_view event) = 0;
    // Whether the IPC gate is held at this moment. Called from worker threads.
    virtual bool ipc_gate_held() = 0;
};

struct BridgeFolders {
    // The application's local data folder ("…/app.tessellarium"); empty when it cannot be
    // resolved.
    std::filesystem::path local_data;
    // The user's runtime folder ($XDG_RUNTIME_DIR); empty when it is not set.
    std::filesystem::path runtime;
};

// "bridge.json" in the folder "cli" of the local data folder; nothing when that is unknown.
std::optional<std::filesystem::path> bridge_pointer_path(const std::filesystem::path& local_data);

// A command's answer: a value, or an error word.
struct BridgeAnswer {
    std::optional<std::string> error;
    nlohmann::ordered_json value;

    static BridgeAnswer ok(nlohmann::ordered_json value = nullptr) {
        return {{}, std::move(value)};
    }
    static BridgeAnswer failed(std::string word) { return {std::move(word), nullptr}; }
};

// What `bridge_take` hands out: the requests, or an error word. The shell writes them with
// `take_answer_text`.
struct TakeAnswer {
    std::optional<std::string> error;
    std::vector<BridgeRequest> requests;
};

enum class ProbeResult { nothing_live, already_running };

// The bridge's own client: tells a live server from a stale pointer file, which it deletes.
asio::awaitable<ProbeResult> bridge_probe(std::filesystem::path pointer_path);

// Writes the pointer file whole: a uniquely named sibling (0600), flushed, then one rename over
// the old file, in a folder only the user can enter. An empty result means success.
std::string write_pointer_file(const std::filesystem::path& pointer_path,
                               const PointerFile& pointer);

class BridgeService {
public:
    BridgeService(asio::any_io_executor executor, BridgeShell& shell, BridgeFolders folders,
                  BridgeConfig config = {});
    ~BridgeService();
    BridgeService(const BridgeService&) = delete;
    BridgeService& operator=(const BridgeService&) = delete;

    asio::awaitable<BridgeAnswer> start(std::string_view window_label);
    asio::awaitable<BridgeAnswer> stop(std::string_view window_label);
    TakeAnswer take(std::string_view window_label);
    BridgeAnswer reply(std::string_view window_label, const std::string& id, std::string json);

    // Stops the running bridge, if any, from any thread; never waits.
    void shutdown();
    asio::awaitable<void> startup_probe(std::filesystem::path pointer_path);

    bool running() const;

private:
    struct StartStopHold;
    asio::awaitable<StartStopHold> hold_start_stop();
    asio::awaitable<BridgeAnswer> start_locked();
    void stopped_by_itself();

    asio::any_io_executor executor_;
    BridgeShell& shell_;
    BridgeFolders folders_;
    BridgeConfig config_;

    mutable std::mutex slot_mutex_;
    std::shared_ptr<BridgeServer> running_;
    std::atomic<std::uint64_t> generation_{0};
    // One message of room: sending takes the start/stop lock, receiving gives it back.
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> start_stop_lock_;
};

}  // namespace tessellarium::bridge
