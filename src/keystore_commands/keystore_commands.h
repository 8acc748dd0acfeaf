#pragma once

// The bodies of the eight key-store commands, with their arguments already read. Each runs on the
// blocking pool and answers a value or a key-store error word; registering one in the command
// table is a single line. None of them checks the calling window: the command permissions admit
// them for "main" only.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "keystore/key_store.h"

namespace tessellarium::keystore {

// The reply of the key-creating commands, written {"handle", "secret"} in that order (the JSON
// library writes keys sorted, which gives that order).
struct KeyGrant {
    std::string handle;
    SecretText secret;
};

nlohmann::json key_grant_json(const KeyGrant& grant);

// A new device secret: "unsupported" when no protection works, "failed" for a passing fault.
KeyStoreResult<KeyGrant> device_key_create(KeyStorePlatform& platform);

// The secret of a device handle. `interactive` lets the secret keeper ask the user to unlock it;
// a dismissed or unanswered prompt is "cancelled", every other failure "failed".
KeyStoreResult<SecretText> device_key_open(KeyStorePlatform& platform, std::string_view handle,
                                           bool interactive);

// True when this machine has no usable TPM.
bool biometric_tpm_missing(KeyStorePlatform& platform);

// This platform has no biometric credential store that verifies the user before a key is used,
// so biometric keys are never available here; stored biometric handles keep their form and are
// refused. The arguments are those of the command, unused here.
bool biometric_available();
KeyStoreResult<KeyGrant> biometric_key_create(std::string_view reason,
                                              std::string_view cancel_label);
KeyStoreResult<std::string> biometric_key_open(std::string_view handle, std::string_view reason,
                                               std::string_view cancel_label);
void biometric_key_delete(std::string_view handle);
bool biometric_authenticate(std::string_view reason, std::string_view cancel_label);

// What each command answers when its blocking work could not be joined.
inline constexpr KeyStoreError device_key_unjoined_error = KeyStoreError::failed;
inline constexpr KeyStoreError biometric_key_unjoined_error = KeyStoreError::failed;
inline constexpr bool biometric_tpm_missing_when_unjoined = false;

}  // namespace tessellarium::keystore
