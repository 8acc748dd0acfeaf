#include "keystore_commands/keystore_commands.h"

namespace tessellarium::keystore {

nlohmann::json key_grant_json(const KeyGrant& grant) {
    nlohmann::json reply;
    reply["handle"] = grant.handle;
    // The reply is the end of the wiped buffer: the JSON text goes to the page as it stands.
    reply["secret"] = std::string(grant.secret.view());
    return reply;
}

KeyStoreResult<KeyGrant> device_key_create(KeyStorePlatform& platform) {
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    if (!wrapped)
        return wrapped.error();
    return KeyGrant{std::move(wrapped.value().handle), std::move(wrapped.value().secret)};
}

KeyStoreResult<SecretText> device_key_open(KeyStorePlatform& platform, std::string_view handle,
                                           bool interactive) {
    auto secret = key_store_unwrap(DEVICE_PROFILE, handle, platform, interactive);
    if (!secret && secret.error() != KeyStoreError::cancelled)
        return KeyStoreError::failed;
    return secret;
}

bool biometric_tpm_missing(KeyStorePlatform& platform) {
    return !key_store_tpm_usable(platform);
}

bool biometric_available() {
    return false;
}

KeyStoreResult<KeyGrant> biometric_key_create(std::string_view, std::string_view) {
    return KeyStoreError::unsupported;
}

KeyStoreResult<std::string> biometric_key_open(std::string_view, std::string_view,
                                               std::string_view) {
    // Malformed handles and well-formed ones alike: no credential of this kind exists here, and
    // "gone" would ask the user to set up again something this platform cannot hold.
    return KeyStoreError::failed;
}

void biometric_key_delete(std::string_view) {
    // There is no credential of ours on this platform, so nothing is ever deleted.
}

bool biometric_authenticate(std::string_view, std::string_view) {
    return false;
}

}  // namespace tessellarium::keystore
