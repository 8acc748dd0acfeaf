#pragma once

// The key store: fresh 32-byte secrets protected so that only this user on this machine gets them
// back. It prefers an RSA key held by the TPM and falls back to a master key kept by the desktop's
// secret keeper. The protected form is a handle, plain text the caller keeps: a profile tag then
// lowercase hexadecimal. The platform parts sit behind the interfaces below, so this logic is the
// same everywhere and is tested with fakes.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "key_labels/key_labels.h"
#include "keystore/hex.h"
#include "keystore/secret_bytes.h"

namespace tessellarium::keystore {

// The error words the front end branches on. The key store itself produces "unsupported",
// "failed" and, for an unlock prompt the user dismissed, "cancelled"; the rest belong to the
// biometric commands.
enum class KeyStoreError { unsupported, cancelled, gone, unenrolled, failed };

std::string_view key_store_error_word(KeyStoreError error);

template <class T>
class [[nodiscard]] KeyStoreResult {
public:
    // The async runtime needs a default value; it is a failure, never a silent success.
    KeyStoreResult() : storage_(std::in_place_index<1>, KeyStoreError::failed) {}
    KeyStoreResult(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    KeyStoreResult(KeyStoreError error) : storage_(std::in_place_index<1>, error) {}

    bool has_value() const { return storage_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(storage_); }
    const T& value() const& { return std::get<0>(storage_); }
    T&& value() && { return std::get<0>(std::move(storage_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    KeyStoreError error() const { return std::get<1>(storage_); }

private:
    std::variant<T, KeyStoreError> storage_;
};

// One use of the key store. Handles of one profile never open under another: the tags differ,
// the TPM key is the profile's own, and the label binds the secret keeper's seal.
struct KeyStoreProfile {
    std::string_view tpm_tag;
    std::string_view dpapi_tag;
    std::string_view label;
    std::string_view key_name;
};

inline constexpr KeyStoreProfile DEVICE_PROFILE{"tp1.", "dp1.", key_labels::kDeviceWrapLabel,
                                                "Tessellarium-device-1"};
inline constexpr KeyStoreProfile OWN_STORAGE_PROFILE{
    "to1.", "do1.", key_labels::kOwnStorageSecretLabel, "Tessellarium-own-storage-1"};

inline constexpr std::size_t device_secret_size = 32;

// A new secret and the handle that gives it back.
struct WrappedSecret {
    std::string handle;
    SecretText secret;  // 64 lowercase hexadecimal characters
};

// ---- TPM ----

// One TPM-held key, loaded for the length of one call.
class TpmKey {
public:
    virtual ~TpmKey() = default;
    // RSA-OAEP (SHA-256, no label).
    virtual std::optional<Bytes> encrypt(std::span<const std::uint8_t> plaintext) = 0;
    virtual std::optional<SecretBytes> decrypt(std::span<const std::uint8_t> ciphertext) = 0;
};

struct TpmKeyOpening {
    enum class Status { opened, missing, failed };
    Status status = Status::failed;
    std::unique_ptr<TpmKey> key;  // set when opened
};

// An open connection to the TPM and to the persisted keys of its profiles.
class TpmSession {
public:
    virtual ~TpmSession() = default;
    // `missing` only when no key of that name exists at all; a key that exists but cannot be
    // used is `failed`, so it is never replaced.
    virtual TpmKeyOpening open_key(std::string_view key_name) = 0;
    virtual std::unique_ptr<TpmKey> create_key(std::string_view key_name) = 0;
    virtual void delete_key(std::string_view key_name) = 0;
};

class Tpm {
public:
    virtual ~Tpm() = default;
    // Nothing when there is no usable TPM.
    virtual std::unique_ptr<TpmSession> open() = 0;
};

// ---- the desktop's secret keeper ----

// What the secret keeper gives for a profile: its master keys (normally one), or why not.
struct MasterKeys {
    enum class Status {
        found,        // `keys` holds at least one
        unreachable,  // no secret keeper on this desktop
        locked,       // the keeper is there but locked; a passing state
        cancelled,    // the user dismissed the unlock prompt, or left it unanswered
        failed,
    };
    Status status = Status::failed;
    std::vector<SecretBytes> keys;
};

class SecretKeeper {
public:
    virtual ~SecretKeeper() = default;
    // The profile's master key, created when there is none yet. Never asks the user anything.
    virtual MasterKeys master_key_for_wrap(const KeyStoreProfile& profile) = 0;
    // The profile's existing master keys. Asks the user to unlock the keeper only when
    // `interactive` is true.
    virtual MasterKeys master_keys_for_unwrap(const KeyStoreProfile& profile, bool interactive) = 0;
};

// ---- serialisation ----

// Held while a profile's key is created, used or deleted, so that no call deletes a key that
// another call has just used for the handle it returns, and two first wraps never make two keys.
class ProfileLockHold {
public:
    virtual ~ProfileLockHold() = default;
};

class ProfileLocks {
public:
    virtual ~ProfileLocks() = default;
    // Blocks until the lock of that name is held; nothing when it cannot be taken.
    virtual std::unique_ptr<ProfileLockHold> hold(std::string_view lock_name) = 0;
};

std::string tpm_lock_name(const KeyStoreProfile& profile);
std::string secret_keeper_lock_name(const KeyStoreProfile& profile);

// The platform parts the key store works over. A missing TPM or secret keeper is a null pointer.
struct KeyStorePlatform {
    Tpm* tpm = nullptr;
    SecretKeeper* secret_keeper = nullptr;
    ProfileLocks* locks = nullptr;
};

// The key store's platform parts as the program keeps them for its whole run.
class KeyStoreService {
public:
    virtual ~KeyStoreService() = default;
    virtual KeyStorePlatform platform() = 0;
};

// A new random secret and its handle: a TPM handle when the TPM works, else a handle of the
// secret keeper. "unsupported" when neither can protect a secret; "failed" when the secret keeper
// is there but locked (a passing state, unlike the absence of any protection).
KeyStoreResult<WrappedSecret> key_store_wrap(const KeyStoreProfile& profile,
                                             KeyStorePlatform& platform);

// The secret of a handle of this profile as 64 lowercase hexadecimal characters. "failed" for
// every failure except an unlock prompt the user dismissed, which is "cancelled". Never creates,
// changes or deletes a key.
KeyStoreResult<SecretText> key_store_unwrap(const KeyStoreProfile& profile, std::string_view handle,
                                            KeyStorePlatform& platform, bool interactive = false);

// True when the TPM path can be used on this machine.
bool key_store_tpm_usable(KeyStorePlatform& platform);

}  // namespace tessellarium::keystore
