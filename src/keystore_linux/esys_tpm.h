#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "keystore/key_store.h"

namespace tessellarium::keystore {

// The TPM through tpm2-tss. Each profile's key is an RSA-2048 decryption key (OAEP, SHA-256)
// under the storage primary key; the TPM keeps nothing of it, its public and private blobs live
// in "<key name>.tpmkey" (mode 0600) in the given folder. A session opens the TPM only if it
// answers, so `open` doubles as the presence test.
class EsysTpm : public Tpm {
public:
    // The shipped program talks to the kernel's TPM resource manager and nothing else.
    explicit EsysTpm(std::filesystem::path key_folder);

#if TESSELLARIUM_TEST_BUILD
    // Test builds may talk to a software TPM on a loopback port instead.
    static std::unique_ptr<EsysTpm> for_software_tpm(std::filesystem::path key_folder,
                                                     std::string host, std::uint16_t port);
#endif

    std::unique_ptr<TpmSession> open() override;

    std::filesystem::path key_file(std::string_view key_name) const;

private:
    enum class Transport { device, software };
    EsysTpm(std::filesystem::path key_folder, Transport transport, std::string configuration);

    std::filesystem::path key_folder_;
    Transport transport_;
    std::string configuration_;
};

}  // namespace tessellarium::keystore
