#pragma once

// The bridge's transport on this platform: a Unix stream socket in a folder of the user's runtime
// directory that only the user can enter, with the peer's user checked again on every accept.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "bridge/bridge_protocol.h"

namespace tessellarium::bridge {

using LocalSocket = asio::local::stream_protocol::socket;
using LocalAcceptor = asio::local::stream_protocol::acceptor;

// "<runtime folder>/app.tessellarium"; empty when the runtime folder is not known.
std::filesystem::path bridge_socket_folder(const std::filesystem::path& runtime_folder);
std::filesystem::path bridge_socket_path(const std::filesystem::path& socket_folder,
                                         std::string_view endpoint_hex);

// Creates the folder (0700, ours, not a link) and a listening socket (0600) at the path. On
// failure the text after "pipe: " says why.
std::variant<LocalAcceptor, std::string> open_bridge_listener(asio::any_io_executor executor,
                                                              const std::filesystem::path& path);

// Whether the connected peer runs as the same user as this process.
bool peer_is_current_user(LocalSocket& socket);

// Reads one line with an 8 KiB buffer until it is complete, too long, the stream ends or the
// deadline passes (which leaves the reader incomplete).
asio::awaitable<LineAccumulator::State> read_bridge_line(
    LocalSocket& socket, LineAccumulator& reader, std::chrono::steady_clock::time_point deadline);

// Writes the line and its line feed; false on any error.
asio::awaitable<bool> write_bridge_line(LocalSocket& socket, std::string_view line);

}  // namespace tessellarium::bridge
