#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessellarium::folder_scope {

// ".persisted-scope": the allowed and the forbidden patterns of the file-system scope, each list a
// little-endian 64-bit count followed by entries of a 64-bit byte length and UTF-8 text.
struct PersistedScope {
    std::vector<std::string> allowed;
    std::vector<std::string> forbidden;
    friend bool operator==(const PersistedScope&, const PersistedScope&) = default;
};

// None when a list is cut short or an entry is not UTF-8; bytes after the second list are ignored.
std::optional<PersistedScope> parse_persisted_scope(const std::string& bytes);
std::string serialize_persisted_scope(const PersistedScope& scope);

// Every writer of the scope file takes this lock for its whole read-change-write, so that an older
// state never lands after a newer one.
std::mutex& persisted_scope_file_lock();

// Replaces the file whole: a temporary sibling ".persisted-scope.zq-tmp", flushed, then renamed.
bool write_persisted_scope(const std::filesystem::path& file, const std::string& bytes);

// Drops the allowed entries equal to one of `patterns`; the file is touched only when that
// changes something. All failures are silent.
void rewrite_persisted_scope(const std::filesystem::path& file,
                             const std::vector<std::string>& patterns);

}  // namespace tessellarium::folder_scope
