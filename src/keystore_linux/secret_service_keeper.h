#pragma once

#include <chrono>

#include "keystore/key_store.h"

namespace tessellarium::keystore {

// The desktop's Secret Service (libsecret) as the key store's secret keeper. Each profile has one
// random 32-byte master key, kept as an item of this application in the default collection.
//
// Only the interactive unwrap may prompt. Every other call stays on the non-prompting path: an
// open session, a search without the unlock flag, and secrets read only from unlocked items,
// since the convenience lookups of libsecret start an unlock prompt on a locked collection.
class SecretServiceKeeper : public SecretKeeper {
public:
    // An unlock prompt left unanswered for this long is withdrawn and counts as cancelled; it
    // matches the front end's longest wait for an interactive open.
    static constexpr std::chrono::seconds default_prompt_limit{75};

    explicit SecretServiceKeeper(std::chrono::milliseconds prompt_limit = default_prompt_limit);

    MasterKeys master_key_for_wrap(const KeyStoreProfile& profile) override;
    MasterKeys master_keys_for_unwrap(const KeyStoreProfile& profile, bool interactive) override;

private:
    std::chrono::milliseconds prompt_limit_;
};

}  // namespace tessellarium::keystore
