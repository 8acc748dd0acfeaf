/*
 * Classifies launch arguments by their text and turns the file names among them into absolute,
 * link-resolved paths in a locked list. absolutize_launch_args has to run before
 * queue_pending_opens, because normalize_opened_path leaves relative paths alone and the sender's
 * directory is no longer known there. Classifying and joining work on text alone; the normalizing
 * step is the one that reads the disk.
 */
#include "launch/launch_arguments.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace tessellarium {

namespace {

// Plain ranges instead of std::isalpha, whose result depends on the locale and which is undefined
// for negative char values.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool looks_like_url(std::string_view text) {
    auto colon = text.find(':');
    // The minimum of 2 keeps drive letters out: in C:/notes the colon is at index 1. It also makes
    // text[0] valid below.
    if (colon == std::string_view::npos || colon < 2)
        return false;
    if (!is_ascii_letter(text[0]))
        return false;
    for (std::size_t index = 1; index < colon; ++index) {
        char c = text[index];
        if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return true;
}

bool is_markdown_or_text(std::string_view path) {
    // Only the last component counts: dir.md/file gives the name file, which has no dot, and a
    // trailing slash gives an empty name.
    auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension;
    for (char c : name.substr(dot + 1))
        extension.push_back(ascii_lower(c));
    if (!is_valid_utf8(extension))
        return false;
    static constexpr std::array<std::string_view, 5> known = {"md", "markdown", "mdown", "mkd",
                                                              "txt"};
    return std::find(known.begin(), known.end(), extension) != known.end();
}

bool is_deep_link(std::string_view argument) {
    static constexpr std::string_view prefix = "tessellarium:";
    if (argument.size() < prefix.size())
        return false;
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        if (ascii_lower(argument[index]) != prefix[index])
            return false;
    }
    return true;
}

std::vector<std::string> absolutize_launch_args(const std::vector<std::string>& arguments,
                                                std::string_view working_directory) {
    if (working_directory.empty())
        return arguments;
    std::vector<std::string> result;
    result.reserve(arguments.size());
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (index == 0 || argument.starts_with('-') || looks_like_url(argument) ||
            argument.starts_with('/')) {
            result.push_back(argument);
            continue;
        }
        // Joins only: ./a.md under /w becomes /w/./a.md, and the dots go later in
        // normalize_opened_path.
        result.push_back((std::filesystem::path(working_directory) / argument).string());
    }
    return result;
}

void PendingOpens::append(std::vector<std::string> paths) {
    // One lock for the whole batch keeps a launch's files together in the list.
    std::lock_guard lock(mutex_);
    for (auto& path : paths)
        paths_.push_back(std::move(path));
}

std::vector<std::string> PendingOpens::take() {
    std::lock_guard lock(mutex_);
    // Reading and emptying happen under one lock, so no entry is handed out twice or lost to a
    // concurrent append.
    return std::exchange(paths_, {});
}

PendingOpens& pending_opens() {
    static PendingOpens opens;
    return opens;
}

std::string normalize_opened_path(const std::string& path) {
    std::filesystem::path given(path);
    if (!given.is_absolute())
        return path;
    // Lexically first, as the user's shell reads "a/../b"; then the links, so a file under a
    // linked folder is named by where it lives, the form the file scope checks.
    std::filesystem::path lexical = given.lexically_normal();
    std::error_code error;
    // weakly_canonical accepts a path whose tail does not exist yet; the error_code overload
    // reports file system failures without throwing, and the lexical form is then used.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(lexical, error);
    return (error ? lexical : resolved).string();
}

void queue_pending_opens(const std::vector<std::string>& arguments, PendingOpens& pending) {
    // The whole line is checked before a file is collected, since a link may come after a file.
    if (std::any_of(arguments.begin(), arguments.end(),
                    [](const std::string& argument) { return is_deep_link(argument); }))
        return;
    std::vector<std::string> files;
    // Index 0 is the program path. Duplicates are kept, in the order given.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (!looks_like_url(arguments[index]) && is_markdown_or_text(arguments[index]))
            files.push_back(normalize_opened_path(arguments[index]));
    }
    pending.append(std::move(files));
}

std::vector<std::string> valid_unicode_arguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> result;
    for (const auto& argument : arguments) {
        if (is_valid_utf8(argument))
            result.push_back(argument);
    }
    return result;
}

}  // namespace tessellarium
