/*
 * Supplies what bridge tests run against: temporary folders, threads that run coroutines, a front
 * end on its own thread and a blocking socket client. A pending event wakes the front end, which
 * takes requests from the attached service, runs a script on each and hands the replies back. Its
 * mutex guards the state that this thread shares with the tests, and one condition variable serves
 * both the thread and the waiting tests. The client works from the other end of the socket: it
 * shakes hands, sends an authenticated line and reads the reply.
 */
#include "bridge/bridge_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessellarium::bridge::testing {

TemporaryFolder::TemporaryFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

// Both paths read root, which works because root is declared first and so is constructed before
// them.
UserFolders::UserFolders() : data_home(root.path() / "data"), runtime(root.path() / "run") {
    std::filesystem::create_directories(data_home);
    std::filesystem::create_directories(runtime);
}

BridgeFolders UserFolders::bridge() const {
    return BridgeFolders{data_home / "app.tessellarium", runtime};
}

std::filesystem::path UserFolders::pointer_path() const {
    return *bridge_pointer_path(bridge().local_data);
}

// The guard keeps run() from returning while the context is idle; without it the threads could end
// before the first coroutine is spawned.
WorkerPool::WorkerPool(int threads) : guard_(asio::make_work_guard(context_)) {
    for (int index = 0; index < threads; ++index)
        threads_.emplace_back([this] { context_.run(); });
}

WorkerPool::~WorkerPool() {
    guard_.reset();
    // Dropping the guard alone would still let run() wait for unfinished work, such as a pending
    // read. stop() ends it regardless, and the joins finish before context_ is destroyed.
    context_.stop();
    for (std::thread& thread : threads_)
        thread.join();
}

ScriptedFrontEnd::ScriptedFrontEnd(Script script) : script_(std::move(script)) {
    // Started in the body, once every member is initialised, because loop() uses the mutex and the
    // scripts straight away.
    thread_ = std::thread([this] { loop(); });
}

// Filling request_script_ is what makes loop() skip the JSON parsing. In this mode taken_ stays
// empty and only taken_count_ grows.
ScriptedFrontEnd::ScriptedFrontEnd(RequestScript script) : request_script_(std::move(script)) {
    thread_ = std::thread([this] { loop(); });
}

ScriptedFrontEnd::~ScriptedFrontEnd() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // going to sleep. The join then waits for a round already under way.
        quitting_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ScriptedFrontEnd::attach(BridgeService& service) {
    std::lock_guard lock(mutex_);
    service_ = &service;
}

void ScriptedFrontEnd::detach() {
    std::lock_guard lock(mutex_);
    service_ = nullptr;
}

void ScriptedFrontEnd::emit_to_main(std::string_view event) {
    {
        std::lock_guard lock(mutex_);
        events_.emplace_back(event);
        // Every event is recorded, but only the pending event gives the thread work.
        if (event == pending_event)
            ++wakeups_;
    }
    changed_.notify_all();
}

int ScriptedFrontEnd::event_count(std::string_view event) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(events_.begin(), events_.end(), event));
}

bool ScriptedFrontEnd::wait_for_event(std::string_view event, int count,
                                      std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The whole history is counted, so events emitted before this call satisfy it too. False means
    // the time ran out.
    return changed_.wait_for(
        lock, timeout, [&] { return std::count(events_.begin(), events_.end(), event) >= count; });
}

std::vector<nlohmann::json> ScriptedFrontEnd::taken() {
    std::lock_guard lock(mutex_);
    return taken_;
}

bool ScriptedFrontEnd::wait_for_taken(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Uses the counter and not the size of taken_, since only the counter is kept for both kinds
    // of script.
    return changed_.wait_for(lock, timeout, [&] { return taken_count_ >= count; });
}

void ScriptedFrontEnd::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quitting_ || (wakeups_ > 0 && service_ != nullptr); });
        if (quitting_)
            return;
        // Reset before the take, so an event that arrives during the round starts another one.
        // Three such events lead to one further take, not three.
        wakeups_ = 0;
        BridgeService* service = service_;
        // The service and the script run without the lock: emit_to_main locks the same mutex, so a
        // call back into it from here would deadlock.
        lock.unlock();
        // Like the real front end: the take and each reply are separate commands, and the take
        // reaches the page as the text the shell writes.
        TakeAnswer answer = service->take("main");
        // Written for a request script as well, although only the JSON branch reads it, so both
        // modes bear the cost of producing the text.
        std::string text = take_answer_text(answer.requests);
        std::vector<std::pair<std::string, std::string>> replies;
        nlohmann::json requests = nlohmann::json::array();
        if (request_script_) {
            for (const BridgeRequest& request : answer.requests) {
                if (auto reply = request_script_(request))
                    replies.emplace_back(request.id, std::move(*reply));
            }
        } else {
            requests = nlohmann::json::parse(text);
            for (const nlohmann::json& request : requests) {
                if (auto reply = script_(request))
                    replies.emplace_back(request["id"].get<std::string>(), std::move(*reply));
            }
        }
        lock.lock();
        for (const nlohmann::json& request : requests)
            taken_.push_back(request);
        taken_count_ += answer.requests.size();
        lock.unlock();
        // Waiters are told before the replies go out, so wait_for_taken can return while the
        // requests are still unanswered.
        changed_.notify_all();
        for (auto& [id, reply] : replies)
            service->reply("main", id, std::move(reply));
        lock.lock();
    }
}

// The request must hold all three keys, because reading a missing key from a const JSON object is
// undefined.
std::optional<std::string> echo_reply(const nlohmann::json& request) {
    nlohmann::json result = {{"method", request["method"]},
                             {"params", request["params"]},
                             {"client", request["client"]}};
    return nlohmann::json{{"ok", true}, {"result", result}}.dump();
}

RawClient::RawClient(const std::filesystem::path& socket_path) {
    descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = socket_path.string();
    if (path.size() >= sizeof(address.sun_path)) {
        ::close(descriptor_);
        // The value -1 is what connected() and the destructor test, so the descriptor is not
        // closed twice.
        descriptor_ = -1;
        return;
    }
    // The address was zeroed and the path is shorter than the array, so the copy ends with a null.
    std::copy(path.begin(), path.end(), address.sun_path);
    if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

RawClient::~RawClient() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process. A partial send is handled by dropping the sent bytes
        // and looping.
        ssize_t count = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::optional<std::string> RawClient::read_line(std::chrono::milliseconds timeout) {
    // Fixed once, so a server that trickles bytes cannot stretch the timeout.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One receive may bring several lines. With "a\nb" buffered, feed is 1, "a" is returned
        // and "b" stays for the next call.
        if (std::size_t feed = buffered_.find('\n'); feed != std::string::npos) {
            std::string line = buffered_.substr(0, feed);
            buffered_.erase(0, feed + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left counts as time run out.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd waiting{descriptor_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[65536];
        ssize_t count = ::recv(descriptor_, chunk, sizeof(chunk), 0);
        if (count <= 0)
            return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

bool RawClient::closes_without_line(std::chrono::milliseconds timeout) {
    // Bytes left over from an earlier read already show that the server sent more than the lines
    // consumed.
    if (!buffered_.empty())
        return false;
    pollfd waiting{descriptor_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    // A close with our bytes still unread reaches a Unix socket peer as a reset.
    char byte;
    ssize_t count = ::recv(descriptor_, &byte, 1, 0);
    return count == 0 || (count < 0 && errno == ECONNRESET);
}

std::optional<std::string> RawClient::handshake(const Key& key) {
    std::string client_nonce = "0123456789abcdef0123456789abcdef";
    // The raw string stops right after the opening quote of the value, and the ordinary string
    // closes the quote and the object and ends the line.
    if (!send(R"({"v":1,"cn":")" + client_nonce + "\"}\n"))
        return std::nullopt;
    auto line = read_line();
    // The proof is checked against the nonce just sent, and the server's nonce is read only after
    // it holds.
    if (!line || !server_hello_proves_key(*line, key, client_nonce))
        return std::nullopt;
    return nlohmann::json::parse(*line)["sn"].get<std::string>();
}

std::optional<std::string> RawClient::request(const Key& key, std::string_view json) {
    // Each call starts with a new handshake on the same connection, since the MAC depends on the
    // nonce it returns.
    auto server_nonce = handshake(key);
    if (!server_nonce)
        return std::nullopt;
    // Built once at its full size, as a client sending a large note would.
    std::string line;
    // The terms follow the appends below: MAC, space, body and line feed. A body of 100 bytes
    // reserves 166.
    line.reserve(64 + 1 + json.size() + 1);
    line += request_mac(key, *server_nonce, json);
    line += ' ';
    line += json;
    line += '\n';
    if (!send(line))
        return std::nullopt;
    // Waits up to 60 seconds, against the default of 10, because the reply depends on a front end
    // answering.
    return read_line(std::chrono::seconds(60));
}

std::optional<PointerFile> read_pointer(const std::filesystem::path& pointer_path) {
    std::ifstream file(pointer_path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    // An empty file inserts nothing and sets the stream's fail bit, yet str() still returns an
    // empty string for the parser to judge.
    content << file.rdbuf();
    return parse_pointer_file(content.str());
}

}  // namespace tessellarium::bridge::testing
