/*
 * Runs the key-store commands against a platform held in memory. The fakes fill the three pointers
 * of a KeyStorePlatform: a TPM that never opens, a keeper with fixed master keys, and locks that
 * hand out a hold at once. With the TPM absent, wrapping has to go through the keeper, which is
 * why device handles here start with "dp1.". The fixture's platform points at its keeper, so
 * setting the locked flag after a handle is made changes what the following calls see.
 */
#include "keystore_commands/keystore_commands.h"

#include <gtest/gtest.h>

namespace tessellarium::keystore {
namespace {

class NoLocks : public ProfileLocks {
public:
    std::unique_ptr<ProfileLockHold> hold(std::string_view) override {
        return std::make_unique<ProfileLockHold>();
    }
};

// A secret keeper with one master key per profile; it can be told to act locked.
class MemoryKeeper : public SecretKeeper {
public:
    // Wrapping takes the quiet path, so a locked keeper answers locked here and never cancelled.
    MasterKeys master_key_for_wrap(const KeyStoreProfile& profile) override {
        return master_keys_for_unwrap(profile, false);
    }
    MasterKeys master_keys_for_unwrap(const KeyStoreProfile& profile, bool interactive) override {
        if (locked)
            return {interactive ? MasterKeys::Status::cancelled : MasterKeys::Status::locked, {}};
        MasterKeys result{MasterKeys::Status::found, {}};
        // The device profile gets 32 bytes of 1 and any other profile 32 bytes of 2, so a handle
        // of one profile cannot open with the other's key.
        result.keys.emplace_back(std::span<const std::uint8_t>(
            profile.key_name == DEVICE_PROFILE.key_name ? device_key : own_storage_key));
        return result;
    }
    bool locked = false;
    Bytes device_key = Bytes(32, 1);
    Bytes own_storage_key = Bytes(32, 2);
};

class AbsentTpm : public Tpm {
public:
    std::unique_ptr<TpmSession> open() override { return nullptr; }
};

class KeyStoreCommands : public testing::Test {
protected:
    MemoryKeeper keeper;
    NoLocks locks;
    AbsentTpm tpm;
    KeyStorePlatform platform{&tpm, &keeper, &locks};
};

TEST_F(KeyStoreCommands, CreatedDeviceKeyOpensTheSameWithOrWithoutInteractive) {
    auto grant = device_key_create(platform);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->handle.substr(0, 4), "dp1.");
    EXPECT_EQ(key_grant_json(*grant).dump(), "{\"handle\":\"" + grant->handle + "\",\"secret\":\"" +
                                                 std::string(grant->secret.view()) + "\"}");
    for (bool interactive : {false, true}) {
        auto secret = device_key_open(platform, grant->handle, interactive);
        ASSERT_TRUE(secret);
        EXPECT_EQ(*secret, grant->secret);
    }
}

// substr(4) cuts off the four-character prefix and keeps the body, so the second handle is a real
// body under a foreign prefix. The bare prefixes have no body at all.
TEST_F(KeyStoreCommands, OpenAnswersFailedForAnythingButADeviceHandle) {
    auto own_storage = key_store_wrap(OWN_STORAGE_PROFILE, platform);
    ASSERT_TRUE(own_storage);
    for (const std::string& handle :
         {own_storage->handle, "to1." + own_storage->handle.substr(4), std::string("tp1."),
          std::string("dp1."), std::string("not a handle"), std::string()}) {
        auto secret = device_key_open(platform, handle, true);
        ASSERT_FALSE(secret) << handle;
        EXPECT_EQ(secret.error(), KeyStoreError::failed) << handle;
    }
}

// The handle is made before the keeper locks, so only the lock can make the opens fail. Creating
// answers failed rather than unsupported, because a keeper is present and may be unlocked later.
TEST_F(KeyStoreCommands, LockedKeeperFailsQuietOpensAndCancelsInteractiveOnes) {
    auto grant = device_key_create(platform);
    ASSERT_TRUE(grant);
    keeper.locked = true;
    EXPECT_EQ(device_key_open(platform, grant->handle, false).error(), KeyStoreError::failed);
    EXPECT_EQ(device_key_open(platform, grant->handle, true).error(), KeyStoreError::cancelled);
    EXPECT_EQ(device_key_create(platform).error(), KeyStoreError::failed);
}

TEST_F(KeyStoreCommands, CreateIsUnsupportedWithoutAnyProtection) {
    KeyStorePlatform bare{&tpm, nullptr, &locks};
    auto grant = device_key_create(bare);
    ASSERT_FALSE(grant);
    EXPECT_EQ(key_store_error_word(grant.error()), "unsupported");
    EXPECT_TRUE(biometric_tpm_missing(bare));
}

TEST(BiometricCommands, AnswerThatThisPlatformHasNoBiometricKeys) {
    std::string handle =
        "wh1.Tessellarium-bio-" + std::string(32, 'a') + "." + std::string(64, 'b');
    EXPECT_FALSE(biometric_available());
    EXPECT_EQ(biometric_key_create("Unlock", "Cancel").error(), KeyStoreError::unsupported);
    EXPECT_EQ(biometric_key_open(handle, "Unlock", "Cancel").error(), KeyStoreError::failed);
    // A malformed handle gets the same error word as the well-formed one above.
    EXPECT_EQ(biometric_key_open("wh1.bad", "Unlock", "Cancel").error(), KeyStoreError::failed);
    EXPECT_FALSE(biometric_authenticate("Unlock", "Cancel"));
}

}  // namespace
}  // namespace tessellarium::keystore
