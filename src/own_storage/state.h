// What this device remembers of its own storage: the account file "own-storage.json", the
// in-memory state every own-storage command works on behind one lock, and the secret sealed so
// that it opens only on this device and only for the account it was sealed for.
#pragma once

#include "framework/result.h"
#include "keystore/key_store.h"
#include "own_storage/pin.h"
#include "own_storage/signing.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tessellarium::own_storage {

struct Sealed {
    std::string handle;
    std::string nonce;   // 24 lowercase hexadecimal characters
    std::string sealed;  // ciphertext and tag, lowercase hexadecimal
    bool operator==(const Sealed&) const = default;
};

struct Last {
    std::string kind;  // "s3" or "webdav"
    std::string host;
    std::optional<std::uint16_t> port;
    bool operator==(const Last&) const = default;
};

// The record of "own-storage.json".
struct Disk {
    std::optional<Pin> pin;
    std::optional<Sealed> sealed;
    bool stopped = false;
    std::optional<Last> last;
    std::optional<std::uint64_t> pause_until;
    bool operator==(const Disk&) const = default;
};

std::string disk_json(const Disk& disk);
std::optional<Disk> parse_disk(std::string_view text);

// The empty record when the file is missing or unreadable; a file that does not parse is moved
// to "own-storage.unreadable.json".
Disk read_storage_state(const std::filesystem::path& path);
// Replaces the file whole (temporary sibling, flush, rename). "io" on failure.
Status write_storage_state(const std::optional<std::filesystem::path>& path, const Disk& disk);
std::filesystem::path partial_path(const std::filesystem::path& path);
std::filesystem::path unreadable_path(const std::filesystem::path& path);

// A secret held in memory, overwritten with zeros when it goes.
struct HeldSecret {
    std::string secret;
    std::uint64_t generation = 0;
    bool refused = false;
    bool from_device = false;
    bool unchecked = false;

    HeldSecret() = default;
    HeldSecret(std::string text, std::uint64_t generation_value)
        : secret(std::move(text)), generation(generation_value) {}
    HeldSecret(const HeldSecret&) = default;
    HeldSecret(HeldSecret&&) = default;
    HeldSecret& operator=(const HeldSecret&) = default;
    HeldSecret& operator=(HeldSecret&&) = default;
    ~HeldSecret();
};

struct PinnedAccount {
    Pin pin;
    std::optional<Sealed> sealed;
    std::optional<HeldSecret> held_secret;
    std::optional<HeldSecret> prior_secret;
    bool keep_on_disk = false;
    bool stopped = false;
    bool unseal_tried = false;
};

struct PendingAccount {
    Pin pin;
    HeldSecret held_secret;
    std::chrono::steady_clock::time_point created;
    bool tested = false;
};

// Both clocks of one instant: elapsed time counts by whichever shows more.
struct Instant {
    std::chrono::steady_clock::time_point monotonic;
    std::uint64_t wall_ms = 0;
};

struct RestoreSession {
    std::string id;
    Pin place;  // account unused
    std::string secret;
    std::optional<std::pair<std::string, std::string>> paging;  // handle, token
    Instant started;
    Instant last_used;
    std::uint64_t generation = 0;
    std::uint32_t page_counter = 0;
    bool asking = false;
    ~RestoreSession();
};

struct State {
    std::optional<std::uint64_t> pause_until;
    std::optional<RestoreSession> restore_session;
    std::optional<std::string> expired_session;
    std::optional<PendingAccount> pending;
    std::optional<PinnedAccount> pinned;
    std::optional<PinnedAccount> previous;
    std::optional<Last> last;
    std::uint64_t use_counter = 0;
    bool restore_open = false;
};

Disk snapshot_storage_state(const State& state);
State state_from_disk(const Disk& disk);

inline constexpr std::uint64_t session_age_limit_seconds = 7200;
inline constexpr std::uint64_t session_idle_limit_seconds = 1800;
void expire_restore_session(State& state, std::chrono::steady_clock::time_point now,
                            std::uint64_t now_ms);

// The outside world the state works with: the file, the key store and the clocks. Tests give
// their own.
struct StorageEnvironment {
    std::optional<std::filesystem::path> file;
    std::function<keystore::KeyStoreResult<keystore::WrappedSecret>()> wrap;
    std::function<keystore::KeyStoreResult<keystore::SecretText>(std::string_view handle)> unwrap;
    std::function<std::uint64_t()> wall_ms;
    std::function<std::chrono::steady_clock::time_point()> monotonic;
};

std::uint64_t storage_clock_ms();

// The seal key: HMAC-SHA256 under the 32-byte data key over a fixed label and the Pin JSON.
Result<std::string> derive_seal_key(std::string_view data_key_hex, const Pin& pin);
Result<Sealed> seal_storage_secret(const StorageEnvironment& environment, const Pin& pin,
                                   std::string_view secret);
Result<std::string> unseal_storage_secret(const StorageEnvironment& environment, const Pin& pin,
                                          const Sealed& sealed);
std::optional<std::string> hex_decode_lower(std::string_view text);

// The one state of the process. enter() locks it, loads it once and ages the restore session.
class StorageStateStore {
public:
    explicit StorageStateStore(StorageEnvironment environment);

    class Entered {
    public:
        Entered(Entered&&) = default;
        ~Entered();
        State& state() { return *store_->state_; }
        State* operator->() { return &state(); }
        const StorageEnvironment& environment() const { return store_->environment_; }
        // Writes what the file must hold for the current state.
        Status save();

    private:
        friend class StorageStateStore;
        Entered(StorageStateStore* store, std::unique_lock<std::mutex> lock);
        StorageStateStore* store_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    // "failed" once an earlier step stopped abnormally while it held the state.
    Result<Entered> enter();
    // Fixed at construction, so it is read without the lock.
    const StorageEnvironment& environment() const { return environment_; }

private:
    StorageEnvironment environment_;
    std::mutex mutex_;
    bool poisoned_ = false;
    std::optional<State> state_;
};

}  // namespace tessellarium::own_storage
