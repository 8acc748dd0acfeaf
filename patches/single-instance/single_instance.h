#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "framework/result.h"

namespace tessellarium {

// One instance per user: a lock file held with flock, and beside it a Unix socket through which a
// later launch hands over its working directory and arguments.
struct InstancePaths {
    std::filesystem::path folder;  // 0700, owned by the user
    std::filesystem::path lock_file;
    std::filesystem::path socket;
};

// $XDG_RUNTIME_DIR/<identifier>/, or /tmp/<identifier>-<uid>/ without a runtime folder.
InstancePaths instance_paths(const std::string& identifier);

struct InstanceHandoff {
    std::string working_directory;
    std::vector<std::string> arguments;  // the program path first
    bool operator==(const InstanceHandoff&) const = default;
};

// One message: a 4-byte big-endian length, then {"cwd": ..., "args": [...]} as UTF-8 JSON.
std::vector<std::uint8_t> encode_handoff(const InstanceHandoff& handoff);
// The JSON part; none when it is not such an object.
std::optional<InstanceHandoff> decode_handoff(std::string_view json);

inline constexpr std::uint32_t max_handoff_bytes = 1 << 20;

class InstanceGuard {
public:
    using OnHandoff = std::function<void(InstanceHandoff)>;
    enum class Role { first, second };

    ~InstanceGuard();

    // Takes the lock, or finds it held. First: listens on the socket; each peer of the same user
    // is read on a thread of its own and `on_handoff` is called there.
    static Result<std::pair<Role, std::unique_ptr<InstanceGuard>>> acquire(
        const InstancePaths& paths, OnHandoff on_handoff);

    // Second: hands `handoff` over, retrying the connection until `patience` has passed.
    static Status send(const InstancePaths& paths, const InstanceHandoff& handoff,
                       std::chrono::milliseconds patience);

private:
    InstanceGuard() = default;
    static void serve(int listener, OnHandoff on_handoff);
    int lock_descriptor_ = -1;
    int listen_descriptor_ = -1;
    InstancePaths paths_;
    OnHandoff on_handoff_;
};

// The "single-instance" plugin: registered first, so that a second launch hands over and ends
// (exit code 0) before anything else starts. A running instance that cannot be reached within
// five seconds ends the launch with a message, never with a second instance.
std::unique_ptr<Plugin> make_single_instance_plugin(
    std::function<void(AppHandle&, InstanceHandoff)> on_second_launch);

}  // namespace tessellarium
