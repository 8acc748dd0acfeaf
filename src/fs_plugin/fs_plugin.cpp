#include "fs_plugin/fs_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "context/command_allow_list.h"
#include "framework/app_handle.h"
#include "framework/arguments.h"
#include "framework/command_plugin.h"
#include "framework/resources.h"
#include "text/hex_digit.h"

namespace tessellarium::fs_plugin {

namespace fs = std::filesystem;

namespace {

std::string os_error(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

std::vector<std::string> deny_patterns(const AppHandle& app) {
    return fs_plugin::deny_patterns(app.directories());
}

// Deny patterns ignore letter case.
constexpr ScopeMatch deny_match{true, false};

bool matches_any(const std::vector<std::string>& patterns, const fs::path& path) {
    auto normalized = normalize_scope_path(path);
    return !normalized || matches_any_pattern(patterns, *normalized, deny_match);
}

class FsOpenedFileScope final : public OpenedFileScope {
public:
    FsOpenedFileScope(std::shared_ptr<FileScope> scope, std::vector<std::string> deny)
        : scope_(std::move(scope)), deny_(std::move(deny)) {}

    bool allowed(const fs::path& path) const override { return scope_->is_allowed(path); }
    bool denied(const fs::path& path) const override { return matches_any(deny_, path); }
    // Granted in the form `allowed` compares, so a path named through a link or with "." or
    // ".." is allowed under the name the check will see.
    void grant(const fs::path& path) override {
        if (auto normalized = normalize_scope_path(path))
            scope_->allow_file(*normalized);
    }

private:
    std::shared_ptr<FileScope> scope_;
    std::vector<std::string> deny_;
};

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
        int high = hex_digit_value(text[index + 1]);
        int low = hex_digit_value(text[index + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    return decoded;
}

// An open file the front end holds by number; "plugin:resources|close" closes it.
struct FileHandle {
    explicit FileHandle(int descriptor) : descriptor(descriptor) {}
    ~FileHandle() {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int descriptor = -1;
    // One write at a time per handle, so chunks land in the order they were sent.
    std::mutex mutex;
};

// Writes all of `bytes`; 0 or the errno of the failure.
int write_all(int descriptor, const std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t count = ::write(descriptor, bytes + done, size - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(count);
    }
    return 0;
}

// The "options" argument, or an empty object when the call has none.
nlohmann::json call_options(const Invoke& invoke) {
    const auto* payload = invoke.json_payload();
    if (!payload || !payload->is_object())
        return nlohmann::json::object();
    return payload->value("options", nlohmann::json::object());
}

// A boolean option of a call: absent or null is false, anything but a boolean is refused rather
// than guessed at.
Result<bool> option_flag(const nlohmann::json& options, const char* key) {
    if (!options.is_object())
        return false;
    auto found = options.find(key);
    if (found == options.end() || found->is_null())
        return false;
    if (!found->is_boolean())
        return fail(std::string("invalid type for option ") + key);
    return found->get<bool>();
}

// The flags of `open` from its options, as the file-system plugin's callers write them. Creating
// or truncating needs write access, as on every platform the framework runs on.
Result<int> open_flags(const nlohmann::json& options) {
    auto flag = [&options](const char* key) { return option_flag(options, key); };
    bool defaults = !options.is_object() || options.empty();
    auto read = flag("read"), write = flag("write"), append = flag("append"),
         truncate = flag("truncate"), create = flag("create"), create_new = flag("createNew");
    for (const auto* each : {&read, &write, &append, &truncate, &create, &create_new}) {
        if (!*each)
            return each->failure();
    }
    bool reading = defaults || *read;
    bool writing = *write || *append;
    if (!reading && !writing)
        return fail("Invalid argument (os error 22)");
    if ((*create || *create_new || *truncate) && !writing)
        return fail("Invalid argument (os error 22)");
    if (*truncate && *append)
        return fail("Invalid argument (os error 22)");
    int flags = O_CLOEXEC;
    flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    if (*append)
        flags |= O_APPEND;
    if (*truncate)
        flags |= O_TRUNC;
    if (*create_new)
        flags |= O_CREAT | O_EXCL;
    else if (*create)
        flags |= O_CREAT;
    return flags;
}

class FsPlugin final : public Plugin {
public:
    using Body = std::function<void(AppHandle& app, Invoke& invoke)>;

    FsPlugin() {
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
                auto recursive = option_flag(call_options(call), "recursive");
                if (!recursive) {
                    call.resolver.reject(recursive.error());
                    return;
                }
                std::error_code error;
                if (*recursive)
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
        command("open", [this](AppHandle& app, Invoke& invoke) { open_command(app, invoke); });
        command("write", [](AppHandle& app, Invoke& invoke) { write_handle_command(app, invoke); });
    }

    std::string_view name() const override { return "fs"; }

    Status initialize(AppHandle& app) override {
        auto scope = std::make_shared<FsScope>();
        app.managed().manage(scope);
        app.managed().manage(std::make_shared<AssetScope>());
        // The folders are fixed for the run, so the patterns are filled in once here rather than
        // on every command.
        deny_ = deny_patterns(app);
        app.managed().manage(make_opened_file_scope(scope, deny_));
        return ok();
    }

    // Every body touches the disk (the scope check resolves links too), so none runs on the main
    // thread: each becomes a job on the blocking pool.
    bool handle(AppHandle& app, std::string_view command, Invoke& invoke) override {
        auto found = commands_.find(command);
        if (found == commands_.end())
            return false;
        app.runtime().spawn(run_blocking(app, std::move(invoke), found->second));
        return true;
    }

private:
    static Task<void> run_blocking(AppHandle& app, Invoke invoke, Body body) {
        Invoke* call = &invoke;
        // A named job: GCC 12 destroys a lambda temporary inside co_await twice.
        auto job = [&app, call, body] { body(app, *call); };
        auto done = co_await app.runtime().blocking(std::move(job));
        if (!done)
            invoke.resolver.reject(done.error());
    }

    void command(std::string name, Body body) {
        commands_.emplace(std::move(name), std::move(body));
    }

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
        if (!path.is_absolute() || !scope || !fs_command_allows(*scope, deny_, path)) {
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

    void open_command(AppHandle& app, Invoke& invoke) {
        nlohmann::json options = call_options(invoke);
        auto flags = open_flags(options);
        if (!flags) {
            invoke.resolver.reject(flags.error());
            return;
        }
        unsigned mode = 0666;
        if (options.is_object() && options.contains("mode") && options["mode"].is_number_unsigned())
            mode = options["mode"].get<unsigned>() & 07777;
        with_path(app, invoke, "path",
                  [&app, flags = *flags, mode](const fs::path& path, Invoke& call) {
                      int descriptor = ::open(path.c_str(), flags, mode);
                      if (descriptor < 0) {
                          call.resolver.reject(os_error(errno));
                          return;
                      }
                      auto handle = std::make_shared<FileHandle>(descriptor);
                      auto resources = app.managed().get<ResourceTable>();
                      if (!resources) {
                          call.resolver.reject("no resource table");
                          return;
                      }
                      call.resolver.resolve(resources->add(handle));
                  });
    }

    // The bytes come as the raw body with the handle's number in the "rid" header, or as JSON
    // {rid, data: [byte, ...]}. Answers the number of bytes written.
    static void write_handle_command(AppHandle& app, Invoke& invoke) {
        std::optional<std::uint32_t> rid;
        Bytes from_json;
        const Bytes* bytes = invoke.bytes_payload();
        if (bytes) {
            auto header = invoke.headers.get("rid");
            std::uint32_t value = 0;
            if (header && !header->empty() && header->size() <= 10 &&
                std::all_of(header->begin(), header->end(),
                            [](char c) { return c >= '0' && c <= '9'; })) {
                auto wide = std::stoull(std::string(*header));
                if (wide <= UINT32_MAX) {
                    value = static_cast<std::uint32_t>(wide);
                    rid = value;
                }
            }
        } else {
            auto number = read_argument<std::uint32_t>(invoke, "rid");
            auto data = read_argument<std::vector<std::uint8_t>>(invoke, "data");
            if (!number || !data) {
                invoke.resolver.reject(!number ? number.error() : data.error());
                return;
            }
            rid = *number;
            from_json = std::move(*data);
            bytes = &from_json;
        }
        if (!rid) {
            invoke.resolver.reject("missing resource id");
            return;
        }
        auto resources = app.managed().get<ResourceTable>();
        auto handle = resources ? resources->get<FileHandle>(*rid) : nullptr;
        if (!handle) {
            invoke.resolver.reject("resource id " + std::to_string(*rid) + " is invalid");
            return;
        }
        std::lock_guard lock(handle->mutex);
        if (int failure = write_all(handle->descriptor, bytes->data(), bytes->size())) {
            invoke.resolver.reject(os_error(failure));
            return;
        }
        invoke.resolver.resolve(bytes->size());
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
        // Options that cannot be read are refused: taking them as "no append" would truncate a
        // file the caller meant to add to.
        bool append = false;
        if (auto options = invoke.headers.get("options")) {
            auto parsed = nlohmann::json::parse(*options, nullptr, false);
            auto flag = parsed.is_discarded() ? Result<bool>(fail("invalid options"))
                                              : option_flag(parsed, "append");
            if (!flag) {
                invoke.resolver.reject(flag.error());
                return;
            }
            append = *flag;
        }
        check_and_run(app, invoke, *decoded, [bytes, append](const fs::path& path, Invoke& call) {
            int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
            int descriptor = ::open(path.c_str(), flags, 0644);
            if (descriptor < 0) {
                call.resolver.reject(os_error(errno));
                return;
            }
            int failure = write_all(descriptor, bytes->data(), bytes->size());
            if (::close(descriptor) != 0 && !failure)
                failure = errno;
            if (failure)
                call.resolver.reject(os_error(failure));
            else
                call.resolver.resolve(nullptr);
        });
    }

    std::map<std::string, Body, std::less<>> commands_;
    // Set by `initialize`, before any command runs; only read afterwards.
    std::vector<std::string> deny_;
};

}  // namespace

std::string forbidden_path_text(const fs::path& path) {
    return "forbidden path: " + path.string();
}

bool fs_command_allows(const FileScope& scope, const std::vector<std::string>& deny,
                       const fs::path& path) {
    auto normalized = normalize_scope_path(path);
    return normalized && !matches_any_pattern(deny, *normalized, deny_match) &&
           scope.is_allowed_normalized(*normalized);
}

std::vector<std::string> deny_patterns(const AppDirectories& folders) {
    context::BaseDirectories directories{folders.home.string(), folders.roaming.string(),
                                         folders.local.string(), folders.roaming.string(),
                                         folders.cache.string()};
    std::vector<std::string> patterns;
    for (const auto& pattern : context::command_scope_deny_patterns()) {
        if (auto expanded = context::expand_scope_pattern(pattern, directories))
            patterns.push_back(std::move(*expanded));
    }
    return patterns;
}

std::shared_ptr<OpenedFileScope> make_opened_file_scope(std::shared_ptr<FileScope> scope,
                                                        std::vector<std::string> deny) {
    return std::make_shared<FsOpenedFileScope>(std::move(scope), std::move(deny));
}

std::unique_ptr<Plugin> make_fs_plugin() {
    return std::make_unique<FsPlugin>();
}

}  // namespace tessellarium::fs_plugin
