/*
 * Answers asset URLs with the bytes of local files. `make_asset_handler` expands the deny rule
 * once; its handler fetches the application's scope on each request and calls `serve_asset_file`,
 * which decodes the path, opens the file, checks it and reads it whole into the response. The deny
 * rule is asked twice, for the path as written and for the opened file, while the grant is checked
 * on the opened file. Checking the descriptor means that a link changed afterwards does not change
 * which file is read.
 */
#include "asset_protocol/asset_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "framework/app_handle.h"
#include "text/percent.h"

namespace tessellarium::asset_protocol {

namespace fs = std::filesystem;

namespace {

// Pictures, sound and video run to tens of megabytes; anything far beyond is no page asset.
constexpr std::uint64_t largest_asset = 1ull << 30;

HttpResponse status_only(int status) {
    HttpResponse response;
    response.status = status;
    response.content_type = "text/plain";
    return response;
}

// Folds ASCII letters whatever the locale, so ".PNG" matches ".png"; other bytes stay as they are.
std::string lower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string content_type_of(const fs::path& path) {
    // HTML is listed as plain text, so a browser shows its source instead of running it as a page.
    static const std::array<std::pair<const char*, const char*>, 22> types{{
        {".png", "image/png"},         {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},         {".webp", "image/webp"}, {".svg", "image/svg+xml"},
        {".avif", "image/avif"},       {".bmp", "image/bmp"},   {".ico", "image/x-icon"},
        {".pdf", "application/pdf"},   {".mp3", "audio/mpeg"},  {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},         {".m4a", "audio/mp4"},   {".mp4", "video/mp4"},
        {".webm", "video/webm"},       {".txt", "text/plain"},  {".md", "text/markdown"},
        {".json", "application/json"}, {".css", "text/css"},    {".html", "text/plain"},
        {".htm", "text/plain"},
    }};
    auto extension = lower(path.extension().string());
    for (const auto& [suffix, type] : types) {
        if (extension == suffix)
            return type;
    }
    return "application/octet-stream";
}

// Closes the file on each return path. It must not be copied, or both copies would close the same
// number.
struct Descriptor {
    int value = -1;
    ~Descriptor() {
        if (value >= 0)
            ::close(value);
    }
};

}  // namespace

std::optional<std::string> asset_file_path(std::string_view url_path) {
    auto unescaped = percent_decode(url_path);
    if (!unescaped)
        return std::nullopt;
    std::string decoded = std::move(*unescaped);
    // "/%2Fhome%2F..." decodes to "//home/...": the first slash belongs to the URL.
    if (decoded.size() > 1 && decoded[0] == '/' && decoded[1] == '/')
        decoded.erase(0, 1);
    if (decoded.empty() || decoded.front() != '/')
        return std::nullopt;
    // Works on the text alone: "/a/../b.png" becomes "/b.png" without a look at the disk, so links
    // are not resolved yet.
    return fs::path(decoded).lexically_normal().string();
}

HttpResponse serve_asset_file(std::string_view url_path, const fs_plugin::FileScope* scope,
                              const context::DenyRule& deny) {
    auto path = asset_file_path(url_path);
    if (!path)
        return status_only(400);
    // Asked before the open, so a denied path answers 403 whether or not it exists. A null scope
    // grants nothing.
    if (!scope || deny.matches(*path))
        return status_only(403);

    Descriptor file;
    // O_NONBLOCK lets the open of a pipe without a writer return at once; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    file.value = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // ENOTDIR means that the path runs through a plain file, as in "/a.png/b", so nothing exists
    // there either.
    if (file.value < 0)
        return status_only(errno == ENOENT || errno == ENOTDIR ? 404 : 403);
    struct stat info {};
    if (::fstat(file.value, &info) != 0 || !S_ISREG(info.st_mode))
        return status_only(403);

    // The checks again on the file that was opened: links may have led anywhere.
    std::error_code error;
    auto real = fs::read_symlink("/proc/self/fd/" + std::to_string(file.value), error);
    if (error || deny.matches(real) || !scope->is_allowed(real))
        return status_only(403);
    // Tested before the body is allocated; a file of exactly 1 << 30 bytes still passes.
    if (static_cast<std::uint64_t>(info.st_size) > largest_asset)
        return status_only(403);

    HttpResponse response;
    response.content_type = content_type_of(real);
    response.headers.add("X-Content-Type-Options", "nosniff");
    response.body.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // A read may bring fewer bytes than asked for, so it goes on from `done` until the size seen
    // by fstat is reached.
    while (done < response.body.size()) {
        ssize_t count =
            ::read(file.value, response.body.data() + done, response.body.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return status_only(500);
        if (count == 0)
            break;  // the file shrank while it was read
        done += static_cast<std::size_t>(count);
    }
    // If 60 of 100 expected bytes came, the body is cut to 60 instead of ending in zeros.
    response.body.resize(done);
    return response;
}

SchemeHandler make_asset_handler(const std::vector<std::string>& deny_patterns,
                                 const context::BaseDirectories& directories) {
    // Shared, so copies of the handler use the one expanded rule.
    auto deny = std::make_shared<const context::DenyRule>(
        context::DenyRule::expand(deny_patterns, directories));
    return [deny](AppHandle& app, const SchemeRequest& request) {
        auto scope = app.managed().get<fs_plugin::AssetScope>();
        return serve_asset_file(request.path, scope.get(), *deny);
    };
}

}  // namespace tessellarium::asset_protocol
