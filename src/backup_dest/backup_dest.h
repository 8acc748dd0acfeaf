#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "backup_dest/file_io.h"
#include "framework/invoke.h"
#include "framework/result.h"

namespace tessellarium::backup_dest {

// The id of a backup file name: "tessellarium-backup-", a "0000-00-00-0000-" date, an id of 1
// to 40 lowercase letters, digits or "-", and ".zqbackupz" or ".zqbackup". Nothing on a mismatch.
std::optional<std::string> parse_backup_file_name(std::string_view name);

// The "x-backup-id" header: visible ASCII, an optional "+", then decimal digits within 32 bits.
std::optional<std::uint32_t> parse_backup_id(std::optional<std::string_view> header);

// Error words of the destination folder and of the staging file.
std::string backup_io_error_word(std::error_code error);
std::string backup_write_error_word(std::error_code error);

// "backup-dest.json": {"path":"..."} written compactly; the reader also takes ["..."].
std::optional<std::filesystem::path> read_saved_destination(const std::filesystem::path& file);
std::string format_saved_destination(const std::filesystem::path& folder);

struct DestinationStatus {
    std::string label;
    std::string path;
    bool reachable = false;
};

DestinationStatus describe_destination(const std::filesystem::path& folder);

struct PlacedBackup {
    std::string name;
    std::uint64_t bytes = 0;
};

// True for "tessellarium-backup-<id>.<digits>-<digits>.partial".
bool is_unique_temporary_name(std::string_view name, std::string_view id);

// The one process-wide backup destination: the saved folder, the one pending backup and the steps
// of placing it. Every call blocks on file work; the commands run them on the blocking pool.
class BackupDestination {
public:
    // `config_folder` holds "backup-dest.json"; `cache_folder` the staging file.
    BackupDestination(std::filesystem::path config_folder, std::filesystem::path cache_folder);

    std::filesystem::path saved_file() const { return config_folder_ / "backup-dest.json"; }
    std::filesystem::path staging_file() const { return cache_folder_ / "backup-staging.partial"; }

    Status save(const std::filesystem::path& folder);
    std::optional<DestinationStatus> status() const;
    Status clear();

    Result<std::uint32_t> begin(std::string name);
    // Takes the bytes over and answers once they are queued: they are written and hashed in the
    // background while the next chunk travels. A write that fails is answered by the next call
    // for this backup (chunk, finish or abort), which then ends it; so finish never succeeds over
    // a chunk that was not written.
    Status chunk(std::uint32_t id, Bytes bytes);
    Status abort(std::uint32_t id);
    Result<PlacedBackup> finish(std::uint32_t id, std::uint64_t size, std::string_view sha256);
    Result<bool> exists(std::string_view ref) const;
    Result<bool> remove(std::string_view ref) const;
    // The saved folder when it is an existing directory, for the reveal.
    Result<std::filesystem::path> reachable_destination() const;

private:
    struct Pending {
        std::uint32_t id = 0;
        std::string name;
        File file;
        Sha256 hash;
        std::uint64_t bytes = 0;
        // The last chunk, owned here while the workers write and hash it, and how its write went.
        Bytes in_flight;
        std::error_code write_error;
    };

    // Waits for the last chunk's write and hash and answers how the write went; the workers hold
    // pointers into the pending backup, so it is settled before it moves or goes.
    std::error_code settle(Pending& pending);
    void discard(std::optional<Pending>& pending);
    Result<std::filesystem::path> destination_folder() const;

    std::filesystem::path config_folder_;
    std::filesystem::path cache_folder_;
    std::mutex slot_mutex_;
    std::optional<Pending> slot_;
    std::atomic<std::uint32_t> next_id_{1};
    KernelCopyWriter staging_writer_;  // on writer_'s thread only
    // Used under slot_mutex_, for the pending backup only. Declared last so that they stop, and
    // finish a job still running, before anything such a job touches goes.
    BackgroundWorker writer_;
    BackgroundWorker hasher_;
};

}  // namespace tessellarium::backup_dest
