/*
 * Wraps a fresh random secret into a text handle and later turns that handle back into the secret.
 * Wrapping tries the TPM first and, on any trouble there, starts over with a new secret under the
 * secret keeper's master key; both paths open what they sealed before they return a handle.
 * Unwrapping follows the handle's tag to one path and never falls back to the other.
 */
#include "keystore/key_store.h"

#include "keystore/master_key_seal.h"

namespace tessellarium::keystore {

std::string_view key_store_error_word(KeyStoreError error) {
    switch (error) {
        case KeyStoreError::unsupported:
            return "unsupported";
        case KeyStoreError::cancelled:
            return "cancelled";
        case KeyStoreError::gone:
            return "gone";
        case KeyStoreError::unenrolled:
            return "unenrolled";
        case KeyStoreError::failed:
            return "failed";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can still warn about a new enumerator left out.
    return "failed";
}

// The suffix keeps the two locks of a profile apart: the device profile uses
// "Tessellarium-device-1.tpm" here and "Tessellarium-device-1.secret" for the keeper.
std::string tpm_lock_name(const KeyStoreProfile& profile) {
    return std::string(profile.key_name) + ".tpm";
}

std::string secret_keeper_lock_name(const KeyStoreProfile& profile) {
    return std::string(profile.key_name) + ".secret";
}

namespace {

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A platform without locks counts as a lock that cannot be taken, so callers need one null check
// for both.
std::unique_ptr<ProfileLockHold> hold_lock(KeyStorePlatform& platform, const std::string& name) {
    if (!platform.locks)
        return nullptr;
    return platform.locks->hold(name);
}

// Gives nothing on every failure, which sends key_store_wrap to the secret keeper. The hold is
// declared before the session and the key, so it is destroyed after them and the lock covers all
// their work.
std::optional<WrappedSecret> wrap_with_tpm(const KeyStoreProfile& profile,
                                           KeyStorePlatform& platform) {
    if (!platform.tpm)
        return std::nullopt;
    auto hold = hold_lock(platform, tpm_lock_name(profile));
    if (!hold)
        return std::nullopt;
    auto session = platform.tpm->open();
    if (!session)
        return std::nullopt;

    bool created = false;
    std::unique_ptr<TpmKey> key;
    // Only a missing key leads to creation. A failed opening leaves `key` null and ends the
    // attempt, because a new key in its place would orphan the handles made with the old one.
    TpmKeyOpening opening = session->open_key(profile.key_name);
    if (opening.status == TpmKeyOpening::Status::opened) {
        key = std::move(opening.key);
    } else if (opening.status == TpmKeyOpening::Status::missing) {
        key = session->create_key(profile.key_name);
        created = key != nullptr;
    }
    if (!key)
        return std::nullopt;

    // A key made here stays even when the random source fails: it is sound, only unused.
    auto secret = random_bytes(device_secret_size);
    if (!secret)
        return std::nullopt;

    // The round trip proves that the key can give the secret back before a handle leaves here.
    std::optional<Bytes> ciphertext = key->encrypt(secret->view());
    std::optional<SecretBytes> round_trip;
    if (ciphertext)
        round_trip = key->decrypt(*ciphertext);
    if (ciphertext && !ciphertext->empty() && round_trip &&
        constant_time_equal(round_trip->view(), secret->view())) {
        return WrappedSecret{std::string(profile.tpm_tag) + hex_lower(*ciphertext),
                             hex_secret(secret->view())};
    }
    // The key object is let go before the persisted key it refers to may be deleted.
    key.reset();
    // Only a key this call made may go; one that existed before holds other handles.
    if (created)
        session->delete_key(profile.key_name);
    return std::nullopt;
}

// The error tells the caller whether waiting may help: "unsupported" when there is no keeper or
// the cryptography does not work, "failed" when the keeper is there but gave no key or its lock
// could not be taken.
KeyStoreResult<WrappedSecret> wrap_with_secret_keeper(const KeyStoreProfile& profile,
                                                      KeyStorePlatform& platform) {
    if (!platform.secret_keeper)
        return KeyStoreError::unsupported;
    auto secret = random_bytes(device_secret_size);
    if (!secret)
        return KeyStoreError::unsupported;
    MasterKeys master;
    {
        // The lock covers only the lookup, where a first call may create the master key. Sealing
        // works on the keys already held in `master` and needs no lock.
        auto hold = hold_lock(platform, secret_keeper_lock_name(profile));
        if (!hold)
            return KeyStoreError::failed;
        master = platform.secret_keeper->master_key_for_wrap(profile);
    }
    switch (master.status) {
        case MasterKeys::Status::found:
            break;
        case MasterKeys::Status::unreachable:
            return KeyStoreError::unsupported;
        case MasterKeys::Status::locked:
        case MasterKeys::Status::cancelled:
        case MasterKeys::Status::failed:
            return KeyStoreError::failed;
    }
    if (master.keys.empty())
        return KeyStoreError::failed;
    const SecretBytes& master_key = master.keys.front();
    // The profile's label goes into the seal, so opening the blob needs the same label as well as
    // the same key.
    auto blob = seal_with_master_key(master_key.view(), profile.label, secret->view());
    if (!blob)
        return KeyStoreError::unsupported;
    auto check = open_with_master_key(master_key.view(), profile.label, *blob);
    if (!check || !constant_time_equal(check->view(), secret->view()))
        return KeyStoreError::unsupported;
    return WrappedSecret{std::string(profile.dpapi_tag) + hex_lower(*blob),
                         hex_secret(secret->view())};
}

KeyStoreResult<SecretBytes> unwrap_with_tpm(const KeyStoreProfile& profile,
                                            std::span<const std::uint8_t> ciphertext,
                                            KeyStorePlatform& platform) {
    if (!platform.tpm)
        return KeyStoreError::failed;
    // Unwrapping takes the lock that wrapping takes, so a wrap that deletes its own new key cannot
    // do so in the middle of this decryption.
    auto hold = hold_lock(platform, tpm_lock_name(profile));
    if (!hold)
        return KeyStoreError::failed;
    auto session = platform.tpm->open();
    if (!session)
        return KeyStoreError::failed;
    TpmKeyOpening opening = session->open_key(profile.key_name);
    // A missing key is a plain failure here: a newly created one could not open an old ciphertext.
    if (opening.status != TpmKeyOpening::Status::opened || !opening.key)
        return KeyStoreError::failed;
    auto plaintext = opening.key->decrypt(ciphertext);
    if (!plaintext)
        return KeyStoreError::failed;
    return std::move(*plaintext);
}

KeyStoreResult<SecretBytes> unwrap_with_secret_keeper(const KeyStoreProfile& profile,
                                                      std::span<const std::uint8_t> blob,
                                                      KeyStorePlatform& platform,
                                                      bool interactive) {
    // A malformed blob is refused before the keeper is asked, so it can never cause a prompt.
    if (blob.size() !=
            1 + master_key_seal_nonce_size + device_secret_size + master_key_seal_tag_size ||
        blob[0] != master_key_seal_version)
        return KeyStoreError::failed;
    if (!platform.secret_keeper)
        return KeyStoreError::failed;
    MasterKeys master = platform.secret_keeper->master_keys_for_unwrap(profile, interactive);
    if (master.status == MasterKeys::Status::cancelled)
        return KeyStoreError::cancelled;
    if (master.status != MasterKeys::Status::found)
        return KeyStoreError::failed;
    // The keeper may return several master keys and the blob does not say which one sealed it, so
    // each is tried until one opens it.
    for (const SecretBytes& master_key : master.keys) {
        if (auto secret = open_with_master_key(master_key.view(), profile.label, blob))
            return std::move(*secret);
    }
    return KeyStoreError::failed;
}

}  // namespace

KeyStoreResult<WrappedSecret> key_store_wrap(const KeyStoreProfile& profile,
                                             KeyStorePlatform& platform) {
    if (auto wrapped = wrap_with_tpm(profile, platform))
        return std::move(*wrapped);
    return wrap_with_secret_keeper(profile, platform);
}

KeyStoreResult<SecretText> key_store_unwrap(const KeyStoreProfile& profile, std::string_view handle,
                                            KeyStorePlatform& platform, bool interactive) {
    // The tag alone picks the path, and a handle with neither of this profile's tags is refused
    // before any platform part is touched.
    bool tpm_form = starts_with(handle, profile.tpm_tag);
    if (!tpm_form && !starts_with(handle, profile.dpapi_tag))
        return KeyStoreError::failed;
    std::string_view hex =
        handle.substr(tpm_form ? profile.tpm_tag.size() : profile.dpapi_tag.size());
    auto blob = hex_decode(hex);
    if (!blob || blob->empty())
        return KeyStoreError::failed;
    KeyStoreResult<SecretBytes> secret =
        tpm_form ? unwrap_with_tpm(profile, *blob, platform)
                 : unwrap_with_secret_keeper(profile, *blob, platform, interactive);
    if (!secret)
        return secret.error();
    // Checked for both paths, since the TPM path returns whatever length decrypted. 32 bytes
    // become the promised 64 characters.
    if (secret.value().size() != device_secret_size)
        return KeyStoreError::failed;
    return hex_secret(secret.value().view());
}

// Opens a session as a probe and drops it at once; no key is opened or created.
bool key_store_tpm_usable(KeyStorePlatform& platform) {
    return platform.tpm && platform.tpm->open() != nullptr;
}

}  // namespace tessellarium::keystore
