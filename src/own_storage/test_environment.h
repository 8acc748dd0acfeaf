// A storage environment for tests: a file in a fresh folder, a key store in memory and clocks the
// test moves by hand.
#pragma once

#include "own_storage/state.h"

#include <filesystem>
#include <map>
#include <memory>
#include <random>

namespace tessellarium::own_storage {

// Hands out callbacks that all work on this one object: wrap stores a made-up key under a new
// handle, unwrap looks it up, and the clock callbacks read the fields that advance moves. A test
// can change a field after calling environment() and the next callback sees it. The callbacks hold
// a bare pointer, so the object must stay in place and outlive the environments taken from it.
struct FakeWorld {
    std::filesystem::path folder;
    std::map<std::string, std::string> keys;  // handle -> data key
    bool key_store_works = true;
    int wraps = 0;
    int unwraps = 0;
    std::chrono::steady_clock::time_point monotonic = std::chrono::steady_clock::now();
    std::uint64_t wall_ms = 1'800'000'000'000;

    FakeWorld() {
        std::random_device random;
        folder = std::filesystem::temp_directory_path() /
                 ("own-storage-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(folder);
    }
    ~FakeWorld() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path file() const { return folder / "data" / "own-storage.json"; }

    void advance(std::chrono::milliseconds step) {
        monotonic += step;
        wall_ms += static_cast<std::uint64_t>(step.count());
    }

    StorageEnvironment environment() {
        StorageEnvironment environment;
        environment.file = file();
        environment.wrap = [this]() -> keystore::KeyStoreResult<keystore::WrappedSecret> {
            if (!key_store_works) {
                return keystore::KeyStoreError::unsupported;
            }
            ++wraps;
            std::string handle = "to1." + std::to_string(wraps);
            std::string key;
            // Steps of 7 modulo 16 visit all 16 digits before repeating, so the first key starts
            // 18f6. Wrap 17 repeats the key of wrap 1, under another handle.
            for (int index = 0; index < 64; ++index) {
                key += "0123456789abcdef"[(index * 7 + wraps) % 16];
            }
            keys[handle] = key;
            return keystore::WrappedSecret{handle, keystore::SecretText(key)};
        };
        environment.unwrap =
            [this](std::string_view handle) -> keystore::KeyStoreResult<keystore::SecretText> {
            // Counted before the checks, so failed attempts count too, unlike wraps.
            ++unwraps;
            auto found = keys.find(std::string(handle));
            if (!key_store_works || found == keys.end()) {
                return keystore::KeyStoreError::failed;
            }
            return keystore::SecretText(found->second);
        };
        environment.wall_ms = [this] { return wall_ms; };
        environment.monotonic = [this] { return monotonic; };
        return environment;
    }
};

}  // namespace tessellarium::own_storage
