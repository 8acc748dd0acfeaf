// Runs against a real Secret Service: scripts/test.d/22-keystore.sh starts each case in its own
// session bus with a fresh gnome-keyring, unlocked with a test password.

#include "keystore_linux/secret_service_keeper.h"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "keystore_linux/file_profile_locks.h"

namespace tessellarium::keystore {
namespace {

// Must repeat the schema name and attribute the keeper uses, or the helpers below would find none
// of its items.
const SecretSchema schema = {
    "app.tessellarium.KeyStore",
    SECRET_SCHEMA_NONE,
    {{"key-name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

// Returns every match, locked or not, and the caller frees the list with its references. No
// session is opened because the secrets themselves are not read.
GList* search_items(const KeyStoreProfile& profile) {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    std::string name(profile.key_name);
    // This table has no free functions and only borrows its strings, so name has to outlive the
    // search.
    g_hash_table_insert(attributes, const_cast<char*>("key-name"), name.data());
    GList* items = secret_service_search_sync(service, &schema, attributes, SECRET_SEARCH_ALL,
                                              nullptr, nullptr);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return items;
}

int count_items(const KeyStoreProfile& profile) {
    GList* items = search_items(profile);
    int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

void delete_items(const KeyStoreProfile& profile) {
    GList* items = search_items(profile);
    for (GList* entry = items; entry; entry = entry->next)
        ASSERT_TRUE(
            secret_item_delete_sync(static_cast<SecretItem*>(entry->data), nullptr, nullptr));
    g_list_free_full(items, g_object_unref);
}

// Locks the default collection through the service's own Lock method, which never prompts.
void lock_default_collection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    // A stack node suffices for a one-element list, as the call only borrows it.
    GList objects{collection, nullptr, nullptr};
    GError* error = nullptr;
    secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
    // The message is evaluated only when the assertion fails, so a null error is not dereferenced
    // on success.
    ASSERT_EQ(error, nullptr) << error->message;
    // Confirms the lock took effect; without this, the locked-keyring tests could run against an
    // open collection.
    ASSERT_TRUE(secret_collection_get_locked(collection));
    g_object_unref(collection);
    g_object_unref(service);
}

// Gives each test its own lock folder and a keeper on the real service. Stored items live in the
// session's keyring, not under root, so TearDown does not remove them; the tests that count items
// rely on starting with an empty keyring.
class SecretServiceKeeperTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/keystore-secret-service-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        locks = std::make_unique<FileProfileLocks>(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // The null first entry leaves out the TPM, so wraps have to go through the secret keeper.
    KeyStorePlatform platform() { return {nullptr, &keeper, locks.get()}; }

    std::filesystem::path root;
    std::unique_ptr<FileProfileLocks> locks;
    // Three seconds instead of the default 75 keeps the unanswered-prompt test short.
    SecretServiceKeeper keeper{std::chrono::seconds(3)};
};

TEST_F(SecretServiceKeeperTest, BothProfilesRoundTripAndStayApart) {
    auto platform = this->platform();
    auto device = key_store_wrap(DEVICE_PROFILE, platform);
    auto own_storage = key_store_wrap(OWN_STORAGE_PROFILE, platform);
    ASSERT_TRUE(device && own_storage);
    // The first four characters are the profile's tag, and the tests cut handles at that point to
    // swap tags or alter the body.
    EXPECT_EQ(device->handle.substr(0, 4), "dp1.");
    EXPECT_EQ(own_storage->handle.substr(0, 4), "do1.");
    EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, device->handle, platform), device->secret);
    EXPECT_EQ(*key_store_unwrap(OWN_STORAGE_PROFILE, own_storage->handle, platform),
              own_storage->secret);

    // One master key per profile, reused by later wraps.
    auto again = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(again);
    // Each wrap makes a fresh secret, while the counts below show that the master key behind it is
    // shared.
    EXPECT_NE(again->secret, device->secret);
    EXPECT_EQ(count_items(DEVICE_PROFILE), 1);
    EXPECT_EQ(count_items(OWN_STORAGE_PROFILE), 1);

    // Under the other profile, neither its tag nor its master key and label fit.
    EXPECT_FALSE(key_store_unwrap(OWN_STORAGE_PROFILE, device->handle, platform));
    // Swapping the tag turns "do1.X" into "dp1.X", which gets past the tag comparison, so the
    // refusal must come from a later step.
    EXPECT_FALSE(
        key_store_unwrap(DEVICE_PROFILE, "dp1." + own_storage->handle.substr(4), platform));
}

TEST_F(SecretServiceKeeperTest, HexFormsBehaveAsHandlesShould) {
    auto platform = this->platform();
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(wrapped);
    std::string body = wrapped->handle.substr(4);
    std::string upper = body;
    for (char& character : upper)
        character = static_cast<char>(std::toupper(character));
    // Upper-case digits must decode to the same bytes, so a handle whose letter case was changed
    // still opens.
    EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, "dp1." + upper, platform), wrapped->secret);

    // Four malformed bodies: none at all, one digit missing, a last character that is not hex, and
    // a first byte that is not hex. Each must be an ordinary failure.
    for (const std::string& bad :
         {std::string("dp1."), "dp1." + body.substr(1),
          "dp1." + body.substr(0, body.size() - 1) + "g", "dp1.zz" + body.substr(2)}) {
        auto opened = key_store_unwrap(DEVICE_PROFILE, bad, platform);
        ASSERT_FALSE(opened) << bad;
        EXPECT_EQ(opened.error(), KeyStoreError::failed);
    }
}

TEST_F(SecretServiceKeeperTest, DeletedItemFailsOldHandlesAndTheNextWrapWorks) {
    auto platform = this->platform();
    auto old = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(old);
    // Removing the item loses the master key for good, so the old handle can no longer be opened
    // by anyone.
    delete_items(DEVICE_PROFILE);
    ASSERT_EQ(count_items(DEVICE_PROFILE), 0);
    auto stale = key_store_unwrap(DEVICE_PROFILE, old->handle, platform);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), KeyStoreError::failed);

    auto fresh = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, fresh->handle, platform), fresh->secret);
    // The new wrap stored a different random key, so having a key again does not revive the old
    // handle.
    EXPECT_FALSE(key_store_unwrap(DEVICE_PROFILE, old->handle, platform));
}

TEST_F(SecretServiceKeeperTest, ConcurrentFirstWrapsStoreOneMasterKey) {
    // Two key stores over the same lock folder stand for two processes of the program.
    FileProfileLocks other_locks(root);
    SecretServiceKeeper other_keeper;
    // Index modulo 2 puts threads 0 and 2 on the fixture's key store and threads 1 and 3 on the
    // other. The two share no C++ objects, only the folder and the service.
    KeyStorePlatform platforms[] = {platform(), {nullptr, &other_keeper, &other_locks}};
    // Each thread writes only its own slot, and the slots are read after the joins, so no mutex is
    // needed. A failed wrap leaves its slot empty, which the loop at the end reports.
    std::optional<WrappedSecret> results[4];
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([&, index] {
            auto wrapped = key_store_wrap(DEVICE_PROFILE, platforms[index % 2]);
            if (wrapped)
                results[index] = std::move(wrapped).value();
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Without the lock, several threads could find no item and each store one. Opening every
    // handle afterwards also shows that no wrap used a key that was then lost.
    EXPECT_EQ(count_items(DEVICE_PROFILE), 1);
    auto platform = this->platform();
    for (const auto& result : results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, result->handle, platform), result->secret);
    }
}

TEST_F(SecretServiceKeeperTest, LockedKeyringAnswersWithoutPromptingWhenNotInteractive) {
    auto platform = this->platform();
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(wrapped);
    lock_default_collection();

    auto started = std::chrono::steady_clock::now();
    auto opened = key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform, false);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), KeyStoreError::failed);
    // A locked keyring is a passing state: creation answers "failed", never "unsupported".
    auto created = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), KeyStoreError::failed);
    // This profile has no item yet, so the keeper finds nothing to call locked and must stop at
    // the locked default collection instead.
    auto first_of_profile = key_store_wrap(OWN_STORAGE_PROFILE, platform);
    ASSERT_FALSE(first_of_profile);
    EXPECT_EQ(first_of_profile.error(), KeyStoreError::failed);
    // Two seconds is below the keeper's three-second prompt limit, so a call that had waited out a
    // prompt would be noticed here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(count_items(OWN_STORAGE_PROFILE), 0);
}

TEST_F(SecretServiceKeeperTest, UnlockPromptThatCannotBeShownCountsAsCancelled) {
    if (std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a session without a display, where the prompter cannot start";
    auto platform = this->platform();
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(wrapped);
    lock_default_collection();

    // The interactive flag lets the keeper ask for a prompt. With no display the prompter cannot
    // start, and a prompt that ends without opening anything is reported as cancelled.
    auto opened = key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform, true);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), KeyStoreError::cancelled);
}

TEST_F(SecretServiceKeeperTest, UnansweredUnlockPromptIsWithdrawnAtTheLimit) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display for the unlock prompt";
    auto platform = this->platform();
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(wrapped);
    lock_default_collection();

    auto started = std::chrono::steady_clock::now();
    auto opened = key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform, true);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), KeyStoreError::cancelled);
    // The lower bound is the fixture's prompt limit. The upper one leaves room for the Dismiss
    // call, which may take 5 seconds more: 3 + 5 = 8, well under 15.
    EXPECT_GE(waited, std::chrono::seconds(3));
    EXPECT_LT(waited, std::chrono::seconds(15));
    // The withdrawn prompt is gone: a quiet call answers at once.
    auto quiet = key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform, false);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), KeyStoreError::failed);
}

// Stands outside the fixture because it needs no working service. An unreachable service makes a
// wrap unsupported, while an unwrap only fails, since a handle already exists.
TEST(SecretServiceUnreachable, WrapIsUnsupportedAndUnwrapFails) {
    // No Secret Service at all: the bus address leads nowhere.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/keystore-test-bus", 1);
    SecretServiceKeeper keeper;
    KeyStorePlatform platform{nullptr, &keeper, nullptr};
    char pattern[] = "/tmp/keystore-unreachable-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FileProfileLocks locks{std::filesystem::path(pattern)};
    // Filled in late because the lock object needs the temporary folder created above.
    platform.locks = &locks;
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error(), KeyStoreError::unsupported);
    // 2 * (12 + 32 + 16) is 120 digits, so with "01" the body is 122 hex digits, or 61 bytes. No
    // wrap can succeed here, so the handle is made up by hand.
    std::string handle = "dp1.01" + std::string(2 * (12 + 32 + 16), 'a');
    auto opened = key_store_unwrap(DEVICE_PROFILE, handle, platform, true);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), KeyStoreError::failed);
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace tessellarium::keystore
