/*
 * Keeps each file as plain bytes in a folder under root_. A write goes to a partial file of its
 * own, which is renamed over the final name once complete, so readers see the old content or the
 * new, never a mix. WritesInProgress is shared by the whole process and tells list which partial
 * files are live and which are leftovers to delete. The methods join folder and name as given, so
 * callers run store_folder and is_valid_file_name first.
 */
#include "plugin_files/plugin_files.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

namespace tessellarium::plugin_files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view partial_suffix = ".partial";

// Use this right after the failing call, before another one can change errno.
std::error_code last_error() {
    return std::error_code(errno, std::generic_category());
}

// Partial files of writes in progress in this process. A listing removes leftovers of interrupted
// writes, never one of these: a write whose partial file vanished would be reported as done.
class WritesInProgress {
public:
    void add(const fs::path& path) {
        std::lock_guard lock(mutex_);
        paths_.insert(path);
    }
    void remove(const fs::path& path) {
        std::lock_guard lock(mutex_);
        paths_.erase(path);
    }
    bool contains(const fs::path& path) {
        std::lock_guard lock(mutex_);
        return paths_.contains(path);
    }

private:
    std::mutex mutex_;
    std::set<fs::path> paths_;
};

// One set serves all stores, since the commands build a new PluginFileStore for each call.
WritesInProgress& writes_in_progress() {
    static WritesInProgress writes;
    return writes;
}

// Each write has a partial name of its own, so two writes of one name never share one.
fs::path partial_path(const fs::path& folder, std::string_view name) {
    // In process 4242 the first write, of "a.onnx", gets "a.onnx.4242-0.partial", and a second one
    // "a.onnx.4242-1.partial".
    static std::atomic<std::uint64_t> counter{0};
    return folder / (std::string(name) + "." + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + std::string(partial_suffix));
}

Status write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return fail(store_error_word(last_error()));
    std::error_code error;
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = last_error();
            break;
        }
        // One call may take only a part: of 10 bytes with 4 written, the next round gets the last
        // 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    // The data must be on disk before the caller renames the file, or a crash could leave the
    // final name on incomplete content.
    if (!error && ::fsync(descriptor) != 0)
        error = last_error();
    // The descriptor is closed on failure too, and the first error is the one reported.
    if (::close(descriptor) != 0 && !error)
        error = last_error();
    if (error)
        return fail(store_error_word(error));
    return ok();
}

}  // namespace

std::optional<std::string_view> store_folder(std::string_view store) {
    if (store == "zq-plugins")
        return "files";
    if (store == "zq-on-device-ai")
        return "smart-connections";
    return std::nullopt;
}

bool is_valid_file_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.')
        return false;
    // The suffix belongs to partial files: list would delete a stored file that ended in it.
    if (name.ends_with(partial_suffix) || name.find("..") != std::string_view::npos)
        return false;
    // A slash is not among these, so a name cannot reach into another folder.
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

std::string store_error_word(std::error_code error) {
    switch (error.value()) {
        case ENOENT:
            return "gone";
        case ENOSPC:
        case EDQUOT:
            return "full";
        default:
            return "io";
    }
}

Result<std::vector<std::string>> PluginFileStore::list(std::string_view folder) const {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator listing(root_ / folder, error);
    if (error) {
        // A folder not yet written to, or cleared, is an empty store rather than a failure.
        if (error.value() == ENOENT)
            return names;
        return fail(store_error_word(error));
    }
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            break;
        const fs::path& path = listing->path();
        std::string name = path.filename().string();
        if (!is_valid_utf8(name))
            continue;
        // A file named just ".partial" is not longer than the suffix, so it is kept and then
        // skipped for its leading dot.
        if (name.size() > partial_suffix.size() && name.ends_with(partial_suffix)) {
            if (!writes_in_progress().contains(path))
                ::unlink(path.c_str());
            continue;
        }
        // lstat looks at a link itself, not its target, so the check below can leave links out.
        struct stat info {};
        if (!is_valid_file_name(name) || ::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))
            continue;
        names.push_back(std::move(name));
    }
    return names;
}

Result<std::vector<std::uint8_t>> PluginFileStore::read(std::string_view folder,
                                                        std::string_view name) const {
    fs::path path = root_ / folder / name;
    // A link is no file of the store (the listing leaves links out), wherever it points.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // O_NOFOLLOW makes open fail with ELOOP on a link, which is answered like a missing file.
    if (descriptor < 0)
        return fail(errno == ELOOP ? "gone" : store_error_word(last_error()));
    std::vector<std::uint8_t> bytes;
    struct stat info {};
    // The size is only a hint for the allocation; the loop reads to the end even if the file
    // grows.
    if (::fstat(descriptor, &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close, which may set errno anew.
            auto error = last_error();
            ::close(descriptor);
            return fail(store_error_word(error));
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(descriptor);
    return bytes;
}

Status PluginFileStore::write(std::string_view folder, std::string_view name,
                              std::span<const std::uint8_t> bytes) const {
    fs::path store = root_ / folder;
    std::error_code error;
    fs::create_directories(store, error);
    if (error)
        return fail(store_error_word(error));
    fs::path partial = partial_path(store, name);
    // Registered before the file exists and removed after it is renamed or deleted, so no listing
    // meets it unregistered.
    writes_in_progress().add(partial);
    Status written = write_file(partial, bytes);
    if (written && ::rename(partial.c_str(), (store / name).c_str()) != 0)
        written = fail(store_error_word(last_error()));
    if (!written)
        ::unlink(partial.c_str());
    writes_in_progress().remove(partial);
    return written;
}

Status PluginFileStore::remove(std::string_view folder, std::string_view name) const {
    fs::path path = root_ / folder / name;
    // The goal is that the file is absent, so a missing one is success.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(store_error_word(last_error()));
    return ok();
}

Status PluginFileStore::clear(std::string_view folder) const {
    std::error_code error;
    // Removes the folder itself as well; the next write creates it again.
    fs::remove_all(root_ / folder, error);
    if (error && error.value() != ENOENT)
        return fail(store_error_word(error));
    return ok();
}

}  // namespace tessellarium::plugin_files
