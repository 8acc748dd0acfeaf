/*
 * Lets one process hold a lock file while later launches pass it their working directory and
 * arguments over a Unix socket. The first launch takes the lock, opens the socket, writes the
 * socket's path into the lock file and starts a listener thread. A later launch finds the lock
 * held, reads that path, sends one length-prefixed JSON message and waits for a one-byte answer.
 * On the receiving side the message goes from the listener thread to the relay, which queues it
 * until the application is attached and then posts it to the main thread. The relay's mutex guards
 * that switch.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/app_handle.h"
#include "launch/launch_arguments.h"
#include "platform/threads.h"

namespace tessellarium {

namespace {

std::string system_error(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

Status prepare_folder(const std::filesystem::path& folder) {
    // An existing folder is fine here, because the checks below judge whatever is found at the
    // path.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(system_error("could not create " + folder.string(), errno));
    struct stat metadata {};
    // lstat does not follow a symbolic link, so a link fails the directory test below even when it
    // points to a folder of this user.
    if (::lstat(folder.c_str(), &metadata) != 0)
        return fail(system_error("could not inspect " + folder.string(), errno));
    if (!S_ISDIR(metadata.st_mode) || metadata.st_uid != ::getuid())
        return fail(folder.string() + " is not a folder of this user");
    // Any group or other bit triggers the chmod: 0755 & 077 is 055, so the mode is reset, while
    // 0700 gives 0 and is left alone.
    if ((metadata.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return fail(system_error("could not protect " + folder.string(), errno));
    return ok();
}

// Sends the whole buffer, going on after partial sends and interruptions. False means that the
// connection failed, possibly after some bytes were sent.
bool write_all(int descriptor, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
        // default ends the process.
        ssize_t written = ::send(descriptor, data, size, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// True only once all `size` bytes have arrived; a size of 0 succeeds without reading.
bool read_all(int descriptor, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t got = ::recv(descriptor, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed early; a negative result covers the receive timeout set by
        // the callers.
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

sockaddr_un socket_address(const std::filesystem::path& path, bool& fits) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The strict comparison leaves room for the terminating zero: with the 108-byte field of
    // Linux, 107 characters fit and 108 do not. When `fits` is false the address has no path and
    // must not be used.
    fits = text.size() < sizeof address.sun_path;
    if (fits)
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

void handle_peer(int peer, const InstanceGuard::OnHandoff& on_handoff) {
    // A receive timeout keeps a silent peer from holding its thread forever.
    timeval timeout{5, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel reports the peer's user, so a connection from another user is dropped before any
    // of its bytes are read.
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        credentials.uid != ::getuid()) {
        ::close(peer);
        return;
    }
    std::uint8_t header[4];
    if (!read_all(peer, header, 4)) {
        ::close(peer);
        return;
    }
    // The bytes 00 00 01 2C give 1 * 256 + 44 = 300. The limit is checked before the body is
    // allocated, so a length from the peer cannot demand more than max_handoff_bytes.
    std::uint32_t size = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                         (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    if (size > max_handoff_bytes) {
        ::close(peer);
        return;
    }
    std::string body(size, '\0');
    if (!read_all(peer, reinterpret_cast<std::uint8_t*>(body.data()), size)) {
        ::close(peer);
        return;
    }
    auto handoff = decode_handoff(body);
    // A body that cannot be decoded never reaches the callback, but still gets the answer 0. The
    // earlier exits close without an answer, which the sender treats as a failed attempt and not
    // as a refusal.
    bool taken = handoff && on_handoff(std::move(*handoff));
    std::uint8_t answer = taken ? 1 : 0;
    write_all(peer, &answer, 1);
    ::close(peer);
}

// The socket path the running instance wrote into the lock file; none while it has written none.
std::optional<std::filesystem::path> socket_named_in(const std::filesystem::path& lock_file) {
    int descriptor = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return std::nullopt;
    // One byte more than the address field, so the longest path that fits is read together with
    // its newline.
    char text[sizeof(sockaddr_un{}.sun_path) + 1];
    ssize_t got = ::read(descriptor, text, sizeof text);
    ::close(descriptor);
    if (got <= 0)
        return std::nullopt;
    std::string_view named(text, static_cast<std::size_t>(got));
    auto end = named.find('\n');
    // The newline marks a complete name, so a partly written one counts as none. An empty or
    // relative path is rejected too.
    if (end == std::string_view::npos || end == 0 || named[0] != '/')
        return std::nullopt;
    return std::filesystem::path(std::string(named.substr(0, end)));
}

}  // namespace

InstancePaths instance_paths(const std::filesystem::path& local_folder,
                             const std::string& identifier) {
    std::filesystem::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls back to /tmp. For user 1000 and identifier "app",
    // the folder is then /tmp/app-1000; the user number keeps the folders of different users
    // apart.
    if (runtime && runtime[0] == '/')
        folder = std::filesystem::path(runtime) / identifier;
    else
        folder = std::filesystem::path("/tmp") / (identifier + "-" + std::to_string(::getuid()));
    return {local_folder / "instance.lock", folder, folder / "instance.sock"};
}

std::vector<std::uint8_t> encode_handoff(const InstanceHandoff& handoff) {
    nlohmann::json message = {{"cwd", handoff.working_directory}, {"args", handoff.arguments}};
    // dump throws on strings that are not valid UTF-8, so the working directory and arguments must
    // be valid before they get here.
    std::string body = message.dump();
    auto size = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> bytes(4 + body.size());
    bytes[0] = static_cast<std::uint8_t>(size >> 24);
    bytes[1] = static_cast<std::uint8_t>(size >> 16);
    bytes[2] = static_cast<std::uint8_t>(size >> 8);
    bytes[3] = static_cast<std::uint8_t>(size);
    std::copy(body.begin(), body.end(), bytes.begin() + 4);
    return bytes;
}

std::optional<InstanceHandoff> decode_handoff(std::string_view json) {
    // With exceptions turned off, a parse error yields a discarded value, which is not an object
    // and so returns none below.
    nlohmann::json message = nlohmann::json::parse(json, nullptr, false);
    if (!message.is_object())
        return std::nullopt;
    auto cwd = message.find("cwd");
    auto args = message.find("args");
    if (cwd == message.end() || !cwd->is_string() || args == message.end() || !args->is_array())
        return std::nullopt;
    InstanceHandoff handoff{cwd->get<std::string>(), {}};
    for (const auto& argument : *args) {
        // One argument that is not a string rejects the whole message, so a shortened command line
        // is never passed on.
        if (!argument.is_string())
            return std::nullopt;
        handoff.arguments.push_back(argument.get<std::string>());
    }
    return handoff;
}

// The socket file is removed before the lock is released. In the other order, a new instance could
// take the lock and bind its own socket, only to have that file unlinked here.
InstanceGuard::~InstanceGuard() {
    if (listen_descriptor_ >= 0) {
        // Wakes the listener thread, which owns the descriptor and closes it on its way out.
        ::shutdown(listen_descriptor_, SHUT_RDWR);
        ::unlink(paths_.socket.c_str());
    }
    if (lock_descriptor_ >= 0)
        ::close(lock_descriptor_);
}

Result<std::pair<InstanceGuard::Role, std::unique_ptr<InstanceGuard>>> InstanceGuard::acquire(
    const InstancePaths& paths, OnHandoff on_handoff) {
    std::error_code created;
    std::filesystem::create_directories(paths.lock_file.parent_path(), created);
    if (created)
        return fail("could not create " + paths.lock_file.parent_path().string() + ": " +
                    created.message());
    // Opened without O_TRUNC, since a second launch comes through here as well and must not erase
    // the socket path of the running instance. O_CLOEXEC keeps programs started later from
    // inheriting the descriptor and holding the lock after this process has ended.
    int lock = ::open(paths.lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return fail(system_error("could not open " + paths.lock_file.string(), errno));
    // LOCK_NB makes a held lock show up at once as EWOULDBLOCK, which is the normal sign of a
    // second launch and not an error. The kernel drops the lock when its last descriptor closes,
    // so a crash leaves none behind.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        ::close(lock);
        if (code == EWOULDBLOCK)
            return std::pair{Role::second, std::unique_ptr<InstanceGuard>()};
        return fail(system_error("could not lock " + paths.lock_file.string(), code));
    }
    // From here the guard owns the lock, so each early return below releases it through the
    // destructor. The listener is not the guard's yet, so those returns must close it themselves.
    std::unique_ptr<InstanceGuard> guard(new InstanceGuard);
    guard->lock_descriptor_ = lock;
    guard->paths_ = paths;
    guard->on_handoff_ = std::move(on_handoff);

    if (auto prepared = prepare_folder(paths.socket_folder); !prepared)
        return prepared.failure();
    bool fits = false;
    sockaddr_un address = socket_address(paths.socket, fits);
    if (!fits)
        return fail("the instance socket path is too long: " + paths.socket.string());
    // The lock is ours, so a socket file left there belongs to an instance that has ended.
    ::unlink(paths.socket.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return fail(system_error("could not create the instance socket", errno));
    // Created with 0600 from the start: the umask covers the window between bind and chmod.
    mode_t previous = ::umask(0177);
    // With umask 0177 the file mode is 0777 & ~0177 = 0600. The umask belongs to the whole
    // process, so it is restored right after this call, and the error code is kept before anything
    // can overwrite it.
    int bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int bind_error = errno;
    ::umask(previous);
    if (bound != 0) {
        ::close(listener);
        return fail(system_error("could not bind " + paths.socket.string(), bind_error));
    }
    ::chmod(paths.socket.c_str(), 0600);
    if (::listen(listener, 8) != 0) {
        int code = errno;
        ::close(listener);
        ::unlink(paths.socket.c_str());
        return fail(system_error("could not listen on " + paths.socket.string(), code));
    }

    // Later launches read where to hand over from the lock file: their runtime folder may differ.
    std::string named = paths.socket.native() + "\n";
    // Truncating first keeps the tail of a longer, earlier path from staying behind the new one.
    // Writing only after listen means that a launch which reads this name can already connect.
    if (::ftruncate(lock, 0) != 0 ||
        ::pwrite(lock, named.data(), named.size(), 0) != static_cast<ssize_t>(named.size())) {
        int code = errno;
        ::close(listener);
        ::unlink(paths.socket.c_str());
        return fail(system_error("could not write " + paths.lock_file.string(), code));
    }

    // The thread gets the descriptor and its own copy of the callback, not the guard, because it
    // is detached and may outlive the guard.
    auto thread = platform::start_detached_thread(
        "instance-handoff",
        [listener, on_handoff = guard->on_handoff_] { serve(listener, on_handoff); });
    if (!thread.started) {
        ::close(listener);
        ::unlink(paths.socket.c_str());
        return fail("could not start the instance listener: " + thread.error);
    }
    // Set only once the thread runs: from now on the destructor just shuts the descriptor down,
    // and the thread closes it.
    guard->listen_descriptor_ = listener;
    return std::pair{Role::first, std::move(guard)};
}

void InstanceGuard::serve(int listener, OnHandoff on_handoff) {
    for (;;) {
        int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            // These two errors concern a single call or connection, so accepting goes on. Others
            // end the loop, including the one that follows the destructor's shutdown.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            ::close(listener);
            return;
        }
        handle_peer(peer, on_handoff);
    }
}

Status InstanceGuard::send(const InstancePaths& paths, const InstanceHandoff& handoff,
                           std::chrono::milliseconds patience) {
    auto message = encode_handoff(handoff);
    // The 4 length bytes do not count, which matches the receiver's check of the body size alone.
    if (message.size() - 4 > max_handoff_bytes)
        return fail("the command line is too long to hand over");
    auto deadline = std::chrono::steady_clock::now() + patience;
    std::string last_error = "no answer";
    // Each round reads the lock file again, because it may be empty or still name the socket of an
    // ended instance. The deadline is tested after an attempt, so even a patience of zero makes
    // one try.
    for (;;) {
        // The running instance names its socket once it listens; until then the file is empty.
        auto named = socket_named_in(paths.lock_file);
        bool fits = false;
        sockaddr_un address{};
        if (named)
            address = socket_address(*named, fits);
        if (!fits) {
            last_error = named ? "the instance socket path is too long"
                               : "the running instance has not opened its socket yet";
            if (std::chrono::steady_clock::now() >= deadline)
                return fail(last_error);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            return fail(system_error("could not create a socket", errno));
        if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            timeval timeout{5, 0};
            ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::uint8_t answer = 0;
            bool sent = write_all(descriptor, message.data(), message.size()) &&
                        read_all(descriptor, &answer, 1);
            ::close(descriptor);
            if (sent && answer == 1)
                return ok();
            last_error = sent ? "the running instance refused the hand-off"
                              : "the running instance did not answer";
            // An answer other than 1 is a decision by the running instance, so it ends the
            // attempts; a missing answer or failed connection is retried until the deadline.
            if (sent)
                return fail(last_error);
        } else {
            last_error = std::strerror(errno);
            ::close(descriptor);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(last_error);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Called on the listener thread. A queued hand-off counts as taken, so the sender gets its success
// answer before the callback has run.
bool HandoffRelay::deliver(InstanceHandoff handoff) {
    std::lock_guard lock(mutex_);
    if (!app_) {
        waiting_.push_back(std::move(handoff));
        return true;
    }
    return post(std::move(handoff));
}

void HandoffRelay::attach(AppHandle& app) {
    std::lock_guard lock(mutex_);
    app_ = &app;
    // Queued hand-offs are posted in order of arrival while the mutex is held, so one delivered
    // meanwhile comes after them. The exchange leaves the queue empty.
    for (auto& handoff : std::exchange(waiting_, {}))
        post(std::move(handoff));
}

// Needs the mutex held and `app_` set, as both callers ensure. The result tells whether the main
// thread accepted the task, and through deliver it becomes the answer to the sender.
bool HandoffRelay::post(InstanceHandoff handoff) {
    AppHandle* app = app_;
    return app->run_on_main_thread(
        [app, callback = on_second_launch_, handoff = std::move(handoff)]() mutable {
            callback(*app, std::move(handoff));
        });
}

namespace {

// Ties the lock and the listener to the plugin's lifetime through the guard it owns. It handles no
// commands; its one active step is attaching the application to the relay.
class SingleInstancePlugin final : public Plugin {
public:
    SingleInstancePlugin(std::unique_ptr<InstanceGuard> guard, std::shared_ptr<HandoffRelay> relay)
        : guard_(std::move(guard)), relay_(std::move(relay)) {}

    std::string_view name() const override { return "single-instance"; }
    bool handle(AppHandle&, std::string_view, Invoke&) override { return false; }

    Status initialize(AppHandle& app) override {
        relay_->attach(app);
        return ok();
    }

private:
    std::unique_ptr<InstanceGuard> guard_;
    std::shared_ptr<HandoffRelay> relay_;
};

// An unreadable directory or a name that is not valid UTF-8 gives an empty string, so the launch
// can still be handed over without it.
std::string current_directory() {
    std::error_code error;
    auto directory = std::filesystem::current_path(error);
    if (error || !is_valid_utf8(directory.native()))
        return {};
    return directory.native();
}

}  // namespace

Result<std::unique_ptr<Plugin>> claim_single_instance(const InstancePaths& paths,
                                                      const std::vector<std::string>& arguments,
                                                      OnSecondLaunch on_second_launch) {
    auto relay = std::make_shared<HandoffRelay>(std::move(on_second_launch));
    // The listener can receive hand-offs as soon as this returns, before any application exists,
    // which is why the relay is created first. The callback shares ownership of it.
    auto acquired = InstanceGuard::acquire(
        paths, [relay](InstanceHandoff handoff) { return relay->deliver(std::move(handoff)); });
    if (!acquired)
        return acquired.failure();
    if (acquired->first == InstanceGuard::Role::first) {
        return std::unique_ptr<Plugin>(
            std::make_unique<SingleInstancePlugin>(std::move(acquired->second), relay));
    }
    InstanceHandoff handoff{current_directory(), valid_unicode_arguments(arguments)};
    auto sent = InstanceGuard::send(paths, handoff, std::chrono::seconds(5));
    if (!sent) {
        std::fprintf(stderr,
                     "Tessellarium is already running but did not take this launch (%s). Try "
                     "again in a moment.\n",
                     sent.error().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // _Exit skips destructors and exit handlers and need not flush the standard streams, so they
    // are flushed by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace tessellarium
