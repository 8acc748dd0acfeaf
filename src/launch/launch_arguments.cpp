#include "launch/launch_arguments.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace tessellarium {

namespace {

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
        result.push_back((std::filesystem::path(working_directory) / argument).string());
    }
    return result;
}

void PendingOpens::append(std::vector<std::string> paths) {
    std::lock_guard lock(mutex_);
    for (auto& path : paths)
        paths_.push_back(std::move(path));
}

std::vector<std::string> PendingOpens::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(paths_, {});
}

PendingOpens& pending_opens() {
    static PendingOpens opens;
    return opens;
}

void queue_pending_opens(const std::vector<std::string>& arguments, PendingOpens& pending) {
    if (std::any_of(arguments.begin(), arguments.end(),
                    [](const std::string& argument) { return is_deep_link(argument); }))
        return;
    std::vector<std::string> files;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (!looks_like_url(arguments[index]) && is_markdown_or_text(arguments[index]))
            files.push_back(arguments[index]);
    }
    pending.append(std::move(files));
}

bool is_valid_utf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        auto byte = static_cast<unsigned char>(text[index]);
        std::size_t length;
        std::uint32_t code;
        if (byte < 0x80) {
            ++index;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        if (index + length > text.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            auto continuation = static_cast<unsigned char>(text[index + next]);
            if ((continuation & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (continuation & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not Unicode.
        if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
            (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        index += length;
    }
    return true;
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
