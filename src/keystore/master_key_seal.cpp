/*
 * Seals a secret into a single byte string with AES-256-GCM through OpenSSL's EVP interface, and
 * opens it again. Sealing draws a fresh nonce, authenticates the label, encrypts and appends the
 * tag; opening checks the size and version, then feeds the same pieces back in the same order.
 * Both functions compute their offsets from header_size, so a change of layout in one has to be
 * matched in the other. A refused input or a failed OpenSSL call gives an empty optional, without
 * telling which it was.
 */
#include "keystore/master_key_seal.h"

#include <memory>

#include <openssl/evp.h>

namespace tessellarium::keystore {

namespace {

// Frees the context on every return path, the early ones included; EVP_CIPHER_CTX_free also clears
// the key material held inside.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Offset of the ciphertext in the blob: 1 + 12 = 13.
constexpr std::size_t header_size = 1 + master_key_seal_nonce_size;

}  // namespace

std::optional<Bytes> seal_with_master_key(std::span<const std::uint8_t> master_key,
                                          std::string_view label,
                                          std::span<const std::uint8_t> secret) {
    // OpenSSL gets the key as a bare pointer and reads 32 bytes from it, so the length has to be
    // checked here. An empty secret is refused because open_with_master_key accepts no blob
    // without ciphertext.
    if (master_key.size() != master_key_size || secret.empty())
        return std::nullopt;
    // GCM breaks down if a nonce repeats under one key, so each call draws its own.
    auto nonce = random_bytes(master_key_seal_nonce_size);
    if (!nonce)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;

    // Sized in full up front so OpenSSL writes in place: a 32-byte secret gives 13 + 32 + 16 = 61
    // bytes, with ciphertext at 13 to 44 and the tag at 45 to 60.
    Bytes blob(header_size + secret.size() + master_key_seal_tag_size);
    blob[0] = master_key_seal_version;
    std::copy(nonce->view().begin(), nonce->view().end(), blob.begin() + 1);
    int written = 0;
    int final_written = 0;
    auto* label_bytes = reinterpret_cast<const unsigned char*>(label.data());
    // The chain runs in order and stops at the first failure. The nonce length must be set before
    // key and nonce are loaded, and the label, passed with a null output, must go in before the
    // secret. The second update overwrites `written` with the ciphertext length; the tag exists
    // only after the final call.
    bool sealed =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                            static_cast<int>(master_key_seal_nonce_size), nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, master_key.data(), nonce->data()) ==
            1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &written, label_bytes,
                          static_cast<int>(label.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), blob.data() + header_size, &written, secret.data(),
                          static_cast<int>(secret.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), blob.data() + header_size + written, &final_written) ==
            1 &&
        static_cast<std::size_t>(written + final_written) == secret.size() &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG,
                            static_cast<int>(master_key_seal_tag_size),
                            blob.data() + header_size + secret.size()) == 1;
    if (!sealed)
        return std::nullopt;
    return blob;
}

std::optional<SecretBytes> open_with_master_key(std::span<const std::uint8_t> master_key,
                                                std::string_view label,
                                                std::span<const std::uint8_t> blob) {
    if (master_key.size() != master_key_size)
        return std::nullopt;
    // The size test comes first, so blob[0] is not read from an empty span and the subtraction
    // below cannot wrap. With 13 + 16 = 29 bytes of overhead, 30 is the shortest blob accepted.
    if (blob.size() <= header_size + master_key_seal_tag_size || blob[0] != master_key_seal_version)
        return std::nullopt;
    std::size_t ciphertext_size = blob.size() - header_size - master_key_seal_tag_size;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    // The tag is handed to OpenSSL through a non-const pointer, so it gets a copy of its own.
    Bytes tag(blob.end() - master_key_seal_tag_size, blob.end());
    // Plaintext lands here before the tag has been checked; if the check fails, the buffer is
    // wiped as it goes out of scope.
    SecretBytes secret(ciphertext_size);
    int written = 0;
    int final_written = 0;
    auto* label_bytes = reinterpret_cast<const unsigned char*>(label.data());
    // The expected tag must be set before the final call, which compares it and fails if the key,
    // label, nonce, ciphertext or tag does not match.
    bool opened =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                            static_cast<int>(master_key_seal_nonce_size), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, master_key.data(), blob.data() + 1) ==
            1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &written, label_bytes,
                          static_cast<int>(label.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), secret.data(), &written, blob.data() + header_size,
                          static_cast<int>(ciphertext_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG,
                            static_cast<int>(master_key_seal_tag_size), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), secret.data() + written, &final_written) == 1 &&
        static_cast<std::size_t>(written + final_written) == ciphertext_size;
    if (!opened)
        return std::nullopt;
    return secret;
}

}  // namespace tessellarium::keystore
