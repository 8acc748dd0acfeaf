/*
 * Replaces a file by writing a temporary, flushing it and renaming it over the target. The order
 * carries the guarantee: contents reach the disk before the rename, and the folder is flushed
 * after it. Failures come back as the step and its errno, while an empty result means success.
 */
#include "files/replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "text/hex.h"

namespace tessellarium::files {

namespace {

// Returns 0 or an errno. A write may take only part of the data: if 4 of 10 bytes go out, the loop
// continues with the remaining 6.
int write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

// The rename is in the folder's entries: without this a crash can bring the old file back.
void flush_folder(const std::filesystem::path& folder) {
    int descriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target,
                                           const std::filesystem::path& temporary,
                                           std::string_view bytes, mode_t mode,
                                           TemporaryFile temporary_kind) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    flags |= temporary_kind == TemporaryFile::fresh ? O_EXCL : O_TRUNC;
    int descriptor = ::open(temporary.c_str(), flags, mode);
    // Nothing is unlinked here: with `fresh`, EEXIST means the file at that name is someone
    // else's.
    if (descriptor < 0)
        return ReplaceFailure{ReplaceStep::write, errno};
    // A reused temporary may have been made with other rights, and the umask narrows new ones.
    int error = ::fchmod(descriptor, mode) != 0 ? errno : 0;
    if (error == 0)
        error = write_all(descriptor, bytes);
    if (error == 0 && ::fsync(descriptor) != 0)
        error = errno;
    // The descriptor is closed even after an earlier error, and that first error is the one kept.
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return ReplaceFailure{ReplaceStep::write, error};
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return ReplaceFailure{ReplaceStep::rename, error};
    }
    flush_folder(target.parent_path());
    return std::nullopt;
}

std::optional<std::filesystem::path> random_temporary_sibling(const std::filesystem::path& target) {
    std::array<std::uint8_t, 8> random{};
    // A short read counts as failure too, so the name never carries fewer random bytes than
    // intended.
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
        return std::nullopt;
    // Eight bytes become 16 hex digits, as in ".bridge.json.0123456789abcdef.tmp". Staying in the
    // target's folder avoids a rename across file systems.
    return target.parent_path() /
           ("." + target.filename().string() + "." + hex_lower(random) + ".tmp");
}

}  // namespace tessellarium::files
