#pragma once

#include "text/utf8.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessellarium {

// True for text that starts like a URL scheme: a letter, then letters, digits, '+', '-' or '.',
// then a colon at index 2 or later with no slash or backslash before it.
bool looks_like_url(std::string_view text);

// True when the file name's extension is one of md, markdown, mdown, mkd, txt (ASCII case).
bool is_markdown_or_text(std::string_view path);

// True when `argument` starts with "tessellarium:" in any ASCII case.
bool is_deep_link(std::string_view argument);

// Makes relative file arguments absolute against the sender's working directory. The program
// path, options, URLs and absolute paths stay as they are; an empty directory changes nothing.
std::vector<std::string> absolutize_launch_args(const std::vector<std::string>& arguments,
                                                std::string_view working_directory);

// The files a launch asked to open, in arrival order, until the front end takes them.
class PendingOpens {
public:
    void append(std::vector<std::string> paths);
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

PendingOpens& pending_opens();

// An absolute path made lexically normal ("." and ".." gone), then with its links resolved as far
// as it exists; a relative path stays as it is.
std::string normalize_opened_path(const std::string& path);

// Queues the Markdown and text files among `arguments` (the program path first), each through
// `normalize_opened_path`. A launch that carries a deep link queues nothing.
void queue_pending_opens(const std::vector<std::string>& arguments, PendingOpens& pending);

// Drops arguments that are not valid UTF-8: they cannot be named in the hand-off's JSON.
std::vector<std::string> valid_unicode_arguments(const std::vector<std::string>& arguments);

}  // namespace tessellarium
