#include "file_types/opened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "framework/arguments.h"

namespace tessellarium {

namespace {

struct FileDescriptor {
    int value = -1;
    ~FileDescriptor() {
        if (value >= 0)
            ::close(value);
    }
};

std::string system_error(int code) {
    return std::strerror(code);
}

}  // namespace

Result<Bytes> read_opened_file(const std::string& path, std::uint64_t max,
                               const OpenedFileScope* scope) {
    if (path.empty() || path.front() != '/')
        return fail("forbidden path");
    if (!scope)
        return fail("forbidden path");

    // The path text is checked first so a path outside the scope is never touched at all.
    std::filesystem::path lexical = std::filesystem::path(path).lexically_normal();
    if (!scope->allowed(lexical) || scope->denied(lexical))
        return fail("forbidden path");

    FileDescriptor file;
    file.value = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.value < 0) {
        int code = errno;
        // O_NOFOLLOW answers ELOOP when the last component is a link.
        if (code == ELOOP)
            return fail("notText");
        return fail(system_error(code));
    }

    struct stat metadata {};
    if (::fstat(file.value, &metadata) != 0)
        return fail(system_error(errno));
    if (!S_ISREG(metadata.st_mode))
        return fail("notText");

    // The rules apply again to where the open file really lives: a linked parent folder may have
    // led somewhere the text of the path does not show.
    char real[PATH_MAX];
    std::string proc = "/proc/self/fd/" + std::to_string(file.value);
    ssize_t length = ::readlink(proc.c_str(), real, sizeof real - 1);
    if (length <= 0)
        return fail("forbidden path");
    std::filesystem::path real_path(std::string(real, static_cast<std::size_t>(length)));
    if (!scope->allowed(real_path) || scope->denied(real_path))
        return fail("forbidden path");

    if (static_cast<std::uint64_t>(metadata.st_size) > max)
        return fail("tooLarge");

    // The file is regular, so clear O_NONBLOCK again; reads of regular files never wait anyway.
    int flags = ::fcntl(file.value, F_GETFL);
    if (flags >= 0)
        ::fcntl(file.value, F_SETFL, flags & ~O_NONBLOCK);

    std::uint64_t limit = max == std::numeric_limits<std::uint64_t>::max() ? max : max + 1;
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(metadata.st_size));
    std::uint8_t buffer[65536];
    while (bytes.size() < limit) {
        std::uint64_t wanted = std::min<std::uint64_t>(sizeof buffer, limit - bytes.size());
        ssize_t got = ::read(file.value, buffer, static_cast<std::size_t>(wanted));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(system_error(errno));
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (bytes.size() > max)
        return fail("tooLarge");
    return bytes;
}

Task<void> read_opened_file_command(AppHandle& app, Invoke invoke) {
    auto path = read_argument<std::string>(invoke, "path");
    if (!path) {
        invoke.resolver.reject(path.error());
        co_return;
    }
    auto max = read_argument<std::uint64_t>(invoke, "max");
    if (!max) {
        invoke.resolver.reject(max.error());
        co_return;
    }
    auto scope = app.managed().get<OpenedFileScope>();
    struct Outcome {
        Bytes bytes;
        std::optional<std::string> error;
    };
    // A named job: GCC 12 destroys a lambda temporary inside co_await twice.
    auto job = [path = *path, max = *max, scope] {
        auto result = read_opened_file(path, max, scope.get());
        if (!result)
            return Outcome{{}, result.error()};
        return Outcome{std::move(*result), std::nullopt};
    };
    auto read = co_await app.runtime().blocking(std::move(job));
    if (!read) {
        invoke.resolver.reject(read.error());
        co_return;
    }
    if (read->error) {
        invoke.resolver.reject(*read->error);
        co_return;
    }
    invoke.resolver.resolve_bytes(std::move(read->bytes));
}

}  // namespace tessellarium
