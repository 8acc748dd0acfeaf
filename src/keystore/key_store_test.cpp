/*
 * Tests the key store against fakes of its locks, TPM and secret keeper, so each failure can be
 * switched on by a flag. The fakes share one lock record and note any key use outside the matching
 * lock, while their counters show which path a wrap took and what it created or deleted. Wrapping
 * and opening still run the real key store code, including the real master key seal. The tests
 * cover round trips, malformed and foreign handles, lost keys, fallback and the mapping of errors.
 */
#include "keystore/key_store.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "keystore/master_key_seal.h"

namespace tessellarium::keystore {
namespace {

// Records which locks are held, so the fakes can tell whether a key is touched outside its lock.
class FakeLocks : public ProfileLocks {
public:
    // With `refuse` set this acts like a lock that cannot be taken. It never blocks, so it records
    // holding but does not serialise anything.
    std::unique_ptr<ProfileLockHold> hold(std::string_view lock_name) override {
        if (refuse)
            return nullptr;
        return std::make_unique<Hold>(*this, std::string(lock_name));
    }
    bool is_held(const std::string& name) const { return held.count(name) > 0; }

    // A multiset, so that two holds of the same name are counted separately.
    std::multiset<std::string> held;
    bool refuse = false;

private:
    struct Hold : ProfileLockHold {
        Hold(FakeLocks& locks, std::string name) : locks(locks), name(std::move(name)) {
            // The parameter of the same name has been moved from by now, so the member must be
            // read through `this`.
            locks.held.insert(this->name);
        }
        // Erasing through an iterator removes one entry; erasing by value would drop every hold of
        // that name.
        ~Hold() override { locks.held.erase(locks.held.find(name)); }
        FakeLocks& locks;
        std::string name;
    };
};

// A stand-in TPM: each key is a random pad; "encryption" places the secret in a 256-byte block
// under that pad, so a ciphertext opens only under the key that made it.
class FakeTpm : public Tpm {
public:
    explicit FakeTpm(FakeLocks& locks) : locks_(locks) {}

    std::unique_ptr<TpmSession> open() override {
        if (!present)
            return nullptr;
        return std::make_unique<Session>(*this);
    }

    bool present = true;
    bool fail_open_key = false;
    bool fail_create = false;
    bool break_round_trip = false;  // decryption gives other bytes
    bool short_plaintext = false;   // decryption gives 31 bytes
    int created = 0;
    int deleted = 0;
    bool touched_without_lock = false;
    // Pads by key name. They outlive the sessions, as persisted keys do, and a test clears the map
    // to act out the loss of a key.
    std::map<std::string, Bytes, std::less<>> keys;

private:
    // Spells the lock name out instead of calling tpm_lock_name, so a change of the suffix there
    // would show up as a use without the lock.
    void note_use(std::string_view key_name) {
        if (!locks_.is_held(std::string(key_name) + ".tpm"))
            touched_without_lock = true;
    }

    struct Key : TpmKey {
        Key(FakeTpm& tpm, std::string name) : tpm(tpm), name(std::move(name)) {}
        // The secret fills the first 32 bytes of a zeroed block and the pad is XORed over all 256.
        // The zero tail is what decrypt later checks. A handle is therefore 4 characters of tag
        // plus 512 digits.
        std::optional<Bytes> encrypt(std::span<const std::uint8_t> plaintext) override {
            tpm.note_use(name);
            // The pad is looked up at each use, so a key object stops working once its key is
            // deleted.
            auto found = tpm.keys.find(name);
            if (found == tpm.keys.end())
                return std::nullopt;
            Bytes block(256, 0);
            std::copy(plaintext.begin(), plaintext.end(), block.begin());
            for (std::size_t index = 0; index < block.size(); ++index)
                block[index] ^= found->second[index];
            return block;
        }
        std::optional<SecretBytes> decrypt(std::span<const std::uint8_t> ciphertext) override {
            tpm.note_use(name);
            auto found = tpm.keys.find(name);
            if (found == tpm.keys.end() || ciphertext.size() != 256)
                return std::nullopt;
            Bytes block(ciphertext.begin(), ciphertext.end());
            for (std::size_t index = 0; index < block.size(); ++index)
                block[index] ^= found->second[index];
            // With the pad that made the block, bytes 32 to 255 return to zero. Another random pad
            // leaves other values there, which stands in for the padding check of real decryption.
            for (std::size_t index = 32; index < block.size(); ++index) {
                if (block[index] != 0)
                    return std::nullopt;
            }
            // The flip comes after the tail check, so decryption succeeds with wrong bytes and
            // only the comparison in the wrap can notice.
            if (tpm.break_round_trip)
                block[0] ^= 1;
            std::size_t size = tpm.short_plaintext ? 31 : 32;
            return SecretBytes(std::span<const std::uint8_t>(block.data(), size));
        }
        FakeTpm& tpm;
        std::string name;
    };

    struct Session : TpmSession {
        explicit Session(FakeTpm& tpm) : tpm(tpm) {}
        // `fail_open_key` is tested before the map, so a key that cannot be opened is reported as
        // failed even when none exists, and the wrap must not go on to create one.
        TpmKeyOpening open_key(std::string_view key_name) override {
            tpm.note_use(key_name);
            if (tpm.fail_open_key)
                return {TpmKeyOpening::Status::failed, nullptr};
            if (!tpm.keys.count(std::string(key_name)))
                return {TpmKeyOpening::Status::missing, nullptr};
            return {TpmKeyOpening::Status::opened,
                    std::make_unique<Key>(tpm, std::string(key_name))};
        }
        // Every creation draws a new pad, so a key made again under the same name does not open
        // the old ciphertexts.
        std::unique_ptr<TpmKey> create_key(std::string_view key_name) override {
            tpm.note_use(key_name);
            if (tpm.fail_create)
                return nullptr;
            auto pad = random_bytes(256);
            tpm.keys[std::string(key_name)] = Bytes(pad->view().begin(), pad->view().end());
            ++tpm.created;
            return std::make_unique<Key>(tpm, std::string(key_name));
        }
        void delete_key(std::string_view key_name) override {
            tpm.note_use(key_name);
            tpm.keys.erase(std::string(key_name));
            ++tpm.deleted;
        }
        FakeTpm& tpm;
    };

    FakeLocks& locks_;
};

class FakeSecretKeeper : public SecretKeeper {
public:
    explicit FakeSecretKeeper(FakeLocks& locks) : locks_(locks) {}

    // Like the real interface, creates the master key on first use and returns the same one
    // afterwards. Any status other than found is passed straight on without creating a key.
    MasterKeys master_key_for_wrap(const KeyStoreProfile& profile) override {
        if (!locks_.is_held(secret_keeper_lock_name(profile)))
            touched_without_lock = true;
        if (status != MasterKeys::Status::found)
            return {status, {}};
        // operator[] adds an empty entry for a new profile, and emptiness then marks that the key
        // still has to be made.
        auto& key = master_keys[std::string(profile.key_name)];
        if (key.empty()) {
            auto fresh = random_bytes(32);
            key.assign(fresh->view().begin(), fresh->view().end());
            ++created;
        }
        MasterKeys result{MasterKeys::Status::found, {}};
        result.keys.emplace_back(key);
        return result;
    }

    // Counts every lookup, so a test can prove that a bad handle was refused before the keeper was
    // asked. Unlike the wrap lookup it creates nothing: an unknown profile fails.
    MasterKeys master_keys_for_unwrap(const KeyStoreProfile& profile, bool interactive) override {
        ++unwrap_lookups;
        last_interactive = interactive;
        // Acts out the unlock prompt: only an interactive call on a locked keeper gets the user's
        // answer, while a quiet call falls through and sees the locked status.
        if (status == MasterKeys::Status::locked && interactive)
            return {unlock_answer, {}};
        if (status != MasterKeys::Status::found)
            return {status, {}};
        auto found = master_keys.find(std::string(profile.key_name));
        if (found == master_keys.end())
            return {MasterKeys::Status::failed, {}};
        MasterKeys result{MasterKeys::Status::found, {}};
        result.keys.emplace_back(found->second);
        return result;
    }

    MasterKeys::Status status = MasterKeys::Status::found;
    MasterKeys::Status unlock_answer = MasterKeys::Status::cancelled;
    std::map<std::string, Bytes> master_keys;
    int created = 0;
    int unwrap_lookups = 0;
    bool last_interactive = false;
    bool touched_without_lock = false;

private:
    FakeLocks& locks_;
};

// Each test gets its own fixture, so keys, counters and flags start fresh. The platform structs
// hold only pointers, so flags changed later in a test affect platforms already made.
class KeyStore : public testing::Test {
protected:
    KeyStorePlatform platform() { return {&tpm, &keeper, &locks}; }
    KeyStorePlatform platform_without_tpm() { return {nullptr, &keeper, &locks}; }

    void expect_secret_text(std::string_view secret) {
        EXPECT_EQ(secret.size(), 64u);
        EXPECT_TRUE(is_lower_hex(secret)) << secret;
    }

    // Must stay before the other two members: members are built in order of declaration, and both
    // fakes take a reference to it.
    FakeLocks locks;
    FakeTpm tpm{locks};
    FakeSecretKeeper keeper{locks};
};

TEST_F(KeyStore, TpmWrapRoundTripsAndReusesTheProfileKey) {
    auto platform = this->platform();
    auto first = key_store_wrap(DEVICE_PROFILE, platform);
    auto second = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->handle.substr(0, 4), "tp1.");
    // 4 characters of tag and two digits for each of the 256 ciphertext bytes: 4 + 512 = 516.
    EXPECT_EQ(first->handle.size(), 516u);
    expect_secret_text(first->secret);
    EXPECT_NE(first->secret, second->secret);
    // The second wrap found the key of the first one, though each wrap drew its own secret.
    EXPECT_EQ(tpm.created, 1);

    for (const auto* wrapped : {&first.value(), &second.value()}) {
        auto opened = key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, wrapped->secret);
    }
    EXPECT_FALSE(tpm.touched_without_lock);
    EXPECT_EQ(keeper.created, 0);
}

TEST_F(KeyStore, UpperCaseHexOpensLikeLowerCaseAndTheSecretStaysLowerCase) {
    // Both handle forms are tried, since each goes through its own unwrap path after the shared
    // decoding.
    for (auto platform : {this->platform(), platform_without_tpm()}) {
        auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
        ASSERT_TRUE(wrapped);
        std::string upper = wrapped->handle;
        // Starts after the four-character tag, which is compared exactly and must stay in lower
        // case.
        for (std::size_t index = 4; index < upper.size(); ++index)
            upper[index] = static_cast<char>(std::toupper(upper[index]));
        // Guards the test itself: had the digits held no letters, the upper-case handle would be
        // the same text and prove nothing.
        ASSERT_NE(upper, wrapped->handle);
        auto opened = key_store_unwrap(DEVICE_PROFILE, upper, platform);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, wrapped->secret);
    }
}

TEST_F(KeyStore, MalformedHandlesAndHandlesOfTheOtherProfileFail) {
    auto platform = this->platform();
    auto tpm_handle = key_store_wrap(DEVICE_PROFILE, platform)->handle;
    auto no_tpm = platform_without_tpm();
    auto keeper_handle = key_store_wrap(DEVICE_PROFILE, no_tpm)->handle;
    ASSERT_EQ(keeper_handle.substr(0, 4), "dp1.");

    // The cases fail at different steps. A wrong or missing tag is refused first, then digits that
    // do not decode or decode to nothing. The TPM handle cut by two digits has 255 bytes, which
    // the fake key refuses. The keeper blob must be exactly 61 bytes, so 60 and 62 are both
    // refused before the keeper is asked.
    const std::string cases[] = {
        "",
        "tp1.",
        "dp1.",
        "tp1.abc",
        "dp1.0g",
        "tp1.zz",
        "xx1." + tpm_handle.substr(4),
        "to1." + tpm_handle.substr(4),
        "do1." + keeper_handle.substr(4),
        tpm_handle.substr(0, tpm_handle.size() - 2),
        keeper_handle.substr(0, keeper_handle.size() - 2),
        keeper_handle + "00",
        " " + tpm_handle,
        "{\"handle\":1}",
    };
    // Taken after the wraps, so only lookups caused by the refused handles would change it.
    int lookups_before = keeper.unwrap_lookups;
    for (const std::string& handle : cases) {
        auto opened = key_store_unwrap(DEVICE_PROFILE, handle, platform);
        ASSERT_FALSE(opened) << handle;
        EXPECT_EQ(opened.error(), KeyStoreError::failed) << handle;
    }
    // Device handles mean nothing to the own-storage profile.
    EXPECT_FALSE(key_store_unwrap(OWN_STORAGE_PROFILE, tpm_handle, platform));
    EXPECT_FALSE(key_store_unwrap(OWN_STORAGE_PROFILE, keeper_handle, platform));
    // Malformed secret-keeper handles never reach the keeper, so they can never cause a prompt.
    EXPECT_EQ(keeper.unwrap_lookups, lookups_before);
}

TEST_F(KeyStore, EachProfileHasItsOwnTpmKeyAndTags) {
    auto platform = this->platform();
    auto device = key_store_wrap(DEVICE_PROFILE, platform);
    auto own_storage = key_store_wrap(OWN_STORAGE_PROFILE, platform);
    ASSERT_TRUE(device && own_storage);
    EXPECT_EQ(own_storage->handle.substr(0, 4), "to1.");
    EXPECT_EQ(tpm.created, 2);
    // Same bytes under the other profile's tag: the other profile's key cannot open them.
    std::string retagged = "to1." + device->handle.substr(4);
    // The tag and the length are right for this profile, so the refusal comes from its key and not
    // from the parsing.
    EXPECT_FALSE(key_store_unwrap(OWN_STORAGE_PROFILE, retagged, platform));
    EXPECT_EQ(*key_store_unwrap(OWN_STORAGE_PROFILE, own_storage->handle, platform),
              own_storage->secret);
}

TEST_F(KeyStore, LostTpmKeyFailsOldHandlesAndTheNextWrapMakesANewKey) {
    auto platform = this->platform();
    auto old = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(old);
    // Now open_key reports the key as missing, so unwrapping fails and the next wrap creates one
    // under the same name.
    tpm.keys.clear();
    EXPECT_FALSE(key_store_unwrap(DEVICE_PROFILE, old->handle, platform));
    auto fresh = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->handle.substr(0, 4), "tp1.");
    EXPECT_EQ(tpm.created, 2);
    EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, fresh->handle, platform), fresh->secret);
    // The old handle stays lost even though a key of that name exists again.
    EXPECT_FALSE(key_store_unwrap(DEVICE_PROFILE, old->handle, platform));
}

TEST_F(KeyStore, FailedRoundTripDeletesOnlyAKeyThisCallCreated) {
    auto platform = this->platform();
    tpm.break_round_trip = true;
    // This wrap creates the TPM key, gets a wrong byte back, deletes the key and falls back to the
    // keeper.
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->handle.substr(0, 4), "dp1.");
    EXPECT_EQ(tpm.created, 1);
    EXPECT_EQ(tpm.deleted, 1);
    EXPECT_TRUE(tpm.keys.empty());

    tpm.break_round_trip = false;
    auto good = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(good);
    ASSERT_EQ(good->handle.substr(0, 4), "tp1.");
    // The key now comes from the previous wrap and guards its handle. The same fault must lead to
    // the fallback but leave the key in place, so the deletion count stays at 1.
    tpm.break_round_trip = true;
    auto fallback = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->handle.substr(0, 4), "dp1.");
    EXPECT_EQ(tpm.deleted, 1);
    EXPECT_EQ(tpm.keys.size(), 1u);
    EXPECT_FALSE(tpm.touched_without_lock);
}

TEST_F(KeyStore, TpmTroubleFallsBackToTheSecretKeeper) {
    // Each case names one way for the TPM path to end early and the function that sets it up.
    struct Case {
        const char* name;
        void (*arrange)(FakeTpm&);
    };
    const Case cases[] = {
        {"absent", [](FakeTpm& tpm) { tpm.present = false; }},
        {"key does not open", [](FakeTpm& tpm) { tpm.fail_open_key = true; }},
        {"key creation fails", [](FakeTpm& tpm) { tpm.fail_create = true; }},
    };
    for (const Case& test : cases) {
        // These locals hide the fixture's members, so no flag or key of one case reaches the next.
        FakeLocks locks;
        FakeTpm tpm(locks);
        FakeSecretKeeper keeper(locks);
        test.arrange(tpm);
        KeyStorePlatform platform{&tpm, &keeper, &locks};
        auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
        ASSERT_TRUE(wrapped) << test.name;
        EXPECT_EQ(wrapped->handle.substr(0, 4), "dp1.") << test.name;
        // The blob is a version byte, a 12-byte nonce, the 32-byte secret and a 16-byte tag: 61
        // bytes, or 126 characters with the handle's tag.
        EXPECT_EQ(wrapped->handle.size(), 4u + 2 * (1 + 12 + 32 + 16)) << test.name;
        EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform), wrapped->secret)
            << test.name;
        EXPECT_FALSE(keeper.touched_without_lock) << test.name;
    }
}

TEST_F(KeyStore, SecretKeeperStatesDecideTheWrapError) {
    struct Case {
        MasterKeys::Status status;
        KeyStoreError expected;
    };
    // Only the absence of a keeper counts as unsupported; a locked one may work later, so it must
    // give a different word.
    const Case cases[] = {
        {MasterKeys::Status::unreachable, KeyStoreError::unsupported},
        {MasterKeys::Status::locked, KeyStoreError::failed},
        {MasterKeys::Status::failed, KeyStoreError::failed},
    };
    for (const Case& test : cases) {
        keeper.status = test.status;
        auto platform = platform_without_tpm();
        auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
        ASSERT_FALSE(wrapped);
        EXPECT_EQ(wrapped.error(), test.expected);
    }
    // With neither a TPM nor a keeper there is nothing to wrap with, whatever the locks allow.
    KeyStorePlatform nothing{nullptr, nullptr, &locks};
    auto wrapped = key_store_wrap(DEVICE_PROFILE, nothing);
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error(), KeyStoreError::unsupported);
}

TEST_F(KeyStore, LockedKeeperPromptsOnlyForInteractiveOpens) {
    auto platform = platform_without_tpm();
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(wrapped);
    // Set only after the wrap, which would itself fail on a locked keeper.
    keeper.status = MasterKeys::Status::locked;

    // The quiet open meets the locked status and gives the general failure; the interactive one
    // below reaches the prompt, whose default answer in the fake is a dismissal.
    auto quiet = key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform, false);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), KeyStoreError::failed);
    EXPECT_FALSE(keeper.last_interactive);

    auto dismissed = key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform, true);
    ASSERT_FALSE(dismissed);
    EXPECT_EQ(dismissed.error(), KeyStoreError::cancelled);
    EXPECT_TRUE(keeper.last_interactive);

    keeper.status = MasterKeys::Status::found;
    // Neither refusal harmed the handle: it opens again once the keeper is unlocked.
    EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform, true), wrapped->secret);
}

TEST_F(KeyStore, ReplacedMasterKeyFailsOldHandlesAndTheNextWrapWorks) {
    auto platform = platform_without_tpm();
    auto old = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(old);
    // The keeper itself still answers, but has no key for the profile, so the open fails and the
    // next wrap creates a second one.
    keeper.master_keys.clear();
    EXPECT_FALSE(key_store_unwrap(DEVICE_PROFILE, old->handle, platform));
    auto fresh = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(keeper.created, 2);
    EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, fresh->handle, platform), fresh->secret);
    // The keeper now returns a key that did not seal the old blob, so opening it fails.
    EXPECT_FALSE(key_store_unwrap(DEVICE_PROFILE, old->handle, platform));
}

TEST_F(KeyStore, PlaintextOfTheWrongLengthFails) {
    auto platform = this->platform();
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(wrapped);
    // Set after the wrap, so the ciphertext is sound and the decryption succeeds with 31 bytes.
    // The length check in key_store_unwrap has to catch it.
    tpm.short_plaintext = true;
    EXPECT_FALSE(key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform));

    // A keeper blob sealing 31 bytes is refused as well.
    auto master = keeper.master_keys.emplace("Tessellarium-device-1", Bytes(32, 7)).first->second;
    Bytes short_secret(31, 9);
    // The seal is genuine but its blob is 60 bytes long instead of 61, so the size check refuses
    // it.
    auto blob = seal_with_master_key(master, DEVICE_PROFILE.label, short_secret);
    ASSERT_TRUE(blob);
    EXPECT_FALSE(key_store_unwrap(DEVICE_PROFILE, "dp1." + hex_lower(*blob), platform));
}

TEST_F(KeyStore, ALockThatCannotBeTakenSkipsTheTpmAndFailsTheKeeper) {
    // Refuses both locks. The TPM path gives up silently, and the keeper path then reports
    // "failed" and not "unsupported", since a keeper does exist.
    locks.refuse = true;
    auto platform = this->platform();
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error(), KeyStoreError::failed);
    // Without its lock, neither path may get as far as creating a key.
    EXPECT_EQ(tpm.created, 0);
    EXPECT_EQ(keeper.created, 0);
}

TEST_F(KeyStore, TpmUsableFollowsTheTpm) {
    auto platform = this->platform();
    EXPECT_TRUE(key_store_tpm_usable(platform));
    tpm.present = false;
    EXPECT_FALSE(key_store_tpm_usable(platform));
    // A null TPM pointer and a TPM that does not open must both read as not usable.
    auto without = platform_without_tpm();
    EXPECT_FALSE(key_store_tpm_usable(without));
}

TEST(KeyStoreProfiles, TagsAndLabelsAreDistinct) {
    // The lengths pin the label texts: a label is part of every keeper seal, so changing one would
    // leave the stored handles unopenable.
    EXPECT_EQ(DEVICE_PROFILE.label.size(), 27u);
    EXPECT_EQ(OWN_STORAGE_PROFILE.label.size(), 34u);
    EXPECT_NE(DEVICE_PROFILE.label, OWN_STORAGE_PROFILE.label);
    EXPECT_NE(DEVICE_PROFILE.key_name, OWN_STORAGE_PROFILE.key_name);
    // These words are what the front end branches on, so each one is fixed here letter by letter.
    EXPECT_EQ(key_store_error_word(KeyStoreError::unsupported), "unsupported");
    EXPECT_EQ(key_store_error_word(KeyStoreError::cancelled), "cancelled");
    EXPECT_EQ(key_store_error_word(KeyStoreError::gone), "gone");
    EXPECT_EQ(key_store_error_word(KeyStoreError::unenrolled), "unenrolled");
    EXPECT_EQ(key_store_error_word(KeyStoreError::failed), "failed");
}

}  // namespace
}  // namespace tessellarium::keystore
