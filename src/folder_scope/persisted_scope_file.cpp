/*
 * Turns the saved scope into bytes and back, and removes entries from the file on disk. A rewrite
 * takes the process-wide lock, reads and parses the file, erases the matching allowed entries and
 * serializes the rest. Only if the bytes differ does it replace the file through a temporary
 * sibling. The lock is held from the read to the rename.
 */
#include "folder_scope/persisted_scope_file.h"
#include "files/replace_file.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tessellarium::folder_scope {

namespace {

// Expects `offset` to be at most the size, or the subtraction would wrap around. On failure
// neither `offset` nor `value` changes.
bool read_u64(const std::string& bytes, std::size_t& offset, std::uint64_t& value) {
    if (bytes.size() - offset < 8)
        return false;
    value = 0;
    // Starts at the highest byte, so 03 followed by seven zero bytes gives 3 on a machine of
    // either byte order.
    for (int index = 7; index >= 0; --index)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    offset += 8;
    return true;
}

bool read_list(const std::string& bytes, std::size_t& offset, std::vector<std::string>& list) {
    std::uint64_t count = 0;
    if (!read_u64(bytes, offset, count))
        return false;
    // The count is not used to reserve memory: an absurd one just fails at the first entry the
    // bytes do not hold.
    for (std::uint64_t index = 0; index < count; ++index) {
        std::uint64_t length = 0;
        // Compares with what is left instead of adding to `offset`, because a huge length could
        // overflow the sum.
        if (!read_u64(bytes, offset, length) || length > bytes.size() - offset)
            return false;
        std::string entry = bytes.substr(offset, length);
        offset += length;
        if (!is_valid_utf8(entry))
            return false;
        list.push_back(std::move(entry));
    }
    return true;
}

void write_u64(std::string& bytes, std::uint64_t value) {
    for (int index = 0; index < 8; ++index)
        bytes.push_back(static_cast<char>((value >> (8 * index)) & 0xff));
}

}  // namespace

std::optional<PersistedScope> parse_persisted_scope(const std::string& bytes) {
    PersistedScope scope;
    std::size_t offset = 0;
    // Both calls advance the same offset, so the forbidden list is read from where the allowed one
    // ended.
    if (!read_list(bytes, offset, scope.allowed) || !read_list(bytes, offset, scope.forbidden))
        return std::nullopt;
    return scope;
}

std::string serialize_persisted_scope(const PersistedScope& scope) {
    std::string bytes;
    for (const auto* list : {&scope.allowed, &scope.forbidden}) {
        write_u64(bytes, list->size());
        for (const auto& entry : *list) {
            write_u64(bytes, entry.size());
            bytes += entry;
        }
    }
    return bytes;
}

std::mutex& persisted_scope_file_lock() {
    static std::mutex lock;
    return lock;
}

// Does not take the file lock itself: the rewrite below calls it with the lock held, and locking a
// std::mutex twice on one thread is undefined.
bool write_persisted_scope(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::path temporary = file;
    temporary += ".zq-tmp";
    // The replacement reports an error as true, hence the negation. Mode 0600 lets only the owner
    // read and write the file.
    return !files::replace_file(file, temporary, bytes, 0600);
}

void rewrite_persisted_scope(const std::filesystem::path& file,
                             const std::vector<std::string>& patterns) {
    std::lock_guard lock(persisted_scope_file_lock());
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return;
    std::stringstream buffer;
    buffer << stream.rdbuf();
    std::string old_bytes = buffer.str();
    auto scope = parse_persisted_scope(old_bytes);
    if (!scope)
        return;
    // Entries are compared as exact text, not matched as globs, and the forbidden list is left
    // alone.
    std::erase_if(scope->allowed, [&](const std::string& entry) {
        return std::find(patterns.begin(), patterns.end(), entry) != patterns.end();
    });
    std::string new_bytes = serialize_persisted_scope(*scope);
    if (new_bytes == old_bytes)
        return;
    write_persisted_scope(file, new_bytes);
}

}  // namespace tessellarium::folder_scope
