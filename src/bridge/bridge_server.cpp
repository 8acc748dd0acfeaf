/*
 * Serves one local-socket bridge with coroutines: the accept loop admits clients, and each
 * connection exchanges hellos, passes one checked request and waits for its reply. A request sits
 * in pending_ until take() moves it to awaiting_, where reply() finds it by id. Its ReplySender
 * and the connection share a ReplyChannel, so a text, a dropped sender or the deadline ends the
 * wait. Both containers, closed_ and the timeout count are guarded by state_mutex_, and wakers run
 * outside that lock. Stopping empties both containers, and too many timeouts in a row make the
 * server stop itself.
 */
#include "bridge/bridge_server.h"

#include <algorithm>
#include <array>
#include <limits>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

namespace tessellarium::bridge {

using Clock = std::chrono::steady_clock;
constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

// One-shot mailbox between the replying thread and the waiting coroutine. The first delivery wins;
// the waker carries no data and merely interrupts the waiter's sleep so that it polls again.
class ReplyChannel {
public:
    struct Poll {
        std::optional<std::string> text;
        bool dropped = false;
    };

    // A delivery made before this call triggers no wake, so the caller has to poll after setting
    // the waker.
    void set_waker(std::function<void()> waker) {
        std::lock_guard lock(mutex_);
        waker_ = std::move(waker);
    }

    // Nothing means the sender went away without a reply.
    void deliver(std::optional<std::string> text) {
        std::function<void()> waker;
        {
            std::lock_guard lock(mutex_);
            if (delivered_)
                return;
            delivered_ = true;
            if (text)
                text_ = std::move(text);
            else
                dropped_ = true;
            // Copied under the lock but called after it, so the waker can use this channel without
            // deadlocking.
            waker = waker_;
        }
        if (waker)
            waker();
    }

    Poll poll() {
        std::lock_guard lock(mutex_);
        Poll result;
        result.dropped = dropped_;
        if (text_) {
            result.text = std::move(text_);
            // A moved-from optional still holds a value; without the reset the next poll would
            // report a second reply.
            text_.reset();
        }
        return result;
    }

private:
    std::mutex mutex_;
    std::optional<std::string> text_;
    bool dropped_ = false;
    bool delivered_ = false;
    std::function<void()> waker_;
};

namespace {

// Wall-clock deadline for the front end, with saturation: a negative clock or delay counts as 0,
// and a sum past the 64-bit maximum becomes that maximum. A clock at 1000 and a delay of 30000
// give 31000.
std::uint64_t unix_milliseconds_after(std::chrono::milliseconds delay) {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
    auto add = static_cast<std::uint64_t>(std::max<std::int64_t>(delay.count(), 0));
    if (start > std::numeric_limits<std::uint64_t>::max() - add)
        return std::numeric_limits<std::uint64_t>::max();
    return start + add;
}

}  // namespace

std::string take_answer_text(const std::vector<BridgeRequest>& requests) {
    std::size_t size = 2;
    for (const BridgeRequest& request : requests)
        size += request.body.params().size() + request.body.method.size() * 6 + 128;
    std::string text;
    text.reserve(size);
    text += '[';
    for (const BridgeRequest& request : requests) {
        if (text.size() > 1)
            text += ',';
        text += R"({"id":)";
        text += nlohmann::json(request.id).dump();
        text += R"(,"method":)";
        text += nlohmann::json(request.body.method).dump();
        text += R"(,"params":)";
        text += request.body.params();
        text += R"(,"client":)";
        text += request.body.client ? nlohmann::json(*request.body.client).dump() : "null";
        text += R"(,"deadlineMs":)";
        text += std::to_string(request.deadline_ms);
        text += '}';
    }
    text += ']';
    return text;
}

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
    if (this != &other) {
        // The old channel must be told that no reply will come. Merely overwriting the pointer
        // would leave its connection waiting until the deadline.
        drop();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

ReplySender::~ReplySender() {
    drop();
}

void ReplySender::send(std::string text) {
    // Moving the pointer out empties this sender, so a second send or the destructor delivers
    // nothing more.
    if (auto channel = std::move(channel_))
        channel->deliver(std::move(text));
}

void ReplySender::drop() {
    if (auto channel = std::move(channel_))
        channel->deliver(std::nullopt);
}

// acceptor_strand_ is declared before acceptor_, so the executor is read before the acceptor is
// moved away. That executor has to serialise handlers, since accepting and closing both rely on
// it.
BridgeServer::BridgeServer(asio::any_io_executor executor, LocalAcceptor acceptor,
                           std::filesystem::path socket_path, std::filesystem::path pointer_path,
                           Key key, BridgeConfig config, BridgeCallbacks callbacks)
    : executor_(std::move(executor)),
      acceptor_strand_(acceptor.get_executor()),
      acceptor_(std::move(acceptor)),
      socket_path_(std::move(socket_path)),
      pointer_path_(std::move(pointer_path)),
      key_(key),
      config_(config),
      callbacks_(std::move(callbacks)) {}

BridgeServer::~BridgeServer() = default;

void BridgeServer::start() {
    asio::co_spawn(acceptor_strand_, accept_loop(), asio::detached);
}

bool BridgeServer::stop() {
    // The exchange lets one caller see false, so a repeated stop cannot remove files placed at
    // these paths later.
    bool was_stopped = stopped_.exchange(true);
    std::deque<Entry> dropped_pending;
    std::unordered_map<std::string, ReplySender> dropped_awaiting;
    {
        std::lock_guard lock(state_mutex_);
        // Set in the same locked section as the swaps, so enqueue() cannot add a request after the
        // queue was emptied.
        closed_ = true;
        dropped_pending.swap(pending_);
        dropped_awaiting.swap(awaiting_);
    }
    // Dropping the reply slots outside the lock wakes their connections, which close silently.
    dropped_pending.clear();
    dropped_awaiting.clear();
    // The acceptor is used on its strand, so it is closed there too, with self keeping the server
    // alive until then. Closing completes a pending accept with an error, and the loop then sees
    // stopped_ and ends.
    asio::post(acceptor_strand_, [self = shared_from_this()] {
        asio::error_code ignored;
        self->acceptor_.close(ignored);
    });
    if (was_stopped)
        return false;
    std::error_code ignored;
    std::filesystem::remove(socket_path_, ignored);
    std::filesystem::remove(pointer_path_, ignored);
    return true;
}

void BridgeServer::stop_and_notify() {
    if (stop() && callbacks_.on_stopped)
        callbacks_.on_stopped();
}

std::vector<BridgeRequest> BridgeServer::take() {
    std::vector<BridgeRequest> requests;
    // Declared before the lock and so destroyed after it: dropping a replaced sender runs a waker,
    // which should not happen under state_mutex_.
    std::vector<ReplySender> replaced;
    std::lock_guard lock(state_mutex_);
    if (closed_)
        return requests;
    requests.reserve(pending_.size());
    for (Entry& entry : pending_) {
        auto [slot, inserted] = awaiting_.try_emplace(entry.request.id);
        if (!inserted)
            replaced.push_back(std::move(slot->second));
        slot->second = std::move(entry.sender);
        requests.push_back(std::move(entry.request));
    }
    pending_.clear();
    return requests;
}

void BridgeServer::reply(const std::string& id, std::string json) {
    ReplySender sender;
    {
        std::lock_guard lock(state_mutex_);
        if (closed_)
            return;
        auto found = awaiting_.find(id);
        if (found == awaiting_.end())
            return;
        sender = std::move(found->second);
        awaiting_.erase(found);
        // A reply breaks the run of timeouts: two timeouts, a reply and another timeout leave the
        // count at 1.
        consecutive_timeouts_ = 0;
    }
    sender.send(std::move(json));
}

bool BridgeServer::take_permit() {
    int active = connections_.load();
    while (active < config_.max_connections) {
        // A failed exchange reloads active, so the limit is tested again with the current count.
        // With a limit of 8, concurrent callers can move it from 7 to 8 once, not to 9.
        if (connections_.compare_exchange_weak(active, active + 1))
            return true;
    }
    return false;
}

void BridgeServer::return_permit() {
    connections_.fetch_sub(1);
}

asio::awaitable<void> BridgeServer::accept_loop() {
    auto self = shared_from_this();
    int failures_in_a_row = 0;
    for (;;) {
        // Each connection has its own strand, so its socket, timer and wake handlers do not
        // overlap while other connections run in parallel.
        asio::any_io_executor connection_strand = asio::make_strand(executor_);
        auto [error, socket] = co_await acceptor_.async_accept(connection_strand, tuple_awaitable);
        // Tested before the error, because the error caused by stop() closing the acceptor must
        // not count as a failure.
        if (stopped_.load())
            co_return;
        if (error) {
            if (error == asio::error::connection_aborted || error == asio::error::interrupted)
                continue;
            // Running out of descriptors or a broken socket: a bridge that cannot accept is
            // stopped, so the front end learns of it instead of waiting on a dead endpoint.
            if (++failures_in_a_row >= 3) {
                stop_and_notify();
                co_return;
            }
            asio::steady_timer pause(acceptor_strand_, std::chrono::milliseconds(25));
            co_await pause.async_wait(tuple_awaitable);
            continue;
        }
        failures_in_a_row = 0;
        // Another user's process is closed without a line; so is the ninth concurrent client.
        if (!peer_is_current_user(socket))
            continue;
        if (!take_permit())
            continue;
        asio::co_spawn(connection_strand, serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> BridgeServer::serve(LocalSocket socket) {
    auto self = shared_from_this();
    // Gives back the permit from accept_loop() on each return path and on an exception. It is
    // declared after self, so the server still exists when it runs.
    struct PermitReturn {
        BridgeServer* server;
        ~PermitReturn() { server->return_permit(); }
    } permit{this};

    LineAccumulator hello_reader(hello_line_limit);
    auto state =
        co_await read_bridge_line(socket, hello_reader, Clock::now() + config_.line_timeout);
    if (state == LineAccumulator::State::too_long) {
        co_await write_bridge_line(socket, too_large_line);
        co_return;
    }
    if (state != LineAccumulator::State::complete || !is_valid_utf8(hello_reader.line()))
        co_return;
    Hello hello = parse_hello_line(hello_reader.line());
    if (hello.outcome == HelloOutcome::unsupported) {
        co_await write_bridge_line(socket, unsupported_line);
        co_return;
    }
    if (hello.outcome != HelloOutcome::accepted)
        co_return;

    std::array<unsigned char, nonce_bytes> nonce{};
    if (!fill_random(nonce))
        co_return;
    std::string server_nonce = hex_lower(nonce);
    std::string proof = server_proof(key_, hello.client_nonce, server_nonce);
    if (!co_await write_bridge_line(socket, server_hello_line(server_nonce, proof)))
        co_return;

    // The line may hold 65 bytes besides the JSON: a max_json of 4096 gives a limit of 4161.
    LineAccumulator request_reader(config_.max_json + 64 + 1);
    state = co_await read_bridge_line(socket, request_reader, Clock::now() + config_.line_timeout);
    if (state == LineAccumulator::State::too_long) {
        co_await write_bridge_line(socket, too_large_line);
        co_return;
    }
    if (state != LineAccumulator::State::complete || !is_valid_utf8(request_reader.line()))
        co_return;
    RequestCheck check =
        check_request_line(request_reader.take_line(), key_, server_nonce, config_.max_json);
    switch (check.outcome) {
        case RequestOutcome::close:
            co_return;
        case RequestOutcome::too_large:
            co_await write_bridge_line(socket, too_large_line);
            co_return;
        case RequestOutcome::bad_request:
            co_await write_bridge_line(socket, bad_request_line);
            co_return;
        case RequestOutcome::accepted:
            break;
    }
    auto queued = enqueue(std::move(check.body));
    if (!queued)
        co_return;
    co_await await_reply(socket, std::move(*queued));
}

std::optional<BridgeServer::Queued> BridgeServer::enqueue(RequestBody body) {
    auto channel = std::make_shared<ReplyChannel>();
    Queued queued;
    {
        std::lock_guard lock(state_mutex_);
        if (closed_)
            return std::nullopt;
        BridgeRequest request;
        // Ids are unique within one server; the counter starts at 1, so a new server begins again
        // with req-1.
        request.id = "req-" + std::to_string(next_request_.fetch_add(1));
        request.body = std::move(body);
        request.deadline_ms = unix_milliseconds_after(config_.request_deadline);
        queued.id = request.id;
        queued.channel = channel;
        pending_.push_back(Entry{std::move(request), ReplySender(channel)});
    }
    // Called without state_mutex_, so the callback may call take() directly.
    if (callbacks_.on_pending)
        callbacks_.on_pending();
    return queued;
}

asio::awaitable<void> BridgeServer::await_reply(LocalSocket& socket, Queued queued) {
    auto gate_held = [this] { return callbacks_.gate_held && callbacks_.gate_held(); };
    asio::any_io_executor strand = socket.get_executor();
    // Shared, because a posted wake can still be queued after this coroutine has ended.
    auto timer = std::make_shared<asio::steady_timer>(strand);
    // The reply comes from another thread; the wake is posted to this connection's strand, where
    // it can only run once this coroutine waits, so a reply is never missed between poll and wait.
    queued.channel->set_waker(
        [strand, timer] { asio::post(strand, [timer] { timer->cancel(); }); });

    auto queued_at = Clock::now();
    // One sighting of a held gate exempts this request from the timeout count, even if the gate is
    // released before the deadline.
    bool gate_was_held = gate_held();
    for (;;) {
        if (gate_held())
            gate_was_held = true;
        // The deadline is tested before the poll, so a reply first noticed after it is not
        // written.
        auto elapsed = Clock::now() - queued_at;
        if (elapsed >= config_.request_deadline)
            break;
        ReplyChannel::Poll poll = queued.channel->poll();
        if (poll.text) {
            bool usable = poll.text->size() <= config_.max_json &&
                          poll.text->find_first_of("\r\n") == std::string::npos;
            co_await write_bridge_line(socket,
                                       usable ? std::string_view(*poll.text) : too_large_line);
            co_return;
        }
        if (poll.dropped)
            co_return;
        auto left = std::chrono::duration_cast<Clock::duration>(config_.request_deadline) - elapsed;
        // Sleeps at most 200 ms so that the gate is sampled regularly. A 300 ms deadline gives a
        // sleep of 200 ms and then one of about 100 ms.
        timer->expires_after(std::min<Clock::duration>(left, std::chrono::milliseconds(200)));
        co_await timer->async_wait(tuple_awaitable);
    }

    if (gate_held())
        gate_was_held = true;
    bool reached_stop_count = false;
    // These outlive the locked block, so the expired sender is dropped, and its waker run, after
    // the mutex is released.
    std::optional<ReplySender> expired_awaiting;
    std::optional<Entry> expired_pending;
    {
        std::lock_guard lock(state_mutex_);
        if (auto found = awaiting_.find(queued.id); found != awaiting_.end()) {
            expired_awaiting.emplace(std::move(found->second));
            awaiting_.erase(found);
        }
        // A request the front end has not taken is still queued; removing it keeps a later take()
        // from handing out expired work.
        auto in_queue = std::find_if(pending_.begin(), pending_.end(), [&](const Entry& entry) {
            return entry.request.id == queued.id;
        });
        if (in_queue != pending_.end()) {
            expired_pending.emplace(std::move(*in_queue));
            pending_.erase(in_queue);
        }
        // A timeout under a held gate neither raises nor resets the count: with a limit of 3, two
        // plain timeouts, a gated one and another plain one stop the server.
        if (!closed_) {
            if (!gate_was_held && consecutive_timeouts_ < std::numeric_limits<std::uint32_t>::max())
                ++consecutive_timeouts_;
            reached_stop_count = consecutive_timeouts_ >= config_.timeout_stop_count;
        }
    }
    // Stopping closes the acceptor, not this socket, so the client still gets its timeout line
    // below.
    if (reached_stop_count)
        stop_and_notify();
    co_await write_bridge_line(socket, timeout_line);
}

}  // namespace tessellarium::bridge
