#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace tessellarium {

// The Exec line of a desktop entry, escaped by the Desktop Entry rules: an argument with reserved
// characters is quoted, '"', '`', '$' and '\' are escaped inside the quotes, '%' is doubled, and
// the whole value takes the string escapes ("\\", "\n", "\t", "\r").
std::string desktop_exec_line(const std::vector<std::string>& arguments);
// The arguments of an Exec value as written in the file; none when it is malformed.
std::optional<std::vector<std::string>> parse_desktop_exec_line(std::string_view value);

// What the autostart file says.
struct AutostartEntry {
    std::vector<std::string> command;  // Exec, the program first
    bool hidden = false;               // Hidden=true
    bool gnome_disabled = false;       // X-GNOME-Autostart-enabled=false
    bool enabled() const { return !command.empty() && !hidden && !gnome_disabled; }
};

std::string autostart_file_text(const std::string& executable, std::string_view name);
std::optional<AutostartEntry> parse_autostart_file(std::string_view text);

// `existing` with the lines the program owns in its [Desktop Entry] group (Type, Name, Exec,
// Terminal, X-GNOME-Autostart-enabled) set anew and a Hidden line dropped, every other line kept
// where it was. Without such a group, the plain entry.
std::string merge_autostart_file(std::string_view existing, const std::string& executable,
                                 std::string_view name);

// The program the entry starts. The running executable as the system names it, without the
// " (deleted)" a package upgrade leaves on it; the installed program instead when it is that same
// file under its installed name, or when the running one is gone.
std::string autostart_program(std::string running, const std::filesystem::path& installed);

// The login-start entry of one user: ~/.config/autostart/app.tessellarium.desktop.
class LoginRegistrar {
public:
    LoginRegistrar(std::filesystem::path file, std::string executable, std::string name)
        : file_(std::move(file)), executable_(std::move(executable)), name_(std::move(name)) {}

    Result<bool> enabled() const;
    // Writes the entry for the running executable (temporary sibling, flush, rename), keeping
    // what the user added to an entry already there.
    Status enable() const;
    Status disable() const;
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::string executable_;
    std::string name_;
};

}  // namespace tessellarium
