/*
 * Reads, writes and merges the desktop entry that starts the program at login. Writing quotes each
 * argument, joins them into a line and then applies the string escapes; reading undoes these
 * layers in the opposite order, so both directions must change together. The registrar builds on
 * the text functions: enabling merges into an entry already there or creates a plain one, and
 * querying parses the file afresh each time. Nothing is cached, so changes made outside the
 * program are seen at the next query.
 */
#include "login_start/autostart_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "files/replace_file.h"

namespace tessellarium {

namespace {

// One of these characters forces quotes around the whole argument. Only four of them also need a
// backslash inside the quotes.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

// Applies the first layer, the argument quoting. For example, /a b/$x contains a space and becomes
// "/a b/\$x" with the quotes included, while /a/50% needs no quotes and becomes /a/50%%.
std::string quote_argument(const std::string& argument) {
    std::string quoted;
    // An empty argument is written as a pair of quotes, since it would otherwise disappear between
    // the separating spaces.
    bool needs_quotes = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    if (needs_quotes)
        quoted.push_back('"');
    for (char c : argument) {
        // Doubled with or without quotes, because a single percent sign starts a field code in an
        // Exec value.
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    if (needs_quotes)
        quoted.push_back('"');
    return quoted;
}

// Applies the second layer, used for every string value. It keeps a value on one line, and it
// doubles the backslashes that quoting added: one backslash in a path ends up as four in the file.
std::string escape_string_value(std::string_view value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}

// Undoes the string escapes. It also accepts \s for a space, which escape_string_value never
// writes but other authors of the file may use.
std::optional<std::string> unescape_string_value(std::string_view value) {
    std::string result;
    for (std::size_t index = 0; index < value.size(); ++index) {
        char c = value[index];
        if (c != '\\') {
            result.push_back(c);
            continue;
        }
        // A lone backslash at the end escapes nothing, so the value is malformed.
        if (++index >= value.size())
            return std::nullopt;
        switch (value[index]) {
            case '\\':
                result.push_back('\\');
                break;
            case 'n':
                result.push_back('\n');
                break;
            case 't':
                result.push_back('\t');
                break;
            case 'r':
                result.push_back('\r');
                break;
            case 's':
                result.push_back(' ');
                break;
            default:
                // Unknown escapes are kept for the Exec quoting rules to read.
                result.push_back('\\');
                result.push_back(value[index]);
        }
    }
    return result;
}

std::string system_error(const char* what, int code) {
    return std::string(what) + ": " + std::strerror(code);
}

}  // namespace

std::string desktop_exec_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty())
            line.push_back(' ');
        line += quote_argument(argument);
    }
    // Escaping must come last and cover the joined line, because the reader removes this layer
    // before it looks for quotes and spaces.
    return escape_string_value(line);
}

// Walks the unescaped line once, splitting at spaces outside quotes. Quoted and plain pieces that
// touch form one argument, so a"b c"d gives the single argument ab cd.
std::optional<std::vector<std::string>> parse_desktop_exec_line(std::string_view value) {
    auto line = unescape_string_value(value);
    if (!line)
        return std::nullopt;
    std::vector<std::string> arguments;
    std::string current;
    // Tracked apart from the text collected so far, so that a pair of quotes with nothing inside
    // still yields an empty argument, while a run of spaces yields none.
    bool in_argument = false;
    bool quoted = false;
    for (std::size_t index = 0; index < line->size(); ++index) {
        char c = (*line)[index];
        if (quoted) {
            // Inside quotes a backslash is dropped only before one of the four escapable
            // characters; before anything else it stays as an ordinary character.
            if (c == '\\' && index + 1 < line->size()) {
                char next = (*line)[index + 1];
                if (next == '"' || next == '`' || next == '$' || next == '\\') {
                    current.push_back(next);
                    ++index;
                    continue;
                }
            }
            if (c == '"') {
                quoted = false;
                continue;
            }
        } else if (c == ' ') {
            if (in_argument)
                arguments.push_back(std::exchange(current, {}));
            in_argument = false;
            continue;
        } else if (c == '"') {
            quoted = true;
            in_argument = true;
            continue;
        }
        // Checked inside quotes too, matching the writer, which doubles percent signs everywhere.
        if (c == '%') {
            if (index + 1 < line->size() && (*line)[index + 1] == '%') {
                current.push_back('%');
                ++index;
                in_argument = true;
                continue;
            }
            return std::nullopt;  // a field code: never written by us
        }
        current.push_back(c);
        in_argument = true;
    }
    // A quote that was opened and never closed makes the whole value malformed.
    if (quoted)
        return std::nullopt;
    if (in_argument)
        arguments.push_back(std::move(current));
    return arguments;
}

std::string autostart_file_text(const std::string& executable, std::string_view name) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + escape_string_value(name) + "\n";
    text += "Exec=" + desktop_exec_line({executable, "--autostart"}) + "\n";
    text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

// Goes through the old text line by line, replacing owned keys in place and adding the absent ones
// at the end of the group. Both helpers used for the values are the ones behind a fresh entry, so
// the two forms agree.
std::string merge_autostart_file(std::string_view existing, const std::string& executable,
                                 std::string_view name) {
    // The order here is also the order in which absent keys are appended.
    const std::pair<std::string_view, std::string> owned[] = {
        {"Type", "Application"},
        {"Name", escape_string_value(name)},
        {"Exec", desktop_exec_line({executable, "--autostart"})},
        {"Terminal", "false"},
        {"X-GNOME-Autostart-enabled", "true"},
    };
    std::vector<std::string> lines;
    std::istringstream input{std::string(existing)};
    for (std::string line; std::getline(input, line);)
        lines.push_back(std::move(line));

    std::string merged;
    bool in_entry_group = false;
    bool saw_group = false;
    // One flag per owned key. It tells a first occurrence, which is rewritten, from a repeat,
    // which is dropped, and leaves the unset ones for finish_group.
    std::vector<bool> written(std::size(owned), false);
    // Runs when the next group header arrives or the text ends. Blank lines before that header
    // have already been copied, so the added keys come after them.
    auto finish_group = [&] {
        for (std::size_t index = 0; index < std::size(owned); ++index) {
            if (!written[index])
                merged += std::string(owned[index].first) + "=" + owned[index].second + "\n";
        }
    };
    for (const auto& line : lines) {
        std::string_view content(line);
        // The carriage return is removed for comparison only; lines that are kept are copied from
        // the original with it.
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);
        if (!content.empty() && content.front() == '[') {
            if (in_entry_group)
                finish_group();
            // Only the first group of this name is edited. Any later group, even one with the same
            // header, is copied unchanged.
            in_entry_group = !saw_group && content == "[Desktop Entry]";
            saw_group = saw_group || in_entry_group;
            merged += line + "\n";
            continue;
        }
        if (in_entry_group && !content.empty() && content.front() != '#') {
            auto equals = content.find('=');
            std::string_view key = content.substr(0, equals);
            while (!key.empty() && key.back() == ' ')
                key.remove_suffix(1);
            // Leaving out Hidden is what turns an entry back on after the user's session settings
            // hid it. Keys are compared whole, so a localised Name[de] is not taken for Name.
            if (equals != std::string_view::npos && key == "Hidden")
                continue;
            bool replaced = false;
            for (std::size_t index = 0;
                 equals != std::string_view::npos && index < std::size(owned); ++index) {
                if (key != owned[index].first)
                    continue;
                // A key written twice keeps its first place only.
                if (!written[index])
                    merged += std::string(key) + "=" + owned[index].second + "\n";
                written[index] = true;
                replaced = true;
            }
            if (replaced)
                continue;
        }
        merged += line + "\n";
    }
    if (in_entry_group)
        finish_group();
    // Without the group the lines collected so far are discarded, which also covers an empty file.
    if (!saw_group)
        return autostart_file_text(executable, name);
    return merged;
}

// Picks between the running path and the installed one. The suffix alone does not mean the program
// is gone: an upgrade may have put a new file at the same path, so the shortened path is looked up
// again.
std::string autostart_program(std::string running, const std::filesystem::path& installed) {
    static constexpr std::string_view deleted = " (deleted)";
    bool gone = false;
    if (running.ends_with(deleted)) {
        running.resize(running.size() - deleted.size());
        std::error_code error;
        gone = !std::filesystem::exists(running, error);
    }
    std::error_code error;
    if (installed.empty() || !std::filesystem::exists(installed, error))
        return running;
    // The gone test comes first because there is no running file left to compare. Otherwise
    // equivalent follows links, so an installed link matches the program it points to.
    if (gone || std::filesystem::equivalent(installed, running, error))
        return installed.string();
    return running;
}

// Reads the three keys that decide whether the entry starts anything and ignores the rest. A later
// line overrides an earlier one, and a malformed Exec rejects the whole text.
std::optional<AutostartEntry> parse_autostart_file(std::string_view text) {
    AutostartEntry entry;
    bool in_entry_group = false;
    bool saw_group = false;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            in_entry_group = line == "[Desktop Entry]";
            saw_group = saw_group || in_entry_group;
            continue;
        }
        if (!in_entry_group)
            continue;
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::string value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        if (key == "Exec") {
            auto command = parse_desktop_exec_line(value);
            if (!command)
                return std::nullopt;
            entry.command = std::move(*command);
        } else if (key == "Hidden") {
            // Only the exact text "true" hides the entry; likewise only the exact text "false"
            // sets the GNOME flag below.
            entry.hidden = value == "true";
        } else if (key == "X-GNOME-Autostart-enabled") {
            entry.gnome_disabled = value == "false";
        }
    }
    if (!saw_group)
        return std::nullopt;
    return entry;
}

// A file that cannot be opened, or whose text does not parse, reads as not enabled rather than as
// an error.
Result<bool> LoginRegistrar::enabled() const {
    std::ifstream file(file_, std::ios::binary);
    if (!file)
        return false;
    std::stringstream contents;
    contents << file.rdbuf();
    auto entry = parse_autostart_file(contents.str());
    return entry && entry->enabled();
}

Status LoginRegistrar::enable() const {
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    if (error)
        return fail("could not create " + file_.parent_path().string() + ": " + error.message());
    std::string text;
    {
        // The inner scope closes the old file before it is replaced. All of its text is in memory
        // by then.
        std::ifstream existing(file_, std::ios::binary);
        std::stringstream contents;
        if (existing)
            contents << existing.rdbuf();
        text = existing ? merge_autostart_file(contents.str(), executable_, name_)
                        : autostart_file_text(executable_, name_);
    }
    std::filesystem::path temporary = file_;
    // Appends to the file name instead of adding a path component, so the temporary file lies in
    // the same folder and the rename stays within one file system.
    temporary += ".tmp";
    if (auto failure = files::replace_file(file_, temporary, text, 0644))
        return fail(system_error("could not write the autostart entry", failure->code));
    return ok();
}

Status LoginRegistrar::disable() const {
    // An entry that is already absent counts as success, so disabling twice is harmless.
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT)
        return fail(system_error("could not remove the autostart entry", errno));
    return ok();
}

}  // namespace tessellarium
