/*
 * Opens the Unix listening socket for local clients, tells whether a connected peer runs under
 * this process's user, and moves single lines over a connection as coroutines. The path is built
 * from the runtime folder and an endpoint's hex text, and open_bridge_listener prepares the parent
 * folder before it binds. Opening reports a failure as text, while the line functions report
 * through the reader's state or a bool. Nothing is kept between calls: the caller owns the sockets
 * and the LineAccumulator, which must outlive the coroutines that refer to them.
 */
#include "bridge/bridge_socket.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessellarium::bridge {

namespace {

std::string system_text(int error) {
    return std::strerror(error);
}

// The folder keeps other users away from the socket before the peer check ever runs, so it
// must be ours and closed to everyone else.
std::string prepare_folder(const std::filesystem::path& folder) {
    // An existing folder is accepted so that a later start can reuse it; the checks below apply to
    // it just as to a new one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return folder.string() + ": " + system_text(errno);
    struct stat status {};
    // lstat describes a symbolic link itself instead of following it, so a link to a folder fails
    // the S_ISDIR test below.
    if (::lstat(folder.c_str(), &status) != 0)
        return folder.string() + ": " + system_text(errno);
    if (!S_ISDIR(status.st_mode))
        return folder.string() + ": not a folder";
    if (status.st_uid != ::geteuid())
        return folder.string() + ": owned by another user";
    // The mask includes the set-id and sticky bits, so 02700 is reset just as 0750 is, and a
    // folder at exactly 0700 is left alone.
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return folder.string() + ": " + system_text(errno);
    return {};
}

// Errors arrive as values in the result tuple instead of being thrown. In a race with || this
// makes a failed operation count as finished.
constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

std::filesystem::path bridge_socket_folder(const std::filesystem::path& runtime_folder) {
    // An empty result stays recognisable; appending to an empty path would give a relative folder
    // under the working directory.
    if (runtime_folder.empty())
        return {};
    return runtime_folder / "app.tessellarium";
}

std::filesystem::path bridge_socket_path(const std::filesystem::path& socket_folder,
                                         std::string_view endpoint_hex) {
    // With an empty folder this yields a bare file name without a parent, which
    // open_bridge_listener rejects.
    return socket_folder / ("bridge." + std::string(endpoint_hex) + ".sock");
}

std::variant<LocalAcceptor, std::string> open_bridge_listener(asio::any_io_executor executor,
                                                              const std::filesystem::path& path) {
    if (path.empty() || !path.has_parent_path())
        return std::string("XDG_RUNTIME_DIR is not set");
    // The terminating null needs a byte too: with a 108-byte sun_path, 107 characters pass and 108
    // fail.
    if (path.native().size() >= sizeof(sockaddr_un{}.sun_path))
        return std::string("socket path too long: ") + path.string();
    if (std::string problem = prepare_folder(path.parent_path()); !problem.empty())
        return problem;

    LocalAcceptor acceptor(executor);
    asio::error_code error;
    bool bound = false;
    acceptor.open(asio::local::stream_protocol(), error);
    // On Linux the file that bind creates takes its mode from the open socket, so narrowing it
    // first leaves no moment with wider access. The chmod after bind then sets the exact mode
    // whatever the umask took away.
    if (!error && ::fchmod(acceptor.native_handle(), 0600) != 0)
        error = asio::error_code(errno, asio::system_category());
    if (!error) {
        acceptor.bind(asio::local::stream_protocol::endpoint(path.string()), error);
        // Binding fails when the path already exists, and that file is not ours. Only a file this
        // call created may be unlinked on the way out.
        bound = !error;
    }
    if (!error && ::chmod(path.c_str(), 0600) != 0)
        error = asio::error_code(errno, asio::system_category());
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        // A separate code for close keeps the first failure in error, whose message is returned.
        asio::error_code ignored;
        acceptor.close(ignored);
        if (bound)
            ::unlink(path.c_str());
        return error.message();
    }
    return acceptor;
}

bool peer_is_current_user(LocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // The kernel supplies these credentials, not the peer. A failed query counts as another user.
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return length == sizeof(credentials) && credentials.uid == ::geteuid();
}

asio::awaitable<LineAccumulator::State> read_bridge_line(
    LocalSocket& socket, LineAccumulator& reader, std::chrono::steady_clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;
    std::array<char, 8192> buffer;
    // Bytes already waiting are taken at once; only an empty socket costs a wait raced against
    // the deadline, whose timer and race each cost a round through the scheduler and the reactor.
    // A 1 MiB line is 128 reads, nearly all of them ready.
    asio::error_code error;
    // On a blocking socket read_some would hold up the executor's thread; now it returns
    // would_block when nothing is waiting.
    socket.non_blocking(true, error);
    if (error)
        co_return LineAccumulator::State::incomplete;
    std::optional<asio::steady_timer> timer;
    while (reader.state() == LineAccumulator::State::incomplete) {
        // Checked on every round because a peer that keeps sending never lets the loop reach the
        // timer.
        if (std::chrono::steady_clock::now() >= deadline)
            co_return LineAccumulator::State::incomplete;
        std::size_t count = socket.read_some(asio::buffer(buffer), error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            // Made at the first wait and then reused. It expires at a fixed time point, so
            // repeated waits do not extend the deadline.
            if (!timer)
                timer.emplace(socket.get_executor(), deadline);
            // The first operation to finish cancels the other; index 0 is the socket and index 1
            // the timer.
            auto result =
                co_await (socket.async_wait(asio::socket_base::wait_read, tuple_awaitable) ||
                          timer->async_wait(tuple_awaitable));
            if (result.index() == 1)
                co_return LineAccumulator::State::incomplete;
            auto [wait_error] = std::get<0>(result);
            if (wait_error)
                co_return LineAccumulator::State::incomplete;
            continue;
        }
        if (count > 0)
            reader.append(std::string_view(buffer.data(), count));
        if (reader.state() != LineAccumulator::State::incomplete)
            break;
        if (error == asio::error::eof) {
            // The end of the stream is passed to the reader, which settles the final state; other
            // errors return incomplete without telling it.
            reader.close();
            break;
        }
        if (error)
            co_return LineAccumulator::State::incomplete;
    }
    co_return reader.state();
}

asio::awaitable<bool> write_bridge_line(LocalSocket& socket, std::string_view line) {
    // Two buffers send the line and its feed in one operation without copying the line, so the
    // viewed text must stay valid until the write completes.
    std::array<asio::const_buffer, 2> buffers = {asio::buffer(line.data(), line.size()),
                                                 asio::buffer("\n", 1)};
    auto [error, written] = co_await asio::async_write(socket, buffers, tuple_awaitable);
    (void)written;
    // async_write finishes only when everything is written or an error occurs, so the byte count
    // adds nothing.
    co_return !error;
}

}  // namespace tessellarium::bridge
