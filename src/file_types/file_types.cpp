/*
 * Tells the front end which program opens Markdown and plain text, and makes this program the
 * default on request. Each status or claim command passes its content type to a shared coroutine,
 * which looks up `DefaultApps`, runs the query through `blocking` and answers the invoke after the
 * await. A status query has a fallback answer for failures, while a failed claim is rejected with
 * its reason.
 */
#include "file_types/file_types.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

namespace tessellarium {

namespace {

// Lowers only ASCII letters, whatever the locale; other bytes of the name stay as they are.
std::string lower_file_name(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// `content_type` is a view held across the await, so callers must pass text that outlives the
// task; the commands below pass constants.
Task<void> answer_status(AppHandle& app, Invoke invoke, std::string_view content_type) {
    auto apps = app.managed().get<DefaultApps>();
    // A named job: GCC 12 destroys a lambda temporary inside co_await twice.
    auto job = [apps, content_type] {
        std::optional<DefaultApps::Handler> handler;
        if (apps)
            handler = apps->default_for(content_type);
        return assoc_status_of(handler, own_executable_path());
    };
    auto status = co_await app.runtime().blocking(std::move(job));
    // A job that could not be run is reported as "none" instead of rejecting the command.
    if (!status) {
        invoke.resolver.resolve(assoc_status_json({"none", std::nullopt}));
        co_return;
    }
    invoke.resolver.resolve(assoc_status_json(*status));
}

Task<void> claim(AppHandle& app, Invoke invoke, std::string_view content_type) {
    auto apps = app.managed().get<DefaultApps>();
    if (!apps) {
        invoke.resolver.reject("the system's default applications cannot be changed here");
        co_return;
    }
    // The pool hands back values that have a default, so the error travels as an optional.
    auto job = [apps, content_type] {
        auto claimed = apps->claim(content_type);
        return claimed ? std::optional<std::string>() : std::optional<std::string>(claimed.error());
    };
    auto refused = co_await app.runtime().blocking(std::move(job));
    // Two layers of failure: the outer result says whether the job ran, the optional inside holds
    // the claim's own error and is empty on success.
    if (!refused) {
        invoke.resolver.reject(refused.error());
        co_return;
    }
    if (*refused) {
        invoke.resolver.reject(**refused);
        co_return;
    }
    invoke.resolver.resolve(nullptr);
}

}  // namespace

AssocStatus assoc_status_of(const std::optional<DefaultApps::Handler>& handler,
                            const std::optional<std::string>& own_executable) {
    if (!handler || handler->executable.empty())
        return {"none", std::nullopt};
    // "/opt/other/Tessellarium" and "/usr/bin/tessellarium" both reduce to "tessellarium" and
    // match. When the own path is unknown, a named handler counts as "other".
    if (own_executable && lower_file_name(handler->executable) == lower_file_name(*own_executable))
        return {"ours", std::nullopt};
    return {"other", handler->display_name};
}

nlohmann::json assoc_status_json(const AssocStatus& status) {
    nlohmann::json reply = nlohmann::json::object();
    reply["platform"] = "linux";
    reply["settable"] = true;
    reply["owner"] = status.owner;
    // The key is present in each reply, with JSON null when there is no name.
    reply["other_name"] = status.other_name ? nlohmann::json(*status.other_name) : nullptr;
    reply["finder_only"] = false;
    return reply;
}

std::optional<std::string> own_executable_path() {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

Task<void> markdown_assoc_status(AppHandle& app, Invoke invoke) {
    return answer_status(app, std::move(invoke), markdown_content_type);
}

Task<void> text_assoc_status(AppHandle& app, Invoke invoke) {
    return answer_status(app, std::move(invoke), text_content_type);
}

Task<void> markdown_assoc_open_os_settings(AppHandle&, Invoke invoke) {
    invoke.resolver.reject("Windows could not open the Default apps settings page.");
    co_return;
}

Task<void> markdown_assoc_claim(AppHandle& app, Invoke invoke) {
    return claim(app, std::move(invoke), markdown_content_type);
}

Task<void> text_assoc_claim(AppHandle& app, Invoke invoke) {
    return claim(app, std::move(invoke), text_content_type);
}

}  // namespace tessellarium
