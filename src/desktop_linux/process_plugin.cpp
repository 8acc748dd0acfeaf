/*
 * Provides two command plugins: one ends or restarts the program, the other looks for an update
 * but refuses to install it. A check runs as a coroutine that tries the configured endpoints in
 * order and fetches each with curl on the blocking pool. A failed transfer or an unexpected status
 * moves on to the next endpoint, while a 204 or a 200 settles the answer. The endpoints reach the
 * check through the app's managed objects, so initialize has to run before the first check.
 */
#include <curl/curl.h>
#include <unistd.h>

#include <vector>

#include "framework/resources.h"
#include "updates/update_feed.h"

#include "desktop_linux/linux_desktop.h"
#include "framework/arguments.h"
#include "framework/command_plugin.h"

namespace tessellarium {

namespace {

class ProcessPlugin final : public CommandPlugin {
public:
    ProcessPlugin() : CommandPlugin("process") {
        command("exit", [](AppHandle& app, Invoke& invoke) {
            auto code = read_optional_argument<int>(invoke, "code");
            // The outer result fails on a malformed code; the inner optional is empty when none
            // was given, and the exit code is then 0.
            if (!code)
                return (void)invoke.resolver.reject(code.error());
            // The reply is handed over before the exit begins, since nothing could answer the
            // caller afterwards.
            invoke.resolver.resolve(nullptr);
            app.exit(code->value_or(0));
        });
        command("restart", [](AppHandle& app, Invoke& invoke) {
            // The same program with the same arguments. The lock file and the instance socket
            // close on exec, so the new process becomes the first instance again.
            std::vector<std::string> arguments = app.arguments();
            std::vector<char*> argv;
            // execv wants mutable pointers ending in a null. They point into the strings of
            // arguments, which must stay alive and unchanged until the call.
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv("/proc/self/exe", argv.data());
            // Reached only when execv fails, because on success it does not return.
            invoke.resolver.reject("could not restart the program");
        });
    }
};

// An empty error means that the transfer completed, whatever the status: a 404 arrives with status
// 404 and no error.
struct Fetched {
    long status = 0;
    std::string body;
    std::string error;
};

// 1 << 20 is 1048576 bytes.
constexpr std::size_t max_manifest_bytes = 1 << 20;

// One HTTPS GET of a release manifest; redirects stay on HTTPS and the body is capped.
Fetched fetch_manifest(const std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       long timeout_ms) {
    Fetched fetched;
    CURL* curl = curl_easy_init();
    if (!curl) {
        fetched.error = "could not start an HTTP request";
        return fetched;
    }
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        // A header that could split the request is refused rather than sent.
        if (name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            continue;
        // curl copies the string into the list, so the temporary may end with this statement.
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    // Keeps curl from using signals for its timeouts, which does not suit a call made on a pool
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // curl keeps only the pointer, so the list is freed after the transfer and not before.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char* data, size_t size, size_t count, void* user) -> size_t {
            auto* target = static_cast<Fetched*>(user);
            // Returning less than was offered makes curl abort with a write error, so an oversized
            // body ends up in fetched.error. A body of exactly 1048576 bytes still passes.
            if (target->body.size() + size * count > max_manifest_bytes)
                return 0;
            target->body.append(data, size * count);
            return size * count;
        });
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        fetched.error = curl_easy_strerror(code);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return fetched;
}

// The invoke is taken by value because the coroutine outlives the command handler that starts it;
// app is a reference and must outlive the check.
Task<void> check_for_update(AppHandle& app, Invoke invoke) {
    auto timeout = read_optional_argument<std::uint64_t>(invoke, "timeout");
    if (!timeout)
        co_return (void) invoke.resolver.reject(timeout.error());
    auto raw_headers = read_optional_argument<nlohmann::json>(invoke, "headers");
    if (!raw_headers)
        co_return (void) invoke.resolver.reject(raw_headers.error());
    std::vector<std::pair<std::string, std::string>> headers;
    if (*raw_headers) {
        // Headers are expected as pairs of strings and other entries are dropped silently:
        // [["X-A","1"],["X-B",2]] keeps only X-A.
        for (const auto& pair : **raw_headers) {
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    auto settings = app.managed().get<UpdaterSettings>();
    if (!settings || settings->endpoints.empty())
        co_return (void) invoke.resolver.reject("no update endpoint is configured");
    std::string current = app.package().version;
    // The default is 30 seconds and the cap one hour, applied before the value is narrowed to
    // long. The limit holds per endpoint, so three silent endpoints can take three times as long.
    long timeout_ms = static_cast<long>(std::min<std::uint64_t>(timeout->value_or(30000), 3600000));

    std::string last_error = "no update endpoint answered";
    for (const auto& endpoint : settings->endpoints) {
        std::string url = fill_endpoint(endpoint, current);
        // A named job: GCC 12 destroys a lambda temporary inside co_await twice.
        auto job = [url, headers, timeout_ms] { return fetch_manifest(url, headers, timeout_ms); };
        auto fetched = co_await app.runtime().blocking(std::move(job));
        // This is the blocking call itself failing, not the transfer, so it ends the whole check
        // instead of trying the next endpoint.
        if (!fetched)
            co_return (void) invoke.resolver.reject(fetched.error());
        if (!fetched->error.empty()) {
            last_error = fetched->error;
            continue;
        }
        // 204 means the server has nothing to offer, which the caller sees as null, the same as a
        // manifest without an offer.
        if (fetched->status == 204)
            co_return (void) invoke.resolver.resolve(nullptr);
        if (fetched->status != 200) {
            last_error = "the update server answered " + std::to_string(fetched->status);
            continue;
        }
        auto offer = read_update_manifest(fetched->body, update_target, current);
        if (!offer)
            co_return (void) invoke.resolver.reject(offer.error());
        if (!*offer)
            co_return (void) invoke.resolver.resolve(nullptr);
        const UpdateOffer& found = **offer;
        nlohmann::json record = {{"version", found.version},
                                 {"currentVersion", found.current_version},
                                 {"date", found.date ? nlohmann::json(*found.date) : nullptr},
                                 {"body", found.body ? nlohmann::json(*found.body) : nullptr},
                                 {"rawJson", found.raw}};
        // The table keeps its own copy of the offer and the caller gets its id as rid; without a
        // table the record goes out with no rid.
        if (auto resources = app.managed().get<ResourceTable>())
            record["rid"] = resources->add(std::make_shared<UpdateOffer>(found));
        co_return (void) invoke.resolver.resolve(record);
    }
    // Reached only when no endpoint settled the check; the caller sees the reason of the last one
    // that failed.
    invoke.resolver.reject(last_error);
}

class LinuxUpdaterPlugin final : public CommandPlugin {
public:
    explicit LinuxUpdaterPlugin(std::optional<UpdaterSettings> settings)
        : CommandPlugin("updater"), settings_(std::move(settings)) {
        command("check", [](AppHandle& app, Invoke& invoke) {
            // The handler returns at once; the resolver moves along inside the invoke and answers
            // later.
            app.runtime().spawn(check_for_update(app, std::move(invoke)));
        });
        for (const char* name : {"download", "install", "download_and_install"}) {
            command(name, [](AppHandle&, Invoke& invoke) {
                invoke.resolver.reject(
                    "Updates of the Linux package are installed by the system's package "
                    "manager.");
            });
        }
    }

    Status initialize(AppHandle& app) override {
        // Without settings nothing is managed, and a check then answers that no endpoint is
        // configured.
        if (settings_)
            app.managed().manage(std::make_shared<UpdaterSettings>(*settings_));
        return ok();
    }

private:
    std::optional<UpdaterSettings> settings_;
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() {
    return std::make_unique<ProcessPlugin>();
}

std::unique_ptr<Plugin> make_linux_updater_plugin(std::optional<UpdaterSettings> settings) {
    return std::make_unique<LinuxUpdaterPlugin>(std::move(settings));
}

}  // namespace tessellarium
