/*
 * Collects a backup in a staging file chunk by chunk, then places a verified copy in the saved
 * destination folder. `begin` fills the single slot and returns an id, `chunk` adds bytes, and
 * `finish` or `abort` ends the backup with that id. Hashing and writing run on two background
 * workers, so `settle` has to come before other code touches the pending hash, file or buffer; the
 * slot mutex keeps the calls apart. The destination is read from its JSON record afresh whenever
 * it is needed.
 */
#include "backup_dest/backup_dest.h"
#include "framework/body_buffers.h"
#include "text/utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include <nlohmann/json.hpp>

namespace tessellarium::backup_dest {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view name_prefix = "tessellarium-backup-";
// A '0' stands for any digit and '-' for itself. Only the shape is checked, so a month of 99
// passes.
constexpr std::string_view date_template = "0000-00-00-0000-";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Empty text is no number, so a lone "+" or a missing half of a temporary name is refused.
bool all_digits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!is_digit(c))
            return false;
    }
    return true;
}

// The same for each attempt at one id, so a leftover can be found by name alone.
std::string short_temporary_name(std::string_view id) {
    return std::string(name_prefix) + std::string(id) + ".partial";
}

// For id "ab", process 812 and stamp 1700 the part after the prefix is "ab.812-1700.partial". A
// clock before the epoch gives 0, since a minus sign would add a second hyphen that
// `is_unique_temporary_name` refuses.
std::string unique_temporary_name(std::string_view id) {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    unsigned long long stamp = nanoseconds < 0 ? 0 : static_cast<unsigned long long>(nanoseconds);
    return std::string(name_prefix) + std::string(id) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(stamp) + ".partial";
}

enum class EntryKind { missing, regular, other };

// lstat looks at a link itself, so a link to a regular file is `other`. A missing entry is a
// result here, not a failure.
Result<EntryKind> entry_kind(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return EntryKind::missing;
        return fail(backup_io_error_word(last_error()));
    }
    return S_ISREG(info.st_mode) ? EntryKind::regular : EntryKind::other;
}

// Compares hex digests without regard to case; adding 32 turns 'A' (65) into 'a' (97).
bool digest_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        char x = a[index] >= 'A' && a[index] <= 'Z' ? static_cast<char>(a[index] + 32) : a[index];
        char y = b[index] >= 'A' && b[index] <= 'Z' ? static_cast<char>(b[index] + 32) : b[index];
        if (x != y)
            return false;
    }
    return true;
}

// A verified copy of the staging file under a temporary name in the destination folder, ready to
// be moved over the final name.
struct Placement {
    fs::path temporary;
    fs::path final_path;
    std::uint64_t read_bytes = 0;
};

Result<Placement> place_under_temporary_name(const fs::path& folder, const std::string& name,
                                             const fs::path& staging, std::uint64_t size,
                                             std::string_view sha256);

}  // namespace

// Returns the id inside a backup's name: "tessellarium-backup-0000-00-00-0000-pc-1.zqbackupz"
// gives "pc-1". An accepted name holds no slash, so joined to a folder it names an entry directly
// in it.
std::optional<std::string> parse_backup_file_name(std::string_view name) {
    if (!name.starts_with(name_prefix))
        return std::nullopt;
    name.remove_prefix(name_prefix.size());
    if (name.size() < date_template.size())
        return std::nullopt;
    for (std::size_t index = 0; index < date_template.size(); ++index) {
        bool fits = date_template[index] == '0' ? is_digit(name[index]) : name[index] == '-';
        if (!fits)
            return std::nullopt;
    }
    name.remove_prefix(date_template.size());
    // The suffixes are 10 and 9 characters long.
    std::string_view id;
    if (name.ends_with(".zqbackupz"))
        id = name.substr(0, name.size() - 10);
    else if (name.ends_with(".zqbackup"))
        id = name.substr(0, name.size() - 9);
    else
        return std::nullopt;
    if (id.empty() || id.size() > 40)
        return std::nullopt;
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '-'))
            return std::nullopt;
    }
    return std::string(id);
}

// Reads a decimal id that fits 32 bits, with one optional '+': "+42" gives 42, while "", "4 2" and
// "4294967296" give none.
std::optional<std::uint32_t> parse_backup_id(std::optional<std::string_view> header) {
    if (!header)
        return std::nullopt;
    std::string_view text = *header;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (!((byte >= 32 && byte <= 126) || byte == '\t'))
            return std::nullopt;
    }
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (!all_digits(text))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit: the value going into the next step is at most 4294967295, so
        // the 64-bit product cannot overflow however long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Turns a system error into the short word that callers get back; codes not listed here become
// "io".
std::string backup_io_error_word(std::error_code error) {
    switch (error.value()) {
        case ENOENT:
        case ENOTDIR:
            return "gone";
        case EACCES:
        case EPERM:
        case EROFS:
            return "denied";
        case ENOSPC:
        case EDQUOT:
            return "full";
        default:
            return "io";
    }
}

// For staging file errors: just a full disk keeps its own word, so trouble in the cache folder is
// not taken for a destination that is gone or denied.
std::string backup_write_error_word(std::error_code error) {
    if (error.value() == ENOSPC || error.value() == EDQUOT)
        return "full";
    return "io";
}

// Accepts two forms, {"path":"/b"} and ["/b"]. A missing file, broken JSON or another shape all
// give none, which callers treat as no saved destination.
std::optional<fs::path> read_saved_destination(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::stringstream buffer;
    buffer << stream.rdbuf();
    std::string text = buffer.str();
    int path_keys = 0;
    nlohmann::json value;
    try {
        // A repeated "path" at the top level makes the record unreadable, whatever it holds.
        value = nlohmann::json::parse(
            text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
                // Counted while parsing, because the finished object keeps one value per key and
                // no longer shows a repeat. Depth 1 is the top level, so a "path" inside a nested
                // object is not counted.
                if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed == "path")
                    ++path_keys;
                return true;
            });
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (value.is_object()) {
        auto found = value.find("path");
        if (path_keys != 1 || found == value.end() || !found->is_string())
            return std::nullopt;
        return fs::path(found->get<std::string>());
    }
    if (value.is_array() && value.size() == 1 && value[0].is_string())
        return fs::path(value[0].get<std::string>());
    return std::nullopt;
}

// dump() adds the quotes and escapes, so a folder name holding a quote or a backslash still gives
// valid JSON.
std::string format_saved_destination(const fs::path& folder) {
    return "{\"path\":" + nlohmann::json(folder.string()).dump() + "}";
}

DestinationStatus describe_destination(const fs::path& folder) {
    DestinationStatus status;
    status.path = lossy_utf8(folder.string());
    fs::path trimmed = folder;
    // A trailing slash leaves the filename empty: "/media/disk/" is cut to "/media/disk" and
    // labelled "disk". "/" has no relative part, so the loop stops and the label is the whole
    // path.
    while (trimmed.has_relative_path() && !trimmed.has_filename())
        trimmed = trimmed.parent_path();
    std::string last = trimmed.has_relative_path() ? trimmed.filename().string() : std::string();
    status.label = last.empty() ? status.path : lossy_utf8(last);
    std::error_code error;
    // With an error code a vanished or unreadable folder counts as unreachable instead of
    // throwing.
    status.reachable = fs::is_directory(folder, error) && !error;
    return status;
}

bool is_unique_temporary_name(std::string_view name, std::string_view id) {
    std::string head = std::string(name_prefix) + std::string(id) + ".";
    if (!name.starts_with(head) || !name.ends_with(".partial"))
        return false;
    // The head ends in the dot with which ".partial" begins, so in the short temporary name the
    // two overlap. Without this test the length below would go under zero; 8 is the length of
    // ".partial".
    if (name.size() < head.size() + 8)
        return false;
    std::string_view middle = name.substr(head.size(), name.size() - head.size() - 8);
    auto hyphen = middle.find('-');
    if (hyphen == std::string_view::npos)
        return false;
    // Exactly one hyphen can pass, as a second one would land in the right half and fail the digit
    // test.
    return all_digits(middle.substr(0, hyphen)) && all_digits(middle.substr(hyphen + 1));
}

namespace {

// Brings the staged bytes into the destination under a temporary name and reads them back. On
// success the caller takes over that file and must rename or remove it; on failure it is already
// gone.
Result<Placement> place_under_temporary_name(const fs::path& folder, const std::string& name,
                                             const fs::path& staging, std::uint64_t size,
                                             std::string_view sha256) {
    auto backup_id = parse_backup_file_name(name);
    if (!backup_id)
        return fail("bad-name");
    std::error_code error;
    // Opened before the destination is touched, so an unreadable staging file leaves the leftovers
    // there as they were.
    File source = File::open_read(staging, error);
    if (error)
        return fail("io");

    ::unlink((folder / short_temporary_name(*backup_id)).c_str());
    // Leftovers of an interrupted placement of the same backup; folders and links are left alone.
    {
        fs::directory_iterator listing(folder, error);
        if (!error) {
            for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
                if (error)
                    break;
                std::string entry = listing->path().filename().string();
                // Matches this id alone, so temporaries of other backups stay.
                if (!is_unique_temporary_name(entry, *backup_id))
                    continue;
                auto kind = entry_kind(listing->path());
                if (kind && *kind == EntryKind::regular)
                    ::unlink(listing->path().c_str());
            }
        }
    }

    Placement placement;
    placement.temporary = folder / short_temporary_name(*backup_id);
    // If the short name is still taken, say by a folder that unlink does not remove, the name with
    // process and time is used instead.
    struct stat info {};
    if (::lstat(placement.temporary.c_str(), &info) == 0)
        placement.temporary = folder / unique_temporary_name(*backup_id);
    placement.final_path = folder / name;

    auto give_up = [&](std::error_code cause) -> Result<Placement> {
        ::unlink(placement.temporary.c_str());
        return fail(backup_io_error_word(cause));
    };
    // On the staging file's own file system the staging file simply gains the temporary name; it
    // is being flushed already, so its bytes are not written a second time. Elsewhere (or where
    // links are refused) they are copied and flushed.
    if (::link(staging.c_str(), placement.temporary.c_str()) != 0) {
        File target = File::create_new(placement.temporary, error);
        if (error)
            return fail(backup_io_error_word(error));
        if ((error = copy_all(source, target)))
            return give_up(error);
        // The `||` stops at the first error, so the close is not reached after a failed flush.
        if ((error = target.sync()) || (error = target.close()))
            return give_up(error);
    }
    source.close();

    // The new bytes are read back under the temporary name and only then moved over an older
    // backup of that name, so that a bad copy never costs the older one.
    std::string read_digest;
    if ((error = hash_file(placement.temporary, read_digest, placement.read_bytes)))
        return give_up(error);
    // Size and digest must both agree with what was read back, not with what was meant to be
    // written.
    if (placement.read_bytes != size || !digest_equal(read_digest, sha256)) {
        ::unlink(placement.temporary.c_str());
        return fail("mismatch");
    }
    return placement;
}

}  // namespace

BackupDestination::BackupDestination(fs::path config_folder, fs::path cache_folder)
    : config_folder_(std::move(config_folder)), cache_folder_(std::move(cache_folder)) {}

// Records the destination folder. The folder itself is not checked here; whether it exists shows
// when it is used.
Status BackupDestination::save(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(config_folder_, error);
    if (error)
        return fail("io");
    // Replaced whole: a temporary sibling, flushed, then moved over the record.
    fs::path temporary = config_folder_ / "backup-dest.json.zq-tmp";
    File file = File::create_or_truncate(temporary, error);
    if (error)
        return fail("io");
    std::string text = format_saved_destination(folder);
    // Each call returns an error code that is true on failure. The flush has to come before the
    // rename, or a power loss could leave the record's name on unwritten bytes.
    if (file.write_all(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) ||
        file.sync() || file.close()) {
        fs::remove(temporary, error);
        return fail("io");
    }
    if (::rename(temporary.c_str(), saved_file().c_str()) != 0) {
        fs::remove(temporary, error);
        return fail("io");
    }
    // Flushes the folder so that the rename itself lasts; the record is already in place, so the
    // outcome does not change the answer.
    sync_directory(config_folder_);
    return ok();
}

std::optional<DestinationStatus> BackupDestination::status() const {
    auto saved = read_saved_destination(saved_file());
    if (!saved)
        return std::nullopt;
    return describe_destination(*saved);
}

// A record that is already absent counts as cleared, so a second call succeeds too.
Status BackupDestination::clear() {
    if (::unlink(saved_file().c_str()) != 0 && errno != ENOENT)
        return fail("io");
    return ok();
}

// Waits for both workers, returns the chunk's buffer and hands over the write error, clearing it
// so that it is reported once. Callers hold the slot mutex, so no new work starts meanwhile.
std::error_code BackupDestination::settle(Pending& pending) {
    writer_.wait();
    hasher_.wait();
    // Not before both waits: hasher and writer read this buffer through a view that does not own
    // it.
    if (!pending.in_flight.empty())
        give_back_body_buffer(std::move(pending.in_flight));
    pending.in_flight = Bytes();
    return std::exchange(pending.write_error, std::error_code());
}

// Drops a backup along with its staging file. Settling comes first because the writer may still be
// using the file, and its error no longer matters.
void BackupDestination::discard(std::optional<Pending>& pending) {
    if (!pending)
        return;
    settle(*pending);
    pending->file.close();
    ::unlink(staging_file().c_str());
    pending.reset();
}

// Starts a backup and throws away one that is still pending, whose id then gets "bad-id".
Result<std::uint32_t> BackupDestination::begin(std::string name) {
    std::lock_guard lock(slot_mutex_);
    discard(slot_);
    std::uint32_t id = next_id_.fetch_add(1);
    std::error_code error;
    fs::create_directories(cache_folder_, error);
    if (error)
        return fail(backup_write_error_word(error));
    ::unlink(staging_file().c_str());
    File file = File::create_new(staging_file(), error);
    if (error)
        return fail(backup_write_error_word(error));
    // Filled only once the file exists, so a failure above leaves the slot empty.
    slot_.emplace();
    slot_->id = id;
    slot_->name = std::move(name);
    slot_->file = std::move(file);
    return id;
}

// Returns before the bytes are on disk: a failed write shows up in the next `chunk` or in
// `finish`.
Status BackupDestination::chunk(std::uint32_t id, Bytes bytes) {
    std::lock_guard lock(slot_mutex_);
    // A refused body's buffer goes back for the next call, as a written one does once written.
    struct GiveBack {
        Bytes& bytes;
        ~GiveBack() {
            if (!bytes.empty())
                give_back_body_buffer(std::move(bytes));
        }
    } give_back{bytes};
    if (!slot_ || slot_->id != id)
        return fail("bad-id");
    // Waiting for the previous chunk keeps at most one in flight and keeps hash and file in the
    // order of the calls. A failed write ends the whole backup.
    if (std::error_code error = settle(*slot_)) {
        discard(slot_);
        return fail(backup_write_error_word(error));
    }
    // Placed after the settling, so an empty chunk still reports how the previous write went.
    if (bytes.empty())
        return ok();
    // The bytes are this process's own copy: the page cannot change them between the hash and
    // the write, which both read them at once.
    Pending& pending = *slot_;
    pending.in_flight = std::move(bytes);
    std::span<const std::uint8_t> view = pending.in_flight;
    // Taken before the sum grows: after 100 bytes, a chunk of 50 gets offset 100 and the total
    // becomes 150.
    std::uint64_t offset = pending.bytes;
    pending.bytes += view.size();
    // This worker changes the hash, the other one the file and the write error; they share just
    // the bytes, which both only read.
    hasher_.start([&pending, view] { pending.hash.update(view); });
    writer_.start([this, &pending, view, offset] {
        pending.write_error = staging_writer_.write_all(pending.file, view);
        if (!pending.write_error)
            pending.file.start_writeback(offset, view.size());
    });
    return ok();
}

Status BackupDestination::abort(std::uint32_t id) {
    std::lock_guard lock(slot_mutex_);
    if (!slot_ || slot_->id != id)
        return fail("bad-id");
    discard(slot_);
    return ok();
}

// Tells apart "no-destination", when no folder is on record, and "gone", when the recorded one is
// not there as a folder, such as an unplugged disk.
Result<fs::path> BackupDestination::destination_folder() const {
    auto saved = read_saved_destination(saved_file());
    if (!saved)
        return fail("no-destination");
    std::error_code error;
    if (!fs::is_directory(*saved, error))
        return fail("gone");
    return *saved;
}

Result<fs::path> BackupDestination::reachable_destination() const {
    return destination_folder();
}

// Compares the caller's size and digest with the bytes received and again with the placed copy.
// Past the id check the backup is over whatever the outcome, so a failed finish cannot be repeated
// with the same id.
Result<PlacedBackup> BackupDestination::finish(std::uint32_t id, std::uint64_t size,
                                               std::string_view sha256) {
    std::optional<Pending> pending;
    {
        std::lock_guard lock(slot_mutex_);
        if (!slot_ || slot_->id != id)
            return fail("bad-id");
        // Settled while still in the slot, because the workers refer to it there.
        std::error_code written = settle(*slot_);
        pending = std::move(slot_);
        // A moved-from optional still counts as holding a value, so without the reset the old id
        // would go on matching.
        slot_.reset();
        if (written) {
            discard(pending);
            return fail(backup_write_error_word(written));
        }
    }
    const fs::path staging = staging_file();
    // From here on the staging file goes whatever happens.
    struct StagingRemoval {
        const fs::path& path;
        ~StagingRemoval() { ::unlink(path.c_str()); }
    } staging_removal{staging};

    // The flush waits on the disk; the checks, the placement under a temporary name and the
    // read-back below work on memory and run beside it. Nothing is moved into place or answered
    // before the flush's outcome is known, and a failed flush answers first, as if it had been
    // waited for before everything else.
    std::future<std::error_code> flushed = std::async(std::launch::async, [&pending] {
        std::error_code error = pending->file.sync();
        return error ? error : pending->file.close();
    });
    // Called on the spot. A failure is kept in `placed` rather than returned from `finish`, since
    // the flush has to be heard first.
    auto placed = [&]() -> Result<Placement> {
        std::string digest = pending->hash.finish_hex();
        // A wrong size or digest ends here, before the destination folder is touched.
        if (pending->bytes != size || !digest_equal(digest, sha256))
            return fail("mismatch");
        auto folder = destination_folder();
        if (!folder)
            return folder.failure();
        return place_under_temporary_name(*folder, pending->name, staging, size, sha256);
    }();
    if (std::error_code error = flushed.get()) {
        // Only a successful placement leaves a temporary file behind; a failed one has removed its
        // own.
        if (placed)
            ::unlink(placed->temporary.c_str());
        return fail(backup_write_error_word(error));
    }
    if (!placed)
        return placed.failure();
    // Both names are in the same folder, so the rename replaces an older backup in one step.
    if (::rename(placed->temporary.c_str(), placed->final_path.c_str()) != 0) {
        // Saved before the unlink, which may overwrite errno.
        std::error_code error = last_error();
        ::unlink(placed->temporary.c_str());
        return fail(backup_io_error_word(error));
    }
    // The rename happened; a folder that cannot be flushed still holds the verified file.
    sync_directory(placed->final_path.parent_path());
    return PlacedBackup{pending->name, placed->read_bytes};
}

// Refuses in a fixed order: no saved destination, a bad name, then a folder that is gone. A
// missing file is the answer false, not a failure.
Result<bool> BackupDestination::exists(std::string_view ref) const {
    auto saved = read_saved_destination(saved_file());
    if (!saved)
        return fail("no-destination");
    // Checked before the name is joined to the folder, so a reference with a slash or ".." gets no
    // further.
    if (!parse_backup_file_name(ref))
        return fail("bad-name");
    auto folder = destination_folder();
    if (!folder)
        return folder.failure();
    auto kind = entry_kind(*folder / std::string(ref));
    if (!kind)
        return kind.failure();
    // A folder or link that bears a backup's name does not count as a backup.
    return *kind == EntryKind::regular;
}

// True when the file was deleted, false when there was none. A folder or link of that name is
// refused as "denied" and left alone.
Result<bool> BackupDestination::remove(std::string_view ref) const {
    auto saved = read_saved_destination(saved_file());
    if (!saved)
        return fail("no-destination");
    if (!parse_backup_file_name(ref))
        return fail("bad-name");
    auto folder = destination_folder();
    if (!folder)
        return folder.failure();
    fs::path path = *folder / std::string(ref);
    auto kind = entry_kind(path);
    if (!kind)
        return kind.failure();
    if (*kind == EntryKind::missing)
        return false;
    if (*kind == EntryKind::other)
        return fail("denied");
    if (::unlink(path.c_str()) != 0) {
        // The file can vanish between the look and the unlink; that gives the same answer as one
        // that was missing from the start.
        if (errno == ENOENT)
            return false;
        return fail(backup_io_error_word(last_error()));
    }
    return true;
}

}  // namespace tessellarium::backup_dest
