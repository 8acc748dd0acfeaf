// Runs against a software TPM: scripts/test.d/22-keystore.sh starts swtpm with a fresh state
// folder for each case and names its port in TESSELLARIUM_TEST_SWTPM_PORT.

#include "keystore_linux/esys_tpm.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keystore_linux/file_profile_locks.h"

namespace tessellarium::keystore {
namespace {

// An unset variable and text that is not a number both give 0, which SetUp refuses.
std::uint16_t software_tpm_port() {
    const char* port = std::getenv("TESSELLARIUM_TEST_SWTPM_PORT");
    return port ? static_cast<std::uint16_t>(std::atoi(port)) : 0;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Passes every call through to the real TPM, but spoils what the keys decrypt, as a TPM whose
// round trip goes wrong would.
class SpoilingTpm : public Tpm {
public:
    explicit SpoilingTpm(Tpm& inner) : inner_(inner) {}
    std::unique_ptr<TpmSession> open() override {
        auto session = inner_.open();
        return session ? std::make_unique<Session>(std::move(session)) : nullptr;
    }

private:
    struct Key : TpmKey {
        explicit Key(std::unique_ptr<TpmKey> inner) : inner(std::move(inner)) {}
        std::optional<Bytes> encrypt(std::span<const std::uint8_t> plaintext) override {
            return inner->encrypt(plaintext);
        }
        std::optional<SecretBytes> decrypt(std::span<const std::uint8_t> ciphertext) override {
            auto plaintext = inner->decrypt(ciphertext);
            // Flips the top bit of the first byte, so 0x01 becomes 0x81 while the length stays
            // right; only a comparison of the contents can notice it.
            if (plaintext && !plaintext->empty())
                plaintext->data()[0] ^= 0x80;
            return plaintext;
        }
        std::unique_ptr<TpmKey> inner;
    };
    struct Session : TpmSession {
        explicit Session(std::unique_ptr<TpmSession> inner) : inner(std::move(inner)) {}
        TpmKeyOpening open_key(std::string_view name) override {
            auto opening = inner->open_key(name);
            // Opened keys and created keys must both be wrapped, or one of the two ways to get a
            // key would escape the spoiling. A missing key keeps its status and its null pointer.
            if (opening.key)
                opening.key = std::make_unique<Key>(std::move(opening.key));
            return opening;
        }
        std::unique_ptr<TpmKey> create_key(std::string_view name) override {
            auto key = inner->create_key(name);
            return key ? std::make_unique<Key>(std::move(key)) : nullptr;
        }
        void delete_key(std::string_view name) override { inner->delete_key(name); }
        std::unique_ptr<TpmSession> inner;
    };
    Tpm& inner_;
};

// Gives each test a new folder, one TPM client and one set of locks. The tests mostly go through
// key_store_wrap and key_store_unwrap and then look at the key file, so they exercise the session,
// its keys and the file handling together.
class EsysTpmTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(software_tpm_port(), 0) << "TESSELLARIUM_TEST_SWTPM_PORT is not set";
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/keystore-tpm-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root / "keystore";
        tpm = EsysTpm::for_software_tpm(folder, "127.0.0.1", software_tpm_port());
        locks = std::make_unique<FileProfileLocks>(folder);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // No secret keeper is given, so a TPM failure cannot hide behind a fallback and shows up as an
    // error.
    KeyStorePlatform platform() { return {tpm.get(), nullptr, locks.get()}; }
    std::filesystem::path device_key_file() const { return tpm->key_file(DEVICE_PROFILE.key_name); }

    std::filesystem::path root;
    std::filesystem::path folder;
    std::unique_ptr<EsysTpm> tpm;
    std::unique_ptr<FileProfileLocks> locks;
};

TEST_F(EsysTpmTest, HandleOf516CharactersRoundTripsAndTheSecondWrapReusesTheKey) {
    auto platform = this->platform();
    EXPECT_TRUE(key_store_tpm_usable(platform));
    auto first = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->handle.substr(0, 4), "tp1.");
    // Four characters of prefix plus 512 hex digits, two for each of the 256 bytes that RSA-2048
    // encryption produces.
    EXPECT_EQ(first->handle.size(), 516u);
    EXPECT_TRUE(is_lower_hex(first->handle.substr(4)));
    EXPECT_EQ(first->secret.size(), 64u);

    struct stat info {};
    ASSERT_EQ(::stat(device_key_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string key_file = read_file(device_key_file());

    auto second = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(second);
    // Unchanged bytes show that the second wrap loaded the stored key; a newly made one would have
    // rewritten the file.
    EXPECT_EQ(read_file(device_key_file()), key_file);
    EXPECT_NE(second->secret, first->secret);
    for (const auto* wrapped : {&first.value(), &second.value()}) {
        auto opened = key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, wrapped->secret);
    }
    // A device handle must not open under another profile, neither as it stands nor with its
    // prefix exchanged.
    EXPECT_FALSE(key_store_unwrap(OWN_STORAGE_PROFILE, first->handle, platform));
    EXPECT_FALSE(key_store_unwrap(OWN_STORAGE_PROFILE, "to1." + first->handle.substr(4), platform));
}

// Unwrapping must not make a key to replace the lost one. The next wrap does make one, but it is a
// different key, so the old handle still fails.
TEST_F(EsysTpmTest, RemovedKeyFileFailsOldHandlesAndANewWrapWorks) {
    auto platform = this->platform();
    auto old = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(old);
    ASSERT_TRUE(std::filesystem::remove(device_key_file()));
    auto stale = key_store_unwrap(DEVICE_PROFILE, old->handle, platform);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), KeyStoreError::failed);

    auto fresh = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->handle.substr(0, 4), "tp1.");
    EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, fresh->handle, platform), fresh->secret);
    EXPECT_FALSE(key_store_unwrap(DEVICE_PROFILE, old->handle, platform));
}

// The spoiled decryption makes the wrap's own trial of its key fail. As that key was created by
// this very call, its file must be taken away again, and the temporary sibling must not stay
// either.
TEST_F(EsysTpmTest, FailedRoundTripLeavesNoKeyBehind) {
    SpoilingTpm spoiling(*tpm);
    KeyStorePlatform platform{&spoiling, nullptr, locks.get()};
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error(), KeyStoreError::unsupported);
    EXPECT_FALSE(std::filesystem::exists(device_key_file()));
    EXPECT_FALSE(std::filesystem::exists(device_key_file().string() + ".partial"));
}

// Here the key was there before the failed trial. Deleting it would cost the first handle, which
// therefore has to open again through the unspoiled TPM.
TEST_F(EsysTpmTest, FailedRoundTripKeepsAKeyThatExistedBefore) {
    auto good_platform = platform();
    auto good = key_store_wrap(DEVICE_PROFILE, good_platform);
    ASSERT_TRUE(good);
    SpoilingTpm spoiling(*tpm);
    KeyStorePlatform platform{&spoiling, nullptr, locks.get()};
    EXPECT_FALSE(key_store_wrap(DEVICE_PROFILE, platform));
    ASSERT_TRUE(std::filesystem::exists(device_key_file()));
    EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, good->handle, good_platform), good->secret);
}

TEST_F(EsysTpmTest, ConcurrentFirstWrapsShareOneKey) {
    // A second TPM client and lock set over the same folder stand for another process.
    auto other_tpm = EsysTpm::for_software_tpm(folder, "127.0.0.1", software_tpm_port());
    FileProfileLocks other_locks(folder);
    KeyStorePlatform platforms[] = {platform(), {other_tpm.get(), nullptr, &other_locks}};
    std::optional<WrappedSecret> results[4];
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index) {
        // Threads 0 and 2 use the first platform, 1 and 3 the second. Each writes only its own
        // slot of results, and the slots are read after the joins, so the array needs no lock.
        threads.emplace_back([&, index] {
            auto wrapped = key_store_wrap(DEVICE_PROFILE, platforms[index % 2]);
            if (wrapped)
                results[index] = std::move(wrapped).value();
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Had two calls each made a key, the handles of the overwritten one would no longer open.
    auto platform = this->platform();
    for (const auto& result : results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->handle.substr(0, 4), "tp1.");
        EXPECT_EQ(*key_store_unwrap(DEVICE_PROFILE, result->handle, platform), result->secret);
    }
}

TEST_F(EsysTpmTest, DamagedKeyFileIsNeitherUsedNorReplaced) {
    auto platform = this->platform();
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_TRUE(wrapped);
    std::string contents = read_file(device_key_file());
    // One flipped bit is enough to spoil the stored blobs. Unwrap and wrap must then both fail,
    // and the final comparison of bytes shows that the wrap did not put a new key in the file's
    // place.
    contents[contents.size() / 2] ^= 0x01;
    // The temporary stream closes at the end of the statement, so the damaged bytes are in the
    // file before the next call reads it.
    std::ofstream(device_key_file(), std::ios::binary | std::ios::trunc) << contents;

    EXPECT_FALSE(key_store_unwrap(DEVICE_PROFILE, wrapped->handle, platform));
    auto again = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), KeyStoreError::unsupported);
    EXPECT_EQ(read_file(device_key_file()), contents);
}

TEST_F(EsysTpmTest, NoAnsweringTpmMeansNotUsable) {
    // Nothing is expected to listen on port 1. The software transport skips the check of the
    // device node, so it is the connection attempt in open that fails and gives a null session.
    auto nobody = EsysTpm::for_software_tpm(folder, "127.0.0.1", 1);
    KeyStorePlatform platform{nobody.get(), nullptr, locks.get()};
    EXPECT_FALSE(key_store_tpm_usable(platform));
    auto wrapped = key_store_wrap(DEVICE_PROFILE, platform);
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error(), KeyStoreError::unsupported);
    EXPECT_FALSE(std::filesystem::exists(device_key_file()));
}

}  // namespace
}  // namespace tessellarium::keystore
