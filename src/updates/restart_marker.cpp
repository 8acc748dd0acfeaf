/*
 * Saves the time and the program's arguments in a JSON marker before an update restart, and later
 * reads it back to decide whether a process has the same arguments and the marker is recent. Both
 * sides pass their arguments through `marker_arguments`, so the lists are compared in the same
 * UTF-8 form. Reading removes the file before judging it, which makes a marker good for one
 * attempt. The other commands give fixed answers for this platform, apart from the relaunch flag.
 */
#include "updates/restart_marker.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "files/replace_file.h"
#include "framework/arguments.h"
#include "host_hooks/host_hooks.h"
#include "text/utf8.h"

namespace tessellarium {

namespace {

// Only integers count: 5.0 is parsed as a float and refused, and so is an integer too large for 64
// bits, which the parser also turns into a float.
std::optional<std::uint64_t> read_timestamp(const nlohmann::json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(number);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> read_arguments(const nlohmann::json& value) {
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> arguments;
    for (const auto& element : value) {
        // One element of another type refuses the whole list. Skipping it would leave a shorter
        // list that could match other arguments.
        if (!element.is_string())
            return std::nullopt;
        arguments.push_back(element.get<std::string>());
    }
    return arguments;
}

}  // namespace

std::string encode_restart_marker(const UpdateRestartMarker& marker) {
    nlohmann::ordered_json value;
    value["ts"] = marker.ts;
    value["args"] = marker.args;
    // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<UpdateRestartMarker> parse_restart_marker(std::string_view text) {
    // Duplicate keys would be merged by an ordinary parse, so the keys are counted as they come.
    int ts_count = 0;
    int args_count = 0;
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(
            text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
                // Depth 1 holds the outermost object's own keys, so a "ts" nested deeper is not
                // counted.
                if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
                    if (parsed == "ts")
                        ++ts_count;
                    else if (parsed == "args")
                        ++args_count;
                }
                return true;
            });
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    UpdateRestartMarker marker;
    if (value.is_object()) {
        // With {"ts":1,"ts":2,"args":[]} the count of "ts" is 2 and the text is refused. The check
        // also ensures that both keys exist before they are looked up; other keys are ignored.
        if (ts_count != 1 || args_count != 1)
            return std::nullopt;
        auto ts = read_timestamp(value["ts"]);
        auto args = read_arguments(value["args"]);
        if (!ts || !args)
            return std::nullopt;
        return UpdateRestartMarker{*ts, std::move(*args)};
    }
    // The array form goes by position: [1700, ["a"]] reads as time 1700 with the one argument "a".
    if (value.is_array() && value.size() == 2) {
        auto ts = read_timestamp(value[0]);
        auto args = read_arguments(value[1]);
        if (!ts || !args)
            return std::nullopt;
        return UpdateRestartMarker{*ts, std::move(*args)};
    }
    return std::nullopt;
}

bool restart_marker_matches(const UpdateRestartMarker& marker, std::uint64_t now,
                            const std::vector<std::string>& arguments) {
    // A marker may lie up to 60 seconds ahead of the clock: at 5000, a time of 5060 passes and
    // 5061 fails.
    if (marker.ts > now + 60)
        return false;
    // Unsigned subtraction would wrap for a time ahead of `now` and look like a huge age, so such
    // a marker counts as new. At 5000, a time of 3200 has age 1800 and passes; 3199 is too old.
    std::uint64_t age = marker.ts > now ? 0 : now - marker.ts;
    if (age > 1800)
        return false;
    // Without this, a fresh marker with no arguments would match every plain start.
    if (marker.args.empty())
        return false;
    return marker.args == arguments;
}

std::vector<std::string> marker_arguments(const std::vector<std::string>& process_arguments) {
    std::vector<std::string> arguments;
    // Element 0 is by convention the program's name, which is no argument. An empty list skips the
    // loop and gives an empty result.
    for (std::size_t index = 1; index < process_arguments.size(); ++index)
        arguments.push_back(lossy_utf8(process_arguments[index]));
    return arguments;
}

std::filesystem::path restart_marker_path(const AppDirectories& directories) {
    // An empty path means there is no place for a marker. `consume_restart_marker` and
    // `prepare_update_restart` both test for it before touching the file.
    if (directories.local.empty())
        return {};
    return directories.local / "update-relaunch";
}

bool consume_restart_marker(const std::filesystem::path& path, std::uint64_t now,
                            const std::vector<std::string>& process_arguments) {
    if (path.empty())
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::stringstream contents;
    contents << file.rdbuf();
    file.close();
    std::error_code ignored;
    // Done before parsing, so a malformed or outdated marker goes too. A failed removal does not
    // change the result.
    std::filesystem::remove(path, ignored);
    auto marker = parse_restart_marker(contents.str());
    if (!marker)
        return false;
    return restart_marker_matches(*marker, now, marker_arguments(process_arguments));
}

std::atomic<bool>& relaunched_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::optional<std::uint64_t> seconds_since_1970() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives nothing, since a negative count would become a huge number
    // when cast to unsigned.
    if (seconds < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

void is_scoop_install(AppHandle&, Invoke& invoke) {
    // Scoop is a Windows package manager; a Linux install never comes from it.
    invoke.resolver.resolve(false);
}

void can_self_update(AppHandle&, Invoke& invoke) {
    // The Debian package is updated by the package manager, never by the program itself.
    invoke.resolver.resolve(false);
}

void updater_target_info(AppHandle&, Invoke& invoke) {
    nlohmann::ordered_json info;
    info["target"] = "linux-x86_64";
    info["installOnRestart"] = false;
    info["relaunchSuppressedArgs"] = relaunched_flag().load();
    invoke.resolver.resolve_ordered(info);
}

void prepare_update_restart(AppHandle& app, Invoke& invoke) {
    auto active = read_argument<bool>(invoke, "active");
    if (!active)
        return (void)invoke.resolver.reject(active.error());
    auto path = restart_marker_path(app.directories());
    // Turning the restart off only withdraws the marker; the hooks below do not run.
    if (!*active) {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove(path, ignored);
        return (void)invoke.resolver.resolve(nullptr);
    }
    // Each hook is optional on its own, and all of them run before the marker is written.
    if (auto hooks = app.managed().get<HostHooks>()) {
        if (hooks->bridge_shutdown)
            hooks->bridge_shutdown();
        if (hooks->clear_secret_clipboard)
            hooks->clear_secret_clipboard();
        if (hooks->save_window_state)
            hooks->save_window_state();
    }
    auto now = seconds_since_1970();
    // Without a path or a usable clock the marker is skipped and the command still resolves.
    if (!path.empty() && now) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        UpdateRestartMarker marker{*now, marker_arguments(app.arguments())};
        std::filesystem::path temporary = path;
        // `+=` extends the name itself, giving "update-relaunch.tmp" beside the marker, where `/=`
        // would name a file beneath it.
        temporary += ".tmp";
        files::replace_file(path, temporary, encode_restart_marker(marker), 0644);
    }
    invoke.resolver.resolve(nullptr);
}

}  // namespace tessellarium
