#pragma once

// Installing the command-line client for the current user: the shipped script copied into the
// app's local data folder, and a small POSIX shell launcher "tessellarium" in ~/.local/bin that
// runs it with Node.js.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>
#include <nlohmann/json.hpp>

namespace tessellarium::cli_install {

inline constexpr std::string_view launcher_marker =
    "tessellarium-zq: written by the Tessellarium app";
inline constexpr std::string_view node_download_page = "https://nodejs.org/en/download";
inline constexpr std::string_view node_message =
    "tessellarium needs Node.js 20 or newer: https://nodejs.org/en/download";

struct CliFolders {
    std::filesystem::path resources;   // beside the executable
    std::filesystem::path local_data;  // "…/app.tessellarium"
    std::filesystem::path home;
};

struct CliPaths {
    std::filesystem::path source_script;
    std::filesystem::path installed_script;
    std::filesystem::path launcher;
    std::filesystem::path second_launcher;
    std::filesystem::path launcher_folder;
};

// Nothing when one of the folders is not known.
std::optional<CliPaths> cli_paths(const CliFolders& folders);

bool has_launcher_marker(std::string_view bytes);
// Missing, or readable and carrying the marker; any other read failure counts as not ours.
bool launcher_is_ours(const std::filesystem::path& launcher);

// The text in single quotes, safe as one word for a POSIX shell; nothing for a text with a line
// break or a NUL, which a launcher line cannot carry.
std::optional<std::string> shell_single_quoted(std::string_view text);
std::optional<std::string> launcher_text(const std::filesystem::path& installed_script);

// Replaces the file whole: a uniquely named sibling is written, flushed and renamed over it, so
// two writers at once never leave a torn file.
std::error_code write_via_tmp(const std::filesystem::path& target, std::string_view content,
                              mode_t mode);
std::error_code copy_cli_script_if_changed(const CliPaths& paths);

struct CliStatus {
    bool installed = false;
    std::string command;
    bool on_path = false;
    std::optional<std::string> path_line;
};

// {"installed","command","onPath","pathLine"}, keys in this order.
nlohmann::ordered_json to_json(const CliStatus& status);

struct CliAnswer {
    std::optional<std::string> error;  // "failed" or "not_ours"
    CliStatus status;
};

// `path_variable` is the PATH the user's shells see.
CliAnswer cli_status(const CliFolders& folders, std::string_view path_variable);
CliAnswer install_cli(const CliFolders& folders, std::string_view path_variable);

// At start-up: keeps an installed client current after an update and rewrites launchers that
// carry the marker; ignores every error.
void refresh_cli_install(const CliFolders& folders);

}  // namespace tessellarium::cli_install
