#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "framework/result.h"

namespace tessellarium {

// One instance per user and data folder: a lock file held with flock beside the data, and a Unix
// socket through which a later launch hands over its working directory and arguments. The running
// instance writes its socket's path into the lock file, so a launch that sees another runtime
// folder (or none) still finds it.
struct InstancePaths {
    std::filesystem::path lock_file;      // in the local data folder
    std::filesystem::path socket_folder;  // 0700, owned by the user
    std::filesystem::path socket;
};

// The lock as <local data folder>/instance.lock; the socket in $XDG_RUNTIME_DIR/<identifier>/, or
// /tmp/<identifier>-<uid>/ without a runtime folder.
InstancePaths instance_paths(const std::filesystem::path& local_folder,
                             const std::string& identifier);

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
    // Whether the hand-off was taken in; the sender learns it from the one-byte answer.
    using OnHandoff = std::function<bool(InstanceHandoff)>;
    enum class Role { first, second };

    ~InstanceGuard();

    // Takes the lock, or finds it held. First: listens on the socket; each peer of the same user
    // is read on a thread of its own and `on_handoff` is called there.
    static Result<std::pair<Role, std::unique_ptr<InstanceGuard>>> acquire(
        const InstancePaths& paths, OnHandoff on_handoff);

    // Second: hands `handoff` over to the socket named in the lock file, retrying until `patience`
    // has passed. Fails when the running instance refuses it (it is ending).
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

using OnSecondLaunch = std::function<void(AppHandle&, InstanceHandoff)>;

// Passes hand-offs to `on_second_launch` on the main thread. Until the application is attached the
// hand-offs wait here, and the main thread holds them until its loop runs; once the loop has ended
// a hand-off is refused.
class HandoffRelay {
public:
    explicit HandoffRelay(OnSecondLaunch on_second_launch)
        : on_second_launch_(std::move(on_second_launch)) {}
    bool deliver(InstanceHandoff handoff);
    void attach(AppHandle& app);

private:
    bool post(InstanceHandoff handoff);

    OnSecondLaunch on_second_launch_;
    std::mutex mutex_;
    AppHandle* app_ = nullptr;
    std::vector<InstanceHandoff> waiting_;
};

// Decides the instance before the display is opened, so a launch without one still hands over. A
// second launch hands its working directory and `arguments` over and ends the process here (exit
// code 0, or 1 with a message when the running instance cannot be reached within five seconds or
// refuses); the first gets the "single-instance" plugin, to be registered before all others, which
// keeps the lock and the socket for the process's life.
Result<std::unique_ptr<Plugin>> claim_single_instance(const InstancePaths& paths,
                                                      const std::vector<std::string>& arguments,
                                                      OnSecondLaunch on_second_launch);

}  // namespace tessellarium
