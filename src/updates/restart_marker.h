#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.h"

namespace tessellarium {

// The file an update restart leaves so the restarted process knows it is a relaunch of the same
// command line: {"ts": seconds since 1970, "args": [...]}.
struct UpdateRestartMarker {
    std::uint64_t ts = 0;
    std::vector<std::string> args;
    bool operator==(const UpdateRestartMarker&) const = default;
};

std::string encode_restart_marker(const UpdateRestartMarker& marker);
// Accepts the object in any key order (unknown keys ignored) or a [ts, args] array; none for a
// missing or repeated field, a negative or fractional ts, or an argument that is not a string.
std::optional<UpdateRestartMarker> parse_restart_marker(std::string_view text);

// A marker counts when it is at most 60 s in the future and at most 1,800 s old, names at least
// one argument and names exactly this process's arguments.
bool restart_marker_matches(const UpdateRestartMarker& marker, std::uint64_t now,
                            const std::vector<std::string>& arguments);

// The arguments after the program path, invalid UTF-8 replaced by U+FFFD.
std::vector<std::string> marker_arguments(const std::vector<std::string>& process_arguments);

std::filesystem::path restart_marker_path(const AppDirectories& directories);

// Reads and deletes the marker whatever it holds; true when it matched this start.
bool consume_restart_marker(const std::filesystem::path& path, std::uint64_t now,
                            const std::vector<std::string>& process_arguments);

// Set once at start when the marker matched.
std::atomic<bool>& relaunched_flag();

std::optional<std::uint64_t> seconds_since_1970();

void is_scoop_install(AppHandle& app, Invoke& invoke);
void can_self_update(AppHandle& app, Invoke& invoke);
void updater_target_info(AppHandle& app, Invoke& invoke);
void prepare_update_restart(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium
