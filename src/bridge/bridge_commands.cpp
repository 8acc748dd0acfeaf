/*
 * Runs the local bridge, a server on a Unix socket that is found through a pointer file holding
 * its endpoint and key. BridgeService keeps at most one server in running_: a start drops the old
 * one, probes whether a live bridge stands behind the pointer file, opens the listener, writes the
 * file and then publishes the new server. Starts, stops and the startup probe take turns through
 * start_stop_lock_, while shutdown() goes ahead at any moment and raises generation_, by which a
 * start under way notices it. slot_mutex_ guards running_.
 */
#include "bridge/bridge_commands.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "files/replace_file.h"

namespace tessellarium::bridge {

namespace {

constexpr std::string_view main_window = "main";
constexpr std::chrono::seconds probe_timeout{2};

std::string system_text(int error) {
    return std::strerror(error);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    // An empty file gives an empty string: the insertion that found no characters marks `content`
    // as failed, while `file` is the one asked for errors.
    content << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return content.str();
}

// For clean-up, where a failed removal or a file already gone must not replace the result being
// returned.
void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

// For example "/data" gives "/data/cli/bridge.json"; an empty folder gives none, which
// start_locked() reports as "no_data_dir".
std::optional<std::filesystem::path> bridge_pointer_path(const std::filesystem::path& local_data) {
    if (local_data.empty())
        return std::nullopt;
    return local_data / "cli" / "bridge.json";
}

// Returns an empty string on success, otherwise a short code, followed by the system's text where
// there is one. "bridge.json" has no parent and "/data/cli/" no file name, so both are "bad_path".
std::string write_pointer_file(const std::filesystem::path& pointer_path,
                               const PointerFile& pointer) {
    if (!pointer_path.has_parent_path() || !pointer_path.has_filename())
        return "bad_path";
    std::filesystem::path folder = pointer_path.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return "dir_create: " + error.message();
    // The file holds the key: its folder is the user's alone, whatever created it before.
    if (::chmod(folder.c_str(), 0700) != 0)
        return "dir_create: " + system_text(errno);

    auto temporary = files::random_temporary_sibling(pointer_path);
    if (!temporary)
        return "random_failed";
    // One rename: a reader sees the old file or the new one, never none.
    if (auto failure =
            files::replace_file(pointer_path, *temporary, serialize_pointer_file(pointer), 0600,
                                files::TemporaryFile::fresh))
        return (failure->step == files::ReplaceStep::write ? "write: " : "rename: ") +
               system_text(failure->code);
    return {};
}

asio::awaitable<ProbeResult> bridge_probe(std::filesystem::path pointer_path) {
    std::error_code error;
    bool present = std::filesystem::exists(pointer_path, error);
    // A path that cannot be examined counts as nothing live, and the file is left alone.
    if (error || !present)
        co_return ProbeResult::nothing_live;

    // From here on, each result other than a proven key removes the pointer file, so that a later
    // start does not meet it again.
    auto stale = [&] {
        remove_quietly(pointer_path);
        return ProbeResult::nothing_live;
    };
    auto text = read_small_file(pointer_path);
    if (!text)
        co_return stale();
    auto pointer = parse_pointer_file(*text);
    if (!pointer)
        co_return stale();

    auto executor = co_await asio::this_coro::executor;
    LocalSocket socket(executor);
    // as_tuple returns a refused connection as a value instead of throwing it. A socket file whose
    // process is gone ends here.
    auto [connect_error] =
        co_await socket.async_connect(asio::local::stream_protocol::endpoint(pointer->endpoint),
                                      asio::experimental::as_tuple(asio::use_awaitable));
    if (connect_error)
        co_return stale();

    std::array<unsigned char, nonce_bytes> nonce{};
    if (!fill_random(nonce))
        co_return stale();
    // The nonce is drawn anew for each probe, and the answer is checked against it together with
    // the key from the file. With the nonce text "ab12" the line sent is {"v":1,"cn":"ab12"}.
    std::string client_nonce = hex_lower(nonce);
    std::string hello = R"({"v":1,"cn":")" + client_nonce + R"("})";
    if (!co_await write_bridge_line(socket, hello))
        co_return stale();
    LineAccumulator reader(hello_line_limit);
    auto state =
        co_await read_bridge_line(socket, reader, std::chrono::steady_clock::now() + probe_timeout);
    // An accepted connection is not enough: the other side has to send a complete line in time,
    // and that line has to prove the key.
    if (state == LineAccumulator::State::complete &&
        server_hello_proves_key(reader.line(), pointer->key, client_nonce))
        co_return ProbeResult::already_running;
    co_return stale();
}

// Ownership of the one place in start_stop_lock_. The destructor takes the message out of the
// channel, which lets the next waiting sender in. A moved-from hold has a null service and
// releases nothing, so the place is freed once.
struct BridgeService::StartStopHold {
    BridgeService* service = nullptr;

    explicit StartStopHold(BridgeService* owner) : service(owner) {}
    StartStopHold(StartStopHold&& other) noexcept
        : service(std::exchange(other.service, nullptr)) {}
    StartStopHold& operator=(StartStopHold&&) = delete;
    ~StartStopHold() {
        if (service != nullptr)
            service->start_stop_lock_.try_receive([](asio::error_code, bool) {});
    }
};

BridgeService::BridgeService(asio::any_io_executor executor, BridgeShell& shell,
                             BridgeFolders folders, BridgeConfig config)
    : executor_(std::move(executor)),
      shell_(shell),
      folders_(std::move(folders)),
      config_(config),
      start_stop_lock_(executor_, 1) {}

BridgeService::~BridgeService() {
    shutdown();
}

// A channel with room for one message serves as a lock that suspends the coroutine instead of
// blocking its thread: the first send fills it, and a second waits until the holder's
// StartStopHold is destroyed.
asio::awaitable<BridgeService::StartStopHold> BridgeService::hold_start_stop() {
    co_await start_stop_lock_.async_send(asio::error_code{}, true, asio::use_awaitable);
    co_return StartStopHold(this);
}

bool BridgeService::running() const {
    std::lock_guard lock(slot_mutex_);
    return running_ != nullptr;
}

asio::awaitable<BridgeAnswer> BridgeService::start(std::string_view window_label) {
    if (window_label != main_window)
        co_return BridgeAnswer::failed("forbidden");
    // Stays in the coroutine frame until start_locked() has finished, so no other start, stop or
    // startup probe comes between its steps.
    auto hold = co_await hold_start_stop();
    co_return co_await start_locked();
}

asio::awaitable<BridgeAnswer> BridgeService::start_locked() {
    // A running bridge is replaced, never reused: every start gets a new key and endpoint.
    shutdown();
    // Read after the shutdown() above has raised it. If that call made it 5, then 5 is remembered
    // here; another shutdown() makes it 6, and the comparisons below turn this start into
    // "stopped".
    std::uint64_t generation = generation_.load();
    auto pointer_path = bridge_pointer_path(folders_.local_data);
    if (!pointer_path)
        co_return BridgeAnswer::failed("no_data_dir");
    if (co_await bridge_probe(*pointer_path) == ProbeResult::already_running)
        co_return BridgeAnswer::failed("already_running");
    // A quit, exit or update restart while the probe ran wins over this start.
    if (generation_.load() != generation)
        co_return BridgeAnswer::failed("stopped");

    PointerFile pointer;
    std::array<unsigned char, nonce_bytes> endpoint_bytes{};
    if (!fill_random(pointer.key) || !fill_random(endpoint_bytes))
        co_return BridgeAnswer::failed("random_failed");
    std::filesystem::path socket_path =
        folders_.runtime.empty()
            ? std::filesystem::path()
            : bridge_socket_path(bridge_socket_folder(folders_.runtime), hex_lower(endpoint_bytes));
    auto listener = open_bridge_listener(asio::make_strand(executor_), socket_path);
    if (auto* problem = std::get_if<std::string>(&listener))
        co_return BridgeAnswer::failed("pipe: " + *problem);

    // The listener is already open when the file names it, so whoever reads the file does not find
    // an endpoint that is yet to come.
    pointer.endpoint = socket_path.string();
    if (std::string problem = write_pointer_file(*pointer_path, pointer); !problem.empty()) {
        // Closing a Unix listener leaves its socket file on the disk, so that is removed
        // separately.
        std::get<LocalAcceptor>(listener).close();
        remove_quietly(socket_path);
        co_return BridgeAnswer::failed(problem);
    }

    BridgeCallbacks callbacks;
    // The callbacks hold a bare `this`, so none of them may run once the service is gone.
    callbacks.on_pending = [this] { shell_.emit_to_main(pending_event); };
    callbacks.on_stopped = [this] { stopped_by_itself(); };
    callbacks.gate_held = [this] { return shell_.ipc_gate_held(); };
    auto server = std::make_shared<BridgeServer>(
        executor_, std::move(std::get<LocalAcceptor>(listener)), socket_path, *pointer_path,
        pointer.key, config_, std::move(callbacks));
    {
        // shutdown() raises the counter under this same mutex. Either it came first and the
        // numbers differ, or the server is in the slot in time for shutdown() to take it out and
        // stop it.
        std::lock_guard lock(slot_mutex_);
        if (generation_.load() == generation) {
            running_ = server;
            server->start();
            co_return BridgeAnswer::ok();
        }
    }
    // This server never reached running_, where shutdown() could have found it, so it has to be
    // stopped here.
    server->stop();
    co_return BridgeAnswer::failed("stopped");
}

asio::awaitable<BridgeAnswer> BridgeService::stop(std::string_view window_label) {
    if (window_label != main_window)
        co_return BridgeAnswer::failed("forbidden");
    auto hold = co_await hold_start_stop();
    shutdown();
    co_return BridgeAnswer::ok();
}

TakeAnswer BridgeService::take(std::string_view window_label) {
    if (window_label != main_window)
        return {"forbidden", {}};
    std::shared_ptr<BridgeServer> server;
    {
        std::lock_guard lock(slot_mutex_);
        // The copy keeps the server alive through the call below even if shutdown() empties the
        // slot meanwhile, and the mutex need not be held during that call.
        server = running_;
    }
    if (!server)
        return {};
    return {std::nullopt, server->take()};
}

BridgeAnswer BridgeService::reply(std::string_view window_label, const std::string& id,
                                  std::string json) {
    if (window_label != main_window)
        return BridgeAnswer::failed("forbidden");
    std::shared_ptr<BridgeServer> server;
    {
        std::lock_guard lock(slot_mutex_);
        server = running_;
    }
    // With no bridge running the reply is dropped and the answer is still ok.
    if (server)
        server->reply(id, std::move(json));
    return BridgeAnswer::ok();
}

// Takes no start_stop_lock_, so plain code such as the destructor can call it, and it does not
// wait for a start that is still probing. Calling it with nothing running is allowed, but still
// cancels a start under way.
void BridgeService::shutdown() {
    std::shared_ptr<BridgeServer> server;
    {
        std::lock_guard lock(slot_mutex_);
        generation_.fetch_add(1);
        server = std::move(running_);
        running_.reset();
    }
    // Called outside the mutex, so that stopped_by_itself(), should it run during stop(), can lock
    // it.
    if (server)
        server->stop();
}

asio::awaitable<void> BridgeService::startup_probe(std::filesystem::path pointer_path) {
    // Held so that no start writes a new pointer file while the probe may still delete the old
    // one. The probe's result is dropped; what remains is its removal of a dead bridge's file.
    auto hold = co_await hold_start_stop();
    if (running())
        co_return;
    co_await bridge_probe(std::move(pointer_path));
}

void BridgeService::stopped_by_itself() {
    // Declared outside the block so that, if this is the last reference, the server is destroyed
    // after the mutex is released.
    std::shared_ptr<BridgeServer> finished;
    {
        std::lock_guard lock(slot_mutex_);
        // The stopped() test leaves a newer server in place when the notice comes from one that
        // was already replaced.
        if (running_ && running_->stopped())
            finished = std::move(running_);
    }
    // Sent whether or not the slot was emptied here, and after unlocking, so the shell may call
    // back into the service.
    shell_.emit_to_main(stopped_event);
}

}  // namespace tessellarium::bridge
