#pragma once

#include <filesystem>
#include <memory>

#include "keystore/key_store.h"
#include "keystore_linux/esys_tpm.h"
#include "keystore_linux/file_profile_locks.h"
#include "keystore_linux/secret_service_keeper.h"

namespace tessellarium::keystore {

// The key store's platform parts on Linux, kept for the life of the program. Key files and lock
// files live in "keystore" inside the application's local data folder.
class LinuxKeyStore : public KeyStoreService {
public:
    explicit LinuxKeyStore(const std::filesystem::path& local_data_folder);
#if TESSELLARIUM_TEST_BUILD
    LinuxKeyStore(const std::filesystem::path& local_data_folder, std::unique_ptr<EsysTpm> tpm,
                  std::chrono::milliseconds prompt_limit);
#endif

    KeyStorePlatform platform() {
        return {tpm_.get(), &secret_keeper_, &locks_};
    }
    const std::filesystem::path& folder() const {
        return folder_;
    }

private:
    std::filesystem::path folder_;
    std::unique_ptr<EsysTpm> tpm_;
    SecretServiceKeeper secret_keeper_;
    FileProfileLocks locks_;
};

}  // namespace tessellarium::keystore
