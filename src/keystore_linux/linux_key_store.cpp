/*
 * Builds the Linux key store's parts around one folder, "keystore" under the local data folder.
 * The lock object is built from folder_, so that member has to stay declared before it.
 */
#include "keystore_linux/linux_key_store.h"

namespace tessellarium::keystore {

LinuxKeyStore::LinuxKeyStore(const std::filesystem::path& local_data_folder)
    : folder_(local_data_folder / "keystore"),
      tpm_(std::make_unique<EsysTpm>(folder_)),
      locks_(folder_) {}

#if TESSELLARIUM_TEST_BUILD
LinuxKeyStore::LinuxKeyStore(const std::filesystem::path& local_data_folder,
                             std::unique_ptr<EsysTpm> tpm, std::chrono::milliseconds prompt_limit)
    : folder_(local_data_folder / "keystore"),
      tpm_(std::move(tpm)),
      secret_keeper_(prompt_limit),
      locks_(folder_) {}
#endif

}  // namespace tessellarium::keystore
