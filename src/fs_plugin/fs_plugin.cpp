#include "fs_plugin/fs_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "context/command_allow_list.h"
#include "framework/app_handle.h"
#include "framework/arguments.h"
#include "framework/command_plugin.h"

namespace tessellarium::fs_plugin {

namespace fs = std::filesystem;

namespace {

std::string os_error(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

std::vector<std::string> deny_patterns(const AppHandle& app) {
    context::BaseDirectories directories{
        app.directories().home.string(), app.directories().roaming.string(),
        app.directories().local.string(), app.directories().roaming.string(),
        app.directories().cache.string()};
    std::vector<std::string> patterns;
    for (const auto& pattern : context::command_scope_deny_patterns()) {
        if (auto expanded = context::expand_scope_pattern(pattern, directories))
            patterns.push_back(std::move(*expanded));
    }
    return patterns;
}

std::int64_t millis(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

nlohmann::json file_info(const struct stat& info) {
    return {{"isFile", S_ISREG(info.st_mode)},
            {"isDirectory", S_ISDIR(info.st_mode)},
            {"isSymlink", S_ISLNK(info.st_mode)},
            {"size", static_cast<std::uint64_t>(info.st_size)},
            {"mtime", millis(info.st_mtim)},
            {"atime", millis(info.st_atim)},
            {"birthtime", nullptr},
            {"readonly", (info.st_mode & S_IWUSR) == 0},
            {"fileAttributes", nullptr},
            {"dev", info.st_dev},
            {"ino", info.st_ino},
            {"mode", info.st_mode},
            {"nlink", info.st_nlink},
            {"uid", info.st_uid},
            {"gid", info.st_gid},
            {"rdev", info.st_rdev},
            {"blksize", info.st_blksize},
            {"blocks", info.st_blocks}};
}

// Percent-decoding of the "path" header of the byte-moving commands.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            decoded.push_back(text[index]);
            continue;
        }
        if (index + 2 >= text.size())
            return std::nullopt;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        int high = hex(text[index + 1]);
        int low = hex(text[index + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    return decoded;
}

class FsPlugin final : public CommandPlugin {
public:
    FsPlugin() : CommandPlugin("fs") {
        command("exists", [this](AppHandle& app, Invoke& invoke) {
            with_path(app, invoke, "path", [](const fs::path& path, Invoke& call) {
                struct stat info {};
                call.resolver.resolve(::lstat(path.c_str(), &info) == 0);
            });
        });
        command("stat",
                [this](AppHandle& app, Invoke& invoke) { stat_command(app, invoke, true); });
        command("lstat",
                [this](AppHandle& app, Invoke& invoke) { stat_command(app, invoke, false); });
        command("mkdir", [this](AppHandle& app, Invoke& invoke) {
            with_path(app, invoke, "path", [](const fs::path& path, Invoke& call) {
                bool recursive = false;
                if (const auto* payload = call.json_payload(); payload && payload->is_object()) {
                    auto options = payload->value("options", nlohmann::json::object());
                    recursive = options.is_object() && options.value("recursive", false);
                }
                std::error_code error;
                if (recursive)
                    fs::create_directories(path, error);
                else if (::mkdir(path.c_str(), 0755) != 0)
                    error = std::error_code(errno, std::generic_category());
                if (error)
                    call.resolver.reject(os_error(error.value()));
                else
                    call.resolver.resolve(nullptr);
            });
        });
        command("read_dir", [this](AppHandle& app, Invoke& invoke) {
            with_path(app, invoke, "path", [](const fs::path& path, Invoke& call) {
                std::error_code error;
                nlohmann::json entries = nlohmann::json::array();
                for (fs::directory_iterator listing(path, error), end; !error && listing != end;
                     listing.increment(error)) {
                    auto status = listing->symlink_status();
                    entries.push_back({{"name", listing->path().filename().string()},
                                       {"isDirectory", fs::is_directory(status)},
                                       {"isFile", fs::is_regular_file(status)},
                                       {"isSymlink", fs::is_symlink(status)}});
                }
                if (error)
                    call.resolver.reject(os_error(error.value()));
                else
                    call.resolver.resolve(entries);
            });
        });
        command("rename", [this](AppHandle& app, Invoke& invoke) {
            with_path(app, invoke, "oldPath", [this, &app](const fs::path& from, Invoke& call) {
                with_path(app, call, "newPath", [&from](const fs::path& to, Invoke& inner) {
                    if (::rename(from.c_str(), to.c_str()) != 0)
                        inner.resolver.reject(os_error(errno));
                    else
                        inner.resolver.resolve(nullptr);
                });
            });
        });
        command("write_file",
                [this](AppHandle& app, Invoke& invoke) { write_command(app, invoke); });
        command("write_text_file",
                [this](AppHandle& app, Invoke& invoke) { write_command(app, invoke); });
    }

    Status initialize(AppHandle& app) override {
        app.managed().manage(std::make_shared<FsScope>());
        app.managed().manage(std::make_shared<AssetScope>());
        return ok();
    }

private:
    // Checks the path argument against the scope and runs `body` with it.
    template <class Body>
    void with_path(AppHandle& app, Invoke& invoke, std::string_view key, Body body) {
        auto text = read_argument<std::string>(invoke, key);
        if (!text) {
            invoke.resolver.reject(text.error());
            return;
        }
        check_and_run(app, invoke, *text, body);
    }

    template <class Body>
    void check_and_run(AppHandle& app, Invoke& invoke, const std::string& text, Body body) {
        fs::path path(text);
        auto scope = app.managed().get<FsScope>();
        if (!path.is_absolute() || !scope || !fs_command_allows(*scope, deny_patterns(app), path)) {
            invoke.resolver.reject(forbidden_path_text(path));
            return;
        }
        body(path, invoke);
    }

    void stat_command(AppHandle& app, Invoke& invoke, bool follow) {
        with_path(app, invoke, "path", [follow](const fs::path& path, Invoke& call) {
            struct stat info {};
            int result = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
            if (result != 0)
                call.resolver.reject(os_error(errno));
            else
                call.resolver.resolve(file_info(info));
        });
    }

    void write_command(AppHandle& app, Invoke& invoke) {
        auto header = invoke.headers.get("path");
        auto decoded = header ? percent_decode(*header) : std::nullopt;
        if (!decoded) {
            invoke.resolver.reject("missing file path");
            return;
        }
        const Bytes* bytes = invoke.bytes_payload();
        if (!bytes) {
            invoke.resolver.reject("unexpected invoke body");
            return;
        }
        bool append = false;
        if (auto options = invoke.headers.get("options")) {
            try {
                auto parsed = nlohmann::json::parse(*options);
                append = parsed.is_object() && parsed.value("append", false);
            } catch (const nlohmann::json::exception&) {
            }
        }
        check_and_run(app, invoke, *decoded, [bytes, append](const fs::path& path, Invoke& call) {
            int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
            int descriptor = ::open(path.c_str(), flags, 0644);
            if (descriptor < 0) {
                call.resolver.reject(os_error(errno));
                return;
            }
            std::size_t done = 0;
            int failure = 0;
            while (done < bytes->size()) {
                ssize_t count = ::write(descriptor, bytes->data() + done, bytes->size() - done);
                if (count < 0) {
                    if (errno == EINTR)
                        continue;
                    failure = errno;
                    break;
                }
                done += static_cast<std::size_t>(count);
            }
            if (::close(descriptor) != 0 && !failure)
                failure = errno;
            if (failure)
                call.resolver.reject(os_error(failure));
            else
                call.resolver.resolve(nullptr);
        });
    }
};

}  // namespace

std::string forbidden_path_text(const fs::path& path) {
    return "forbidden path: " + path.string();
}

bool fs_command_allows(const FileScope& scope, const std::vector<std::string>& deny,
                       const fs::path& path) {
    auto normalized = normalize_scope_path(path);
    if (!normalized)
        return false;
    for (const auto& pattern : deny) {
        if (scope_glob_match(pattern, *normalized, {true, false}))
            return false;
    }
    return scope.is_allowed(path);
}

std::unique_ptr<Plugin> make_fs_plugin() {
    return std::make_unique<FsPlugin>();
}

}  // namespace tessellarium::fs_plugin
