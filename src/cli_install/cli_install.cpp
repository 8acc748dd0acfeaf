/*
 * Derives the client's paths from three base folders, copies the script, writes a shell launcher
 * and reports what is on disk. `install_cli` turns a foreign launcher down first, then writes the
 * script before the launcher, and ends in `cli_status`, which reads the files again instead of
 * assuming success. `refresh_cli_install` uses the same steps at start-up but only renews what is
 * already there. The marker line in the launcher text links the steps: it tells the app's own
 * launchers from a user's.
 */
#include "cli_install/cli_install.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/replace_file.h"

namespace tessellarium::cli_install {

namespace {

// Must be called straight after the failed system call, before anything else can change errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::error_code& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // EIO stands in when errno was not set, because an error code of 0 would read as success.
        error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        return std::nullopt;
    }
    // An empty file sets only the failbit of `content`, which is not looked at, so it comes back
    // as an empty string.
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        error = std::make_error_code(std::errc::io_error);
        return std::nullopt;
    }
    error.clear();
    return content.str();
}

// Stops at one character so that "/" itself stays; "/a//" becomes "/a".
std::string without_trailing_slashes(std::string_view text) {
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    return std::string(text);
}

// Compares text only: links are not resolved and "~" is not expanded. Empty entries are skipped.
// With "/a:/b/" and the folder "/b", the first round drops "/a:"; the second finds no colon, takes
// the whole rest, trims its slash and matches.
bool folder_is_on_path(const std::filesystem::path& folder, std::string_view path_variable) {
    std::string wanted = without_trailing_slashes(folder.string());
    while (true) {
        std::size_t colon = path_variable.find(':');
        std::string_view entry = path_variable.substr(0, colon);
        if (!entry.empty() && without_trailing_slashes(entry) == wanted)
            return true;
        if (colon == std::string_view::npos)
            return false;
        path_variable.remove_prefix(colon + 1);
    }
}

}  // namespace

std::optional<CliPaths> cli_paths(const CliFolders& folders) {
    // An empty base would give relative paths such as "cli/zq.mjs", which depend on the current
    // folder.
    if (folders.resources.empty() || folders.local_data.empty() || folders.home.empty())
        return std::nullopt;
    CliPaths paths;
    paths.source_script = folders.resources / "zq.mjs";
    paths.installed_script = folders.local_data / "cli" / "zq.mjs";
    paths.launcher_folder = folders.home / ".local" / "bin";
    paths.launcher = paths.launcher_folder / "tessellarium";
    paths.second_launcher = paths.launcher_folder / "zq";
    return paths;
}

bool has_launcher_marker(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t feed = bytes.find('\n');
        std::string_view line = bytes.substr(0, feed);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find(launcher_marker) != std::string_view::npos)
            return true;
        if (feed == std::string_view::npos)
            break;
        bytes.remove_prefix(feed + 1);
    }
    return false;
}

bool launcher_is_ours(const std::filesystem::path& launcher) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(launcher, error);
    // The status is that of the entry itself, so a dangling link counts as present; reading it
    // then fails and it is not ours.
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    auto text = read_file(launcher, error);
    return text && has_launcher_marker(*text);
}

std::optional<std::string> shell_single_quoted(std::string_view text) {
    std::string quoted = "'";
    for (char character : text) {
        if (character == '\n' || character == '\r' || character == '\0')
            return std::nullopt;
        // Nothing can be escaped inside single quotes, so they are closed, an escaped quote is
        // added and they are opened again: it's becomes 'it'\''s'.
        if (character == '\'')
            quoted += "'\\''";
        else
            quoted += character;
    }
    quoted += "'";
    return quoted;
}

std::optional<std::string> launcher_text(const std::filesystem::path& installed_script) {
    auto script = shell_single_quoted(installed_script.string());
    auto message = shell_single_quoted(node_message);
    if (!script || !message)
        return std::nullopt;
    std::string text;
    text += "#!/bin/sh\n";
    text += "# " + std::string(launcher_marker) + "; Settings > CLI replaces it.\n";
    text += "case \"$(node --version 2>/dev/null)\" in\n";
    // Lets through majors 20 to 99, or three digits and more: v20.1.0 fits the first pattern and
    // v100.0.0 the second. v18.19.1 and v8.0.0 fit neither, nor does the empty text left when node
    // is missing.
    text += "    v[2-9][0-9].*|v[1-9][0-9][0-9]*) ;;\n";
    text += "    *) echo " + *message + " >&2; exit 127 ;;\n";
    text += "esac\n";
    // `exec` makes node's exit status the launcher's own, and "$@" keeps each argument one word.
    // `cli_status` searches for the start of this line, so the two must change together.
    text += "exec node " + *script + " \"$@\"\n";
    return text;
}

std::error_code write_via_tmp(const std::filesystem::path& target, std::string_view content,
                              mode_t mode) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error)
        return error;
    // A sibling lies in the target's own folder, so the rename stays within one file system.
    auto temporary = files::random_temporary_sibling(target);
    if (!temporary)
        return std::make_error_code(std::errc::resource_unavailable_try_again);
    if (auto failure =
            files::replace_file(target, *temporary, content, mode, files::TemporaryFile::fresh))
        return std::error_code(failure->code, std::generic_category());
    return {};
}

std::error_code copy_cli_script_if_changed(const CliPaths& paths) {
    std::error_code error;
    auto source = read_file(paths.source_script, error);
    if (!source)
        return error;
    // A missing or unreadable copy is no error here; it counts as changed and is written anew.
    auto installed = read_file(paths.installed_script, error);
    if (installed && *installed == *source)
        return {};
    // The folder also holds the bridge's pointer file with its key: the user's alone.
    std::filesystem::create_directories(paths.installed_script.parent_path(), error);
    if (error)
        return error;
    // `create_directories` leaves an existing folder's mode alone and gives a new one the default,
    // so the mode is set here for both.
    if (::chmod(paths.installed_script.parent_path().c_str(), 0700) != 0)
        return last_error();
    return write_via_tmp(paths.installed_script, *source, 0644);
}

nlohmann::ordered_json to_json(const CliStatus& status) {
    nlohmann::ordered_json value;
    value["installed"] = status.installed;
    value["command"] = status.command;
    value["onPath"] = status.on_path;
    // A missing line becomes a JSON null, so the key is present either way.
    value["pathLine"] = status.path_line ? nlohmann::ordered_json(*status.path_line) : nullptr;
    return value;
}

CliAnswer cli_status(const CliFolders& folders, std::string_view path_variable) {
    CliAnswer answer;
    auto paths = cli_paths(folders);
    if (!paths) {
        answer.error = "failed";
        return answer;
    }
    std::error_code error;
    if (std::filesystem::exists(paths->installed_script, error)) {
        auto text = read_file(paths->launcher, error);
        auto quoted = shell_single_quoted(paths->installed_script.string());
        // The marker alone is not enough: a launcher of ours that runs a script at another path
        // counts as not installed.
        answer.status.installed = text && quoted && has_launcher_marker(*text) &&
                                  text->find("exec node " + *quoted + " ") != std::string::npos;
    }
    answer.status.command = paths->launcher.string();
    answer.status.on_path = folder_is_on_path(paths->launcher_folder, path_variable);
    if (!answer.status.on_path) {
        // The launcher folder is always ~/.local/bin; "$HOME" keeps the line right whatever the
        // home folder's name holds.
        answer.status.path_line = "export PATH=\"$HOME/.local/bin:$PATH\"";
    }
    return answer;
}

CliAnswer install_cli(const CliFolders& folders, std::string_view path_variable) {
    auto paths = cli_paths(folders);
    if (!paths)
        return CliAnswer{"failed", {}};
    if (!launcher_is_ours(paths->launcher))
        return CliAnswer{"not_ours", {}};
    // Built before anything is written, so a script path that cannot be quoted fails with the disk
    // untouched.
    auto text = launcher_text(paths->installed_script);
    if (!text)
        return CliAnswer{"failed", {}};
    if (copy_cli_script_if_changed(*paths))
        return CliAnswer{"failed", {}};
    if (write_via_tmp(paths->launcher, *text, 0755))
        return CliAnswer{"failed", {}};
    return cli_status(folders, path_variable);
}

void refresh_cli_install(const CliFolders& folders) {
    auto paths = cli_paths(folders);
    if (!paths)
        return;
    std::error_code error;
    if (!std::filesystem::exists(paths->installed_script, error))
        return;
    copy_cli_script_if_changed(*paths);
    auto text = launcher_text(paths->installed_script);
    if (!text)
        return;
    for (const auto& launcher : {paths->launcher, paths->second_launcher}) {
        auto current = read_file(launcher, error);
        // A launcher that the user deleted gives no text and is not brought back. Comparing first
        // leaves an up-to-date file alone.
        if (current && has_launcher_marker(*current) && *current != *text)
            write_via_tmp(launcher, *text, 0755);
    }
}

}  // namespace tessellarium::cli_install
