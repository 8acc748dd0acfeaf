#pragma once

// Test doubles for the bridge: temporary user folders, a worker pool, a scripted front end that
// takes requests and answers them the way a script says, and a plain blocking socket client.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "bridge/bridge_commands.h"

namespace tessellarium::bridge::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix = "bridge-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The user folders a bridge needs: $XDG_DATA_HOME, the app's local data folder inside it, and
// $XDG_RUNTIME_DIR.
struct UserFolders {
    TemporaryFolder root;
    std::filesystem::path data_home;
    std::filesystem::path runtime;

    UserFolders();
    BridgeFolders bridge() const;
    std::filesystem::path pointer_path() const;
};

class WorkerPool {
public:
    explicit WorkerPool(int threads = 4);
    ~WorkerPool();
    asio::io_context& context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }

    template <typename T>
    T run(asio::awaitable<T> work) {
        return asio::co_spawn(context_, std::move(work), asio::use_future).get();
    }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

// Plays the front end: on every "zq-bridge-pending" it takes the queue, writes it out as the shell
// would for the page, and answers each request with what the script returns (nothing leaves it
// unanswered). A JSON script sees each request as the page would after parsing that text; a
// request script sees the request as taken, for a benchmark that must not time a test parser.
class ScriptedFrontEnd : public BridgeShell {
public:
    using Script = std::function<std::optional<std::string>(const nlohmann::json& request)>;
    using RequestScript = std::function<std::optional<std::string>(const BridgeRequest& request)>;

    explicit ScriptedFrontEnd(Script script);
    explicit ScriptedFrontEnd(RequestScript script);
    ~ScriptedFrontEnd() override;

    void attach(BridgeService& service);
    void detach();

    void emit_to_main(std::string_view event) override;
    bool ipc_gate_held() override { return gate_held.load(); }

    int event_count(std::string_view event);
    bool wait_for_event(std::string_view event, int count, std::chrono::milliseconds timeout);
    std::vector<nlohmann::json> taken();
    bool wait_for_taken(std::size_t count, std::chrono::milliseconds timeout);

    std::atomic<bool> gate_held{false};

private:
    void loop();

    Script script_;
    RequestScript request_script_;
    std::mutex mutex_;
    std::condition_variable changed_;
    BridgeService* service_ = nullptr;
    int wakeups_ = 0;
    bool quitting_ = false;
    std::vector<std::string> events_;
    std::vector<nlohmann::json> taken_;
    std::size_t taken_count_ = 0;
    std::thread thread_;
};

// Answers every request with {"ok":true,"result":{"method","params","client"}}.
std::optional<std::string> echo_reply(const nlohmann::json& request);

// A blocking client over the bridge socket, for driving the server line by line.
class RawClient {
public:
    explicit RawClient(const std::filesystem::path& socket_path);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return descriptor_ >= 0; }
    bool send(std::string_view bytes);
    // One line without its line feed; nothing when the server closed first or time ran out.
    std::optional<std::string> read_line(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the server closes without sending another byte.
    bool closes_without_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Sends a hello, checks the proof and returns the server nonce.
    std::optional<std::string> handshake(const Key& key);
    // A whole exchange: handshake, the request line, and the reply line.
    std::optional<std::string> request(const Key& key, std::string_view json);

private:
    int descriptor_ = -1;
    std::string buffered_;
};

std::optional<PointerFile> read_pointer(const std::filesystem::path& pointer_path);

}  // namespace tessellarium::bridge::testing
