#include "fs_plugin/fs_plugin.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "context/command_allow_list.h"
#include "framework/app_handle.h"
#include "framework/arguments.h"
#include "framework/command_plugin.h"
#include "framework/denied_paths.h"
#include "framework/resources.h"
#include "text/percent.h"

namespace tessellarium::fs_plugin {

namespace fs = std::filesystem;

namespace {

std::string os_error(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

class FsOpenedFileScope final : public OpenedFileScope {
public:
    FsOpenedFileScope(std::shared_ptr<FileScope> scope, context::DenyRule deny)
        : scope_(std::move(scope)), deny_(std::move(deny)) {}

    bool allowed(const fs::path& path) const override { return scope_->is_allowed(path); }
    bool denied(const fs::path& path) const override { return deny_.matches(path); }
    // Granted in the form `allowed` compares, so a path named through a link or with "." or
    // ".." is allowed under the name the check will see.
    void grant(const fs::path& path) override {
        if (auto normalized = context::resolve_scope_path(path))
            scope_->allow_file(*normalized);
    }

private:
    std::shared_ptr<FileScope> scope_;
    context::DenyRule deny_;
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

// The folder a write, create, new folder or rename lands in, and the name it takes there. The
// folder is found through its canonical form and then opened with no link allowed anywhere on the
// way, so what was checked is what is written: a folder link, "link/..", or a link swapped in after
// the check can no longer carry the write out of the granted folder. The caller acts on the name
// relative to `folder`, never following a link at the name itself either.
struct WriteTarget {
    WriteTarget() = default;
    WriteTarget(WriteTarget&& other) noexcept
        : folder(std::exchange(other.folder, -1)),
          name(std::move(other.name)),
          landing(std::move(other.landing)) {}
    WriteTarget& operator=(WriteTarget&&) = delete;
    ~WriteTarget() {
        if (folder >= 0)
            ::close(folder);
    }
    int folder = -1;
    std::string name;
    // The canonical folder and the name: where the entry lands, as the scope checks judge it.
    fs::path landing;
};

// The form of a path a write may name: absolute, without a NUL byte or a trailing "/", with a last
// component, and with no ".." anywhere (after a link it would climb from the link's target; the
// front end never needs one). None otherwise.
std::optional<fs::path> plain_write_path(const fs::path& path) {
    if (!path.is_absolute() || path.native().find('\0') != std::string::npos)
        return std::nullopt;
    for (const auto& part : path) {
        if (part == "..")
            return std::nullopt;
    }
    fs::path normal = path.lexically_normal();
    if (normal.filename().empty())
        normal = normal.parent_path();
    if (normal == normal.root_path())
        return std::nullopt;
    return normal;
}

// Opens the folder of `path` for a write. Errors: "forbidden" for a path `plain_write_path`
// refuses or a link met on the way, else the system's text for a folder that cannot be opened.
Result<WriteTarget> open_write_target(const fs::path& path) {
    auto normal = plain_write_path(path);
    if (!normal)
        return fail("forbidden");
    std::error_code error;
    fs::path folder = fs::canonical(normal->parent_path(), error);
    if (error)
        return fail(os_error(error.value()));
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long descriptor = ::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
    if (descriptor < 0)
        return fail(errno == ELOOP || errno == EXDEV ? std::string("forbidden") : os_error(errno));
    WriteTarget target;
    target.folder = static_cast<int>(descriptor);
    target.name = normal->filename().string();
    target.landing = folder / target.name;
    return target;
}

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

// The "mode" option of a write: absent or null is none; anything but a whole number from 0 to
// 07777 is refused rather than guessed at.
Result<std::optional<unsigned>> option_mode(const nlohmann::json& options) {
    if (!options.is_object())
        return std::optional<unsigned>();
    auto found = options.find("mode");
    if (found == options.end() || found->is_null())
        return std::optional<unsigned>();
    if (!found->is_number_unsigned() || found->get<unsigned long long>() > 07777)
        return fail("invalid type for option mode");
    return std::optional<unsigned>(found->get<unsigned>());
}

mode_t file_mode(int descriptor) {
    struct stat info {};
    return ::fstat(descriptor, &info) == 0 ? info.st_mode : 0;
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
            auto recursive = option_flag(call_options(invoke), "recursive");
            if (!recursive) {
                invoke.resolver.reject(recursive.error());
                return;
            }
            auto text = read_argument<std::string>(invoke, "path");
            if (!text) {
                invoke.resolver.reject(text.error());
                return;
            }
            if (!*recursive) {
                check_and_write(app, invoke, *text,
                                [](WriteTarget& target, const fs::path&, Invoke& call) {
                                    if (::mkdirat(target.folder, target.name.c_str(), 0755) != 0)
                                        call.resolver.reject(os_error(errno));
                                    else
                                        call.resolver.resolve(nullptr);
                                });
                return;
            }
            mkdir_recursive(app, invoke, *text);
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
            auto from_text = read_argument<std::string>(invoke, "oldPath");
            auto to_text = read_argument<std::string>(invoke, "newPath");
            if (!from_text || !to_text) {
                invoke.resolver.reject(!from_text ? from_text.error() : to_text.error());
                return;
            }
            check_and_write(
                app, invoke, *from_text,
                [this, &app, &to_text](WriteTarget& from, const fs::path&, Invoke& call) {
                    check_and_write(app, call, *to_text,
                                    [&from](WriteTarget& to, const fs::path&, Invoke& inner) {
                                        if (::renameat(from.folder, from.name.c_str(), to.folder,
                                                       to.name.c_str()) != 0)
                                            inner.resolver.reject(os_error(errno));
                                        else
                                            inner.resolver.resolve(nullptr);
                                    });
                });
        });
        command("remove", [this](AppHandle& app, Invoke& invoke) { remove_command(app, invoke); });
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
        deny_ = deny_rule(app.directories());
        app.managed().manage(make_opened_file_scope(scope, deny_));
        // The framework's picture reader judges paths by the same rule.
        app.managed().manage(std::make_shared<DeniedPaths>(
            DeniedPaths{[deny = deny_](const fs::path& path) { return deny.matches(path); }}));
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

    // The checks of `check_and_run`, then the folder opened for the write (`open_write_target`)
    // and the place the entry really lands judged once more; `body` gets the opened folder.
    template <class Body>
    void check_and_write(AppHandle& app, Invoke& invoke, const std::string& text, Body body) {
        check_and_run(app, invoke, text, [this, &app, &body](const fs::path& path, Invoke& call) {
            auto target = open_write_target(path);
            if (!target) {
                call.resolver.reject(target.error() == "forbidden" ? forbidden_path_text(path)
                                                                   : target.error());
                return;
            }
            auto scope = app.managed().get<FsScope>();
            const std::string& landing = target->landing.native();
            if (!scope || deny_.matches_text(landing) || !scope->is_allowed_normalized(landing)) {
                call.resolver.reject(forbidden_path_text(path));
                return;
            }
            body(*target, path, call);
        });
    }

    // Creates each missing folder of the path from the top down, each one checked and made as a
    // single new folder would be, so none is made through a link.
    void mkdir_recursive(AppHandle& app, Invoke& invoke, const std::string& text) {
        auto normal = plain_write_path(fs::path(text));
        if (!normal) {
            invoke.resolver.reject(forbidden_path_text(text));
            return;
        }
        fs::path prefix = normal->root_path();
        for (const auto& part : normal->relative_path()) {
            prefix /= part;
            struct stat info {};
            if (::lstat(prefix.c_str(), &info) == 0 && prefix != *normal)
                continue;
            check_and_write(app, invoke, prefix.string(),
                            [](WriteTarget& target, const fs::path&, Invoke& call) {
                                if (::mkdirat(target.folder, target.name.c_str(), 0755) == 0)
                                    return;
                                int failure = errno;
                                struct stat made {};
                                if (failure != EEXIST ||
                                    ::fstatat(target.folder, target.name.c_str(), &made,
                                              AT_SYMLINK_NOFOLLOW) != 0 ||
                                    !S_ISDIR(made.st_mode))
                                    call.resolver.reject(os_error(failure));
                            });
            if (invoke.resolver.answered())
                return;
        }
        invoke.resolver.resolve(nullptr);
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
        auto keep = [&app](int descriptor, Invoke& call) {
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
        };
        if ((*flags & (O_WRONLY | O_RDWR)) == 0) {
            with_path(app, invoke, "path",
                      [&keep, flags = *flags](const fs::path& path, Invoke& call) {
                          keep(::open(path.c_str(), flags), call);
                      });
            return;
        }
        auto text = read_argument<std::string>(invoke, "path");
        if (!text) {
            invoke.resolver.reject(text.error());
            return;
        }
        check_and_write(
            app, invoke, *text,
            [&keep, flags = *flags, mode](WriteTarget& target, const fs::path&, Invoke& call) {
                keep(::openat(target.folder, target.name.c_str(), flags | O_NOFOLLOW, mode), call);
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

    // Removes one file, link or empty folder, never what a link at the name points to. A
    // recursive removal is refused rather than done one level deep: the front end never needs
    // to empty a folder, and a half-emptied one would be worse than none.
    void remove_command(AppHandle& app, Invoke& invoke) {
        auto recursive = option_flag(call_options(invoke), "recursive");
        if (!recursive) {
            invoke.resolver.reject(recursive.error());
            return;
        }
        if (*recursive) {
            invoke.resolver.reject("Operation not supported (os error 95)");
            return;
        }
        auto text = read_argument<std::string>(invoke, "path");
        if (!text) {
            invoke.resolver.reject(text.error());
            return;
        }
        check_and_write(app, invoke, *text, [](WriteTarget& target, const fs::path&, Invoke& call) {
            struct stat info {};
            if (::fstatat(target.folder, target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                call.resolver.reject(os_error(errno));
                return;
            }
            int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
            if (::unlinkat(target.folder, target.name.c_str(), flags) != 0)
                call.resolver.reject(os_error(errno));
            else
                call.resolver.resolve(nullptr);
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
        // Options that cannot be read are refused: taking them as "no append" would truncate a
        // file the caller meant to add to.
        bool append = false;
        std::optional<unsigned> mode;
        if (auto options = invoke.headers.get("options")) {
            auto parsed = nlohmann::json::parse(*options, nullptr, false);
            auto flag = parsed.is_discarded() ? Result<bool>(fail("invalid options"))
                                              : option_flag(parsed, "append");
            if (!flag) {
                invoke.resolver.reject(flag.error());
                return;
            }
            append = *flag;
            auto given = option_mode(parsed);
            if (!given) {
                invoke.resolver.reject(given.error());
                return;
            }
            mode = *given;
        }
        check_and_write(
            app, invoke, *decoded,
            [bytes, append, mode](WriteTarget& target, const fs::path&, Invoke& call) {
                // Never through a link at the name; and a pipe without a reader fails
                // at once instead of holding a worker.
                int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                            (append ? O_APPEND : O_TRUNC);
                int descriptor =
                    ::openat(target.folder, target.name.c_str(), flags, mode.value_or(0644));
                if (descriptor < 0) {
                    call.resolver.reject(os_error(errno));
                    return;
                }
                // A file that already existed keeps its old mode at open; a private
                // key written over a readable file must not stay readable, so the
                // mode is set before any byte is written.
                if (mode && S_ISREG(file_mode(descriptor)) && ::fchmod(descriptor, *mode) != 0) {
                    int failure = errno;
                    ::close(descriptor);
                    call.resolver.reject(os_error(failure));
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
    context::DenyRule deny_;
};

}  // namespace

std::string forbidden_path_text(const fs::path& path) {
    return "forbidden path: " + path.string();
}

bool fs_command_allows(const FileScope& scope, const context::DenyRule& deny,
                       const fs::path& path) {
    auto resolved = context::resolve_scope_path(path);
    return resolved && !deny.matches(path) && scope.is_allowed_normalized(*resolved);
}

context::DenyRule deny_rule(const AppDirectories& folders) {
    context::BaseDirectories directories{folders.home.string(), folders.roaming.string(),
                                         folders.local.string(), folders.roaming.string(),
                                         folders.cache.string()};
    return context::DenyRule::expand(context::command_scope_deny_patterns(), directories);
}

std::shared_ptr<OpenedFileScope> make_opened_file_scope(std::shared_ptr<FileScope> scope,
                                                        context::DenyRule deny) {
    return std::make_shared<FsOpenedFileScope>(std::move(scope), std::move(deny));
}

std::unique_ptr<Plugin> make_fs_plugin() {
    return std::make_unique<FsPlugin>();
}

}  // namespace tessellarium::fs_plugin
