/*
 * Keeps the storage state in memory, mirrors part of it in a JSON record on disk, and encrypts the
 * account secret held in that record. Work goes through StorageStateStore::enter, which locks the
 * store, loads the record on first use, ends an expired restore session and hands out an Entered;
 * its save writes a snapshot back. Secrets are sealed with AES-256-GCM under a key derived from a
 * key store data key and the pin, so a sealed secret opens only with the pin it was made for.
 */
#include "own_storage/state.h"

#include "files/replace_file.h"
#include "own_storage/records.h"
#include "own_storage/storage_address.h"
#include "text/hex.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <sstream>

namespace tessellarium::own_storage {

namespace {

using nlohmann::json;

// Fixed for good: every sealed secret depends on it.
constexpr std::string_view seal_label = "tessellarium-own-storage-seal-v1";
// Stops the build if an edit changes the label's length. An edit that keeps the length would pass,
// yet still make existing sealed secrets impossible to open.
static_assert(seal_label.size() == 32);

// dump adds the quotes and escapes. It throws on text that is not valid UTF-8, so such a value
// cannot be written to the record.
std::string quoted(const std::string& text) {
    return json(text).dump();
}

std::string port_json(const std::optional<std::uint16_t>& port) {
    return port ? std::to_string(*port) : "null";
}

// The reader also takes a record written as an array of its values in key order.
std::optional<json> as_object(const json& value, std::initializer_list<const char*> keys) {
    if (value.is_object()) {
        return value;
    }
    // A shorter array leaves its last keys absent, and the caller decides whether it can do
    // without them: ["s3","h"] read as a Last has no port. A longer array is refused, as its extra
    // values have no key.
    if (!value.is_array() || value.size() > keys.size()) {
        return std::nullopt;
    }
    json object = json::object();
    std::size_t index = 0;
    for (const char* key : keys) {
        if (index < value.size()) {
            object[key] = value[index];
        }
        ++index;
    }
    return object;
}

// Missing, null and non-string values all give nullopt; an empty string is accepted.
std::optional<std::string> required_string(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Absent and null read as no port; anything else must be an integer 0..65535.
bool read_port(const json& object, std::optional<std::uint16_t>& port) {
    auto found = object.find("port");
    if (found == object.end() || found->is_null()) {
        port.reset();
        return true;
    }
    // The range is tested before the cast, which would turn 65536 into 0. Negative numbers and
    // fractions such as 443.0 are not unsigned in the parsed JSON and are refused as well.
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(found->get<std::uint64_t>());
    return true;
}

// The two kinds have different key lists, so for an array the first element must be looked at
// before the values can be given names. An unknown or missing kind matches neither branch below
// and gives nullopt.
std::optional<Target> read_target(const json& value) {
    std::optional<json> object;
    if (value.is_array() && !value.empty() && value[0] == "s3") {
        object = as_object(value, {"kind", "bucket", "region", "style", "key_id"});
    } else if (value.is_array() && !value.empty() && value[0] == "webdav") {
        object = as_object(value, {"kind", "folder", "user"});
    } else if (value.is_object()) {
        object = value;
    }
    if (!object) {
        return std::nullopt;
    }
    auto kind = required_string(*object, "kind");
    if (kind == "s3") {
        auto bucket = required_string(*object, "bucket");
        auto region = required_string(*object, "region");
        auto style = required_string(*object, "style");
        auto key_id = required_string(*object, "key_id");
        if (!bucket || !region || !style || !key_id || (*style != "path" && *style != "host")) {
            return std::nullopt;
        }
        return S3Target{*bucket, *region, *style, *key_id};
    }
    if (kind == "webdav") {
        auto folder = required_string(*object, "folder");
        auto user = required_string(*object, "user");
        if (!folder || !user) {
            return std::nullopt;
        }
        return WebDavTarget{*folder, *user};
    }
    return std::nullopt;
}

std::optional<Pin> read_pin(const json& value) {
    auto object = as_object(value, {"account", "host", "port", "target"});
    if (!object) {
        return std::nullopt;
    }
    auto account = required_string(*object, "account");
    auto host = required_string(*object, "host");
    Pin pin;
    auto target = object->find("target");
    // read_port also fills pin.port while it is being tested. The target iterator points into
    // object, which therefore has to live until read_target has run.
    if (!account || !host || target == object->end() || !read_port(*object, pin.port)) {
        return std::nullopt;
    }
    auto read = read_target(*target);
    if (!read) {
        return std::nullopt;
    }
    pin.account = *account;
    pin.host = *host;
    pin.target = *read;
    return pin;
}

// Checks only that the three strings are present. Their hex form and lengths are tested in
// unseal_storage_secret, so a record with a damaged secret still loads and fails when it is
// opened.
std::optional<Sealed> read_sealed(const json& value) {
    auto object = as_object(value, {"handle", "nonce", "sealed"});
    if (!object) {
        return std::nullopt;
    }
    auto handle = required_string(*object, "handle");
    auto nonce = required_string(*object, "nonce");
    auto sealed = required_string(*object, "sealed");
    if (!handle || !nonce || !sealed) {
        return std::nullopt;
    }
    return Sealed{*handle, *nonce, *sealed};
}

std::optional<Last> read_last(const json& value) {
    auto object = as_object(value, {"kind", "host", "port"});
    if (!object) {
        return std::nullopt;
    }
    auto kind = required_string(*object, "kind");
    auto host = required_string(*object, "host");
    Last last;
    if (!kind || (*kind != "s3" && *kind != "webdav") || !host || !read_port(*object, last.port)) {
        return std::nullopt;
    }
    last.kind = *kind;
    last.host = *host;
    return last;
}

// Takes the larger of two measurements, since a steady clock may stand still while the machine
// sleeps and a wall clock can be set back. A clock that went backwards counts as 0 instead of
// wrapping to a huge number. Parts of a second are cut off: 59,999 ms count as 59 s.
bool elapsed_at_least(const Instant& since, std::chrono::steady_clock::time_point now,
                      std::uint64_t now_ms, std::uint64_t seconds) {
    auto monotonic =
        now > since.monotonic
            ? std::chrono::duration_cast<std::chrono::seconds>(now - since.monotonic).count()
            : 0;
    std::uint64_t wall = now_ms > since.wall_ms ? (now_ms - since.wall_ms) / 1000 : 0;
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(monotonic), wall) >= seconds;
}

}  // namespace

// std::string frees its buffer without clearing it, so the secret is zeroed first.
HeldSecret::~HeldSecret() {
    wipe(secret);
}
// Resetting State::restore_session runs this, so ending a session also zeroes its secret.
RestoreSession::~RestoreSession() {
    wipe(secret);
}

// Writes all five keys each time, with null for what is absent, in the order parse_disk lists
// them. That order is also the one by which the array form is read, so the two must change
// together.
std::string disk_json(const Disk& disk) {
    std::string out = "{\"pin\":" + (disk.pin ? pin_json(*disk.pin) : std::string("null"));
    out += ",\"sealed\":";
    out += disk.sealed ? "{\"handle\":" + quoted(disk.sealed->handle) +
                             ",\"nonce\":" + quoted(disk.sealed->nonce) +
                             ",\"sealed\":" + quoted(disk.sealed->sealed) + "}"
                       : std::string("null");
    out += std::string(",\"stopped\":") + (disk.stopped ? "true" : "false");
    out += ",\"last\":";
    out += disk.last
               ? "{\"kind\":" + quoted(disk.last->kind) + ",\"host\":" + quoted(disk.last->host) +
                     ",\"port\":" + port_json(disk.last->port) + "}"
               : std::string("null");
    out += ",\"pauseUntil\":" +
           (disk.pause_until ? std::to_string(*disk.pause_until) : std::string("null")) + "}";
    return out;
}

// All or nothing: one malformed field refuses the whole record, so a caller never gets half of it.
// Missing keys keep the defaults of Disk, and unknown keys in an object are ignored.
std::optional<Disk> parse_disk(std::string_view text) {
    auto parsed = parse_json_unique_keys(text);
    if (!parsed) {
        return std::nullopt;
    }
    auto object = as_object(*parsed, {"pin", "sealed", "stopped", "last", "pauseUntil"});
    if (!object) {
        return std::nullopt;
    }
    Disk disk;
    auto present = [&](const char* key) -> const json* {
        auto found = object->find(key);
        return found == object->end() ? nullptr : &*found;
    };
    if (const json* pin = present("pin"); pin && !pin->is_null()) {
        disk.pin = read_pin(*pin);
        if (!disk.pin) {
            return std::nullopt;
        }
    }
    if (const json* sealed = present("sealed"); sealed && !sealed->is_null()) {
        disk.sealed = read_sealed(*sealed);
        if (!disk.sealed) {
            return std::nullopt;
        }
    }
    // Unlike the other four fields, null is not taken as absent here and refuses the record.
    if (const json* stopped = present("stopped")) {
        if (!stopped->is_boolean()) {
            return std::nullopt;
        }
        disk.stopped = stopped->get<bool>();
    }
    if (const json* last = present("last"); last && !last->is_null()) {
        disk.last = read_last(*last);
        if (!disk.last) {
            return std::nullopt;
        }
    }
    if (const json* pause = present("pauseUntil"); pause && !pause->is_null()) {
        if (!pause->is_number_unsigned()) {
            return std::nullopt;
        }
        disk.pause_until = pause->get<std::uint64_t>();
    }
    return disk;
}

// For state.json this gives state.json.partial in the same folder, so the later rename stays
// within one file system.
std::filesystem::path partial_path(const std::filesystem::path& path) {
    auto sibling = path;
    return sibling.replace_extension("json.partial");
}

// For state.json this gives state.unreadable.json.
std::filesystem::path unreadable_path(const std::filesystem::path& path) {
    auto sibling = path;
    return sibling.replace_extension("unreadable.json");
}

// Reports no errors: a record that is missing, cannot be opened or does not parse gives an empty
// Disk, and the program starts as if nothing had been stored.
Disk read_storage_state(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Disk{};
    }
    std::stringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        return Disk{};
    }
    file.close();
    if (auto disk = parse_disk(content.str())) {
        return *disk;
    }
    // Moved aside because the next save would otherwise overwrite the record. If the rename fails,
    // the error is dropped and the empty Disk is returned all the same.
    std::error_code ignored;
    std::filesystem::rename(path, unreadable_path(path), ignored);
    return Disk{};
}

// Without a path this fails with "io", so a store that has no file can be entered but not saved.
// Mode 0600 lets only the file's owner read the record.
Status write_storage_state(const std::optional<std::filesystem::path>& path, const Disk& disk) {
    if (!path) {
        return fail("io");
    }
    std::string text = disk_json(disk);
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) {
        return fail("io");
    }
    // Flushed, renamed over the record, and the folder flushed too, so the new record survives a
    // crash that follows the rename.
    if (files::replace_file(*path, partial_path(*path), text, 0600)) {
        return fail("io");
    }
    return tessellarium::ok();
}

// The pinned account is written if it may be kept on disk, otherwise the previous one if that may.
// So while an account that must not be stored is in use, the record still holds the earlier one.
// last and pause_until are written in either case.
Disk snapshot_storage_state(const State& state) {
    Disk disk;
    const PinnedAccount* account = nullptr;
    if (state.pinned && state.pinned->keep_on_disk) {
        account = &*state.pinned;
    } else if (state.previous && state.previous->keep_on_disk) {
        account = &*state.previous;
    }
    if (account) {
        disk.pin = account->pin;
        disk.sealed = account->sealed;
        // stopped is stored only along with a sealed secret; without one it is written as false.
        disk.stopped = account->sealed ? account->stopped : false;
    }
    disk.last = state.last;
    disk.pause_until = state.pause_until;
    return disk;
}

// An account saved from state.previous comes back as state.pinned. Sealed data without a pin is
// not carried over.
State state_from_disk(const Disk& disk) {
    State state;
    state.pause_until = disk.pause_until;
    state.last = disk.last;
    if (disk.pin) {
        PinnedAccount pinned;
        pinned.pin = *disk.pin;
        pinned.sealed = disk.sealed;
        // It came from the disk, so it may go back there; without this the next snapshot would
        // leave the account out of the record.
        pinned.keep_on_disk = true;
        pinned.stopped = disk.stopped;
        state.pinned = std::move(pinned);
    }
    return state;
}

// Ends the session once it reaches its total age or its idle limit. The id is remembered in
// expired_session only if the session was still in use when it grew too old; an idle one ends
// without a trace.
void expire_restore_session(State& state, std::chrono::steady_clock::time_point now,
                            std::uint64_t now_ms) {
    if (!state.restore_session) {
        return;
    }
    const auto& session = *state.restore_session;
    bool old = elapsed_at_least(session.started, now, now_ms, session_age_limit_seconds);
    bool idle = elapsed_at_least(session.last_used, now, now_ms, session_idle_limit_seconds);
    if (old) {
        if (!idle) {
            // session refers into the optional, so the id has to be copied before the reset.
            state.expired_session = session.id;
        }
        state.restore_session.reset();
    } else if (idle) {
        state.restore_session.reset();
    }
}

std::uint64_t storage_clock_ms() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 gives 0, as a negative count would wrap to a huge unsigned value.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Returns the raw bytes as a std::string, which lets callers clear them with wipe.
std::optional<std::string> hex_decode_lower(std::string_view text) {
    if (!is_lower_hex(text)) {
        return std::nullopt;
    }
    auto bytes = hex_decode(text);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// The data key must be 64 hex digits, 32 bytes. HMAC-SHA-256 over the label and the pin's JSON
// gives 32 raw bytes, the size of an AES-256 key. Any change to what pin_json writes for a pin
// gives another key, and secrets sealed before it no longer open.
Result<std::string> derive_seal_key(std::string_view data_key_hex, const Pin& pin) {
    auto data_key = hex_decode_lower(data_key_hex);
    if (!data_key || data_key->size() != 32) {
        return fail("failed");
    }
    std::string message = std::string(seal_label) + pin_json(pin);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool made = HMAC(EVP_sha256(), data_key->data(), static_cast<int>(data_key->size()),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(), out,
                     &length) != nullptr;
    wipe(*data_key);
    if (!made || length != 32) {
        return fail("failed");
    }
    return std::string(reinterpret_cast<char*>(out), length);
}

namespace {

// Frees the context on each way out of the function. Creation can return null, so users test
// context first. A copy would free the same context twice.
struct CipherContext {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

// The key store supplies a data key and a handle to it; the handle is stored with the result so
// that unsealing can ask for the same key. The sealed field is the ciphertext followed by a
// 16-byte tag, so a 40-byte secret gives 56 bytes, or 112 hex digits.
Result<Sealed> seal_storage_secret(const StorageEnvironment& environment, const Pin& pin,
                                   std::string_view secret) {
    auto wrapped = environment.wrap();
    if (!wrapped) {
        return fail(std::string(keystore::key_store_error_word(wrapped.error())));
    }
    auto key = derive_seal_key(wrapped->secret, pin);
    if (!key) {
        return key.failure();
    }
    // Drawn afresh for each call, since GCM loses its protection if a nonce repeats under one key.
    // It need not be secret and is stored beside the ciphertext.
    unsigned char nonce[12];
    if (RAND_bytes(nonce, sizeof nonce) != 1) {
        wipe(*key);
        return fail("failed");
    }
    // The pin is authenticated but not encrypted, so unsealing has to present the same JSON.
    std::string aad = pin_json(pin);
    CipherContext cipher;
    std::string out(secret.size() + 16, '\0');
    int length = 0;
    int final_length = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // The chain stops at the first failure, and its order matters: the pin goes in with a null
    // output before the text, and the tag exists only after the final step. The second update
    // overwrites length, which then counts ciphertext bytes alone.
    bool ok =
        cipher.context &&
        EVP_EncryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key->data()), nonce) == 1 &&
        EVP_EncryptUpdate(cipher.context, nullptr, &length,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(cipher.context, bytes, &length,
                          reinterpret_cast<const unsigned char*>(secret.data()),
                          static_cast<int>(secret.size())) == 1 &&
        EVP_EncryptFinal_ex(cipher.context, bytes + length, &final_length) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, 16, bytes + secret.size()) == 1;
    // Wiped before the result is looked at, so that success and failure both pass through it.
    wipe(*key);
    if (!ok) {
        return fail("failed");
    }
    return Sealed{wrapped->handle, hex_lower(std::span<const std::uint8_t>(nonce, sizeof nonce)),
                  hex_lower(std::span<const std::uint8_t>(bytes, out.size()))};
}

// Reverses seal_storage_secret. A wrong pin, nonce, ciphertext or tag ends in the same "failed";
// an error from the key store keeps its own word.
Result<std::string> unseal_storage_secret(const StorageEnvironment& environment, const Pin& pin,
                                          const Sealed& sealed) {
    auto data_key = environment.unwrap(sealed.handle);
    if (!data_key) {
        return fail(std::string(keystore::key_store_error_word(data_key.error())));
    }
    auto key = derive_seal_key(*data_key, pin);
    auto nonce = hex_decode_lower(sealed.nonce);
    auto box = hex_decode_lower(sealed.sealed);
    // The box must hold at least the tag, or the subtraction of 16 below would wrap around. An
    // empty secret is allowed and leaves exactly 16 bytes.
    if (!key || !nonce || nonce->size() != 12 || !box || box->size() < 16) {
        if (key) {
            wipe(*key);
        }
        return fail("failed");
    }
    std::string aad = pin_json(pin);
    std::size_t text_length = box->size() - 16;
    std::string plain(text_length, '\0');
    CipherContext cipher;
    int length = 0;
    int final_length = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The tag is set before the final step, because that is where it is compared. Until then plain
    // holds unverified text, which is why a failure wipes it instead of returning it.
    bool ok = cipher.context &&
              EVP_DecryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key->data()),
                                 reinterpret_cast<const unsigned char*>(nonce->data())) == 1 &&
              EVP_DecryptUpdate(cipher.context, nullptr, &length,
                                reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(cipher.context, out, &length,
                                reinterpret_cast<const unsigned char*>(box->data()),
                                static_cast<int>(text_length)) == 1 &&
              EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG, 16,
                                  box->data() + text_length) == 1 &&
              EVP_DecryptFinal_ex(cipher.context, out + length, &final_length) == 1;
    wipe(*key);
    if (!ok || !is_valid_utf8(plain)) {
        wipe(plain);
        return fail("failed");
    }
    return plain;
}

// Reads nothing yet; the record is loaded by the first enter().
StorageStateStore::StorageStateStore(StorageEnvironment environment)
    : environment_(std::move(environment)) {}

StorageStateStore::Entered::Entered(StorageStateStore* store, std::unique_lock<std::mutex> lock)
    : store_(store), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

// More uncaught exceptions than at entry means that this step is being left by a throw. Comparing
// counts, not testing for any, keeps a step run during some other unwinding from being blamed. A
// handle whose lock was moved away does nothing. The mutex is still held here, as lock_ is
// released after this body.
StorageStateStore::Entered::~Entered() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        // A step that stopped half-way may have left the state inconsistent: end the restore
        // session and refuse every later step of this run.
        store_->poisoned_ = true;
        if (store_->state_) {
            store_->state_->restore_session.reset();
            store_->state_->restore_open = false;
        }
    }
}

// Writes the whole snapshot while the handle holds the lock, so no other step can change the state
// in between. Changes not followed by a save stay in memory only.
Status StorageStateStore::Entered::save() {
    return write_storage_state(store_->environment_.file, snapshot_storage_state(state()));
}

// The returned handle keeps the mutex until it is destroyed. The mutex is not recursive, so a
// thread must not enter again while it still holds a handle.
Result<StorageStateStore::Entered> StorageStateStore::enter() {
    std::unique_lock lock(mutex_);
    if (poisoned_) {
        return fail("failed");
    }
    // Loaded once per store; later changes to the file by others are not noticed and the next save
    // replaces them.
    if (!state_) {
        state_ =
            state_from_disk(environment_.file ? read_storage_state(*environment_.file) : Disk{});
    }
    // Runs at each entry, before the caller sees the state, so a step does not start with a
    // session that is already past its limits.
    expire_restore_session(*state_, environment_.monotonic(), environment_.wall_ms());
    return Entered(this, std::move(lock));
}

}  // namespace tessellarium::own_storage
