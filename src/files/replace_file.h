// Replacing a file whole: the new bytes go to a temporary sibling that is flushed to the disk and
// then renamed over the target, so a reader (or a crash) sees the old file or the new one, never a
// part of either.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessellarium::files {

enum class ReplaceStep { write, rename };

struct ReplaceFailure {
    ReplaceStep step;
    int code;  // errno
};

enum class TemporaryFile {
    reuse,  // a left-over temporary of the same name is truncated and reused
    fresh,  // the temporary must not exist yet (a name no other writer can hold)
};

// Writes `bytes` to `temporary` with permissions `mode` (whatever the umask), flushes it, renames
// it over `target` and flushes the folder so the rename survives a crash. Symbolic links are not
// followed at the temporary name. On failure the temporary is removed and the target is untouched.
std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target,
                                           const std::filesystem::path& temporary,
                                           std::string_view bytes, mode_t mode,
                                           TemporaryFile temporary_kind = TemporaryFile::reuse);

// A temporary sibling no other writer picks: ".<file name>.<16 random hex digits>.tmp", or nothing
// when the system's random source fails.
std::optional<std::filesystem::path> random_temporary_sibling(const std::filesystem::path& target);

}  // namespace tessellarium::files
