/*
 * Keeps RSA keys in a TPM through the ESAPI of tpm2-tss and stores their blobs in files.
 * EsysTpm::open connects, checks that the TPM answers and returns a session that owns both library
 * contexts. The session loads a key from its file or creates one, in either case under a primary
 * key that it makes on first need and holds until it ends. Loaded keys borrow the session's ESYS
 * context, so they must be destroyed before the session, and the session before the EsysTpm it
 * refers to.
 */
#include "keystore_linux/esys_tpm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <openssl/crypto.h>
#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_tcti_device.h>
#if TESSELLARIUM_TEST_BUILD
#include <tss2/tss2_tcti_swtpm.h>
#endif

namespace tessellarium::keystore {

namespace {

constexpr const char* tpm_device = "/dev/tpmrm0";
// Four bytes without a closing zero, so they are copied and compared by sizeof, not as a C string.
constexpr char key_file_magic[4] = {'T', 'S', 'K', '1'};

// ESAPI output buffers go back through Esys_Free. Callers wrap each raw pointer before they look
// at the return code, so an early return frees it too.
template <class T>
struct EsysFree {
    void operator()(T* pointer) const { Esys_Free(pointer); }
};
template <class T>
using EsysPointer = std::unique_ptr<T, EsysFree<T>>;

// The name becomes part of a path. As neither a slash nor a dot passes, "../x" and "/x" are
// refused and the file stays inside the key folder.
bool is_safe_key_name(std::string_view name) {
    if (name.empty() || name.front() == '.')
        return false;
    for (char character : name) {
        bool allowed =
            (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
            (character >= '0' && character <= '9') || character == '-' || character == '_';
        if (!allowed)
            return false;
    }
    return true;
}

TPMT_RSA_DECRYPT oaep_sha256() {
    TPMT_RSA_DECRYPT scheme{};
    scheme.scheme = TPM2_ALG_OAEP;
    scheme.details.oaep.hashAlg = TPM2_ALG_SHA256;
    return scheme;
}

// The storage primary key of the owner hierarchy (the usual ECC P-256 template). It is derived
// from the hierarchy's seed, so creating it again gives the same key every time.
TPM2B_PUBLIC storage_primary_template() {
    // These fields feed the derivation, so changing one yields a different primary key, and key
    // files made under the old one no longer load.
    TPM2B_PUBLIC in_public{};
    TPMT_PUBLIC& area = in_public.publicArea;
    area.type = TPM2_ALG_ECC;
    area.nameAlg = TPM2_ALG_SHA256;
    // A parent has to be a restricted decryption key with a symmetric cipher, which protects the
    // private parts of its children. NODA exempts it from the TPM's lockout after failed
    // authorisations.
    area.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT |
                            TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH |
                            TPMA_OBJECT_NODA | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT;
    area.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_AES;
    area.parameters.eccDetail.symmetric.keyBits.aes = 128;
    area.parameters.eccDetail.symmetric.mode.aes = TPM2_ALG_CFB;
    area.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
    area.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    area.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    return in_public;
}

// Unlike the primary, this key is not restricted, because it must decrypt data from outside the
// TPM; being no parent, it has no symmetric cipher. FIXEDTPM and FIXEDPARENT bar its duplication
// elsewhere. An exponent of 0 selects the default, 65537.
TPM2B_PUBLIC profile_key_template() {
    TPM2B_PUBLIC in_public{};
    TPMT_PUBLIC& area = in_public.publicArea;
    area.type = TPM2_ALG_RSA;
    area.nameAlg = TPM2_ALG_SHA256;
    area.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT |
                            TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH |
                            TPMA_OBJECT_DECRYPT;
    area.parameters.rsaDetail.symmetric.algorithm = TPM2_ALG_NULL;
    area.parameters.rsaDetail.scheme.scheme = TPM2_ALG_OAEP;
    area.parameters.rsaDetail.scheme.details.oaep.hashAlg = TPM2_ALG_SHA256;
    area.parameters.rsaDetail.keyBits = 2048;
    area.parameters.rsaDetail.exponent = 0;
    return in_public;
}

struct KeyBlobs {
    TPM2B_PUBLIC public_part{};
    TPM2B_PRIVATE private_part{};
};

// The file holds the four magic bytes, then the public and the private blob in TPM wire form. The
// offset starts at 4 and each call moves it on. The buffer is sized from the in-memory structs,
// which leaves room enough, and is then cut to the final offset.
std::optional<Bytes> marshal_key_blobs(const KeyBlobs& blobs) {
    Bytes buffer(sizeof(key_file_magic) + sizeof(TPM2B_PUBLIC) + sizeof(TPM2B_PRIVATE));
    std::memcpy(buffer.data(), key_file_magic, sizeof(key_file_magic));
    size_t offset = sizeof(key_file_magic);
    if (Tss2_MU_TPM2B_PUBLIC_Marshal(&blobs.public_part, buffer.data(), buffer.size(), &offset) !=
            TSS2_RC_SUCCESS ||
        Tss2_MU_TPM2B_PRIVATE_Marshal(&blobs.private_part, buffer.data(), buffer.size(), &offset) !=
            TSS2_RC_SUCCESS)
        return std::nullopt;
    buffer.resize(offset);
    return buffer;
}

// Reads the same order back. The offset has to land exactly on the end, so a file with extra bytes
// after the private blob is refused, as is one cut short.
std::optional<KeyBlobs> unmarshal_key_blobs(const Bytes& buffer) {
    if (buffer.size() < sizeof(key_file_magic) ||
        std::memcmp(buffer.data(), key_file_magic, sizeof(key_file_magic)) != 0)
        return std::nullopt;
    KeyBlobs blobs;
    size_t offset = sizeof(key_file_magic);
    if (Tss2_MU_TPM2B_PUBLIC_Unmarshal(buffer.data(), buffer.size(), &offset, &blobs.public_part) !=
            TSS2_RC_SUCCESS ||
        Tss2_MU_TPM2B_PRIVATE_Unmarshal(buffer.data(), buffer.size(), &offset,
                                        &blobs.private_part) != TSS2_RC_SUCCESS ||
        offset != buffer.size())
        return std::nullopt;
    return blobs;
}

// write may take only part of the data: if 600 of 1000 bytes are accepted, the next round writes
// the other 400. An interrupted call is repeated; a result of 0 counts as failure, or the loop
// might never end.
bool write_all(int descriptor, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Replaces the file whole: a 0600 temporary sibling, flushed, then renamed over the target.
bool write_private_file(const std::filesystem::path& path, const Bytes& bytes) {
    // The temporary name is fixed for a given path, so callers must keep two writers of the same
    // path apart.
    std::filesystem::path partial = path;
    partial += ".partial";
    int descriptor =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return false;
    // The umask cuts the mode given to open, and a leftover file keeps its old mode, so it is set
    // again. Without the flush before the rename, a crash could leave the final name on an
    // incomplete file.
    bool written =
        ::fchmod(descriptor, 0600) == 0 && write_all(descriptor, bytes) && ::fsync(descriptor) == 0;
    // close stands first so that it runs even after a failed write; its own error also counts as
    // failure.
    written = ::close(descriptor) == 0 && written;
    if (!written || ::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself last through a crash. The file is already in
    // place, so a failure here does not change the answer.
    int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

enum class ReadOutcome { read, missing, failed };

// Only ENOENT counts as missing, and that includes a missing folder. A symbolic link at the path
// is refused by O_NOFOLLOW and reported as failed. After a failure, bytes may hold part of the
// file.
ReadOutcome read_file(const std::filesystem::path& path, Bytes& bytes) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
    bytes.clear();
    std::uint8_t chunk[4096];
    while (true) {
        ssize_t got = ::read(descriptor, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(descriptor);
            return ReadOutcome::failed;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        // Bounds the memory an oversized file can take: 65536 bytes still pass, 65537 do not.
        if (bytes.size() > 64 * 1024) {
            ::close(descriptor);
            return ReadOutcome::failed;
        }
    }
    ::close(descriptor);
    return ReadOutcome::read;
}

class EsysKey : public TpmKey {
public:
    EsysKey(ESYS_CONTEXT* esys, ESYS_TR handle) : esys_(esys), handle_(handle) {}
    ~EsysKey() override { Esys_FlushContext(esys_, handle_); }

    std::optional<Bytes> encrypt(std::span<const std::uint8_t> plaintext) override {
        TPM2B_PUBLIC_KEY_RSA message{};
        // Guards the copy into the fixed buffer only. OAEP with SHA-256 lowers the real limit of a
        // 2048-bit key to 256 - 2 * 32 - 2 = 190 bytes, and the TPM refuses more.
        if (plaintext.size() > sizeof(message.buffer))
            return std::nullopt;
        message.size = static_cast<UINT16>(plaintext.size());
        std::memcpy(message.buffer, plaintext.data(), plaintext.size());
        TPMT_RSA_DECRYPT scheme = oaep_sha256();
        TPM2B_DATA label{};
        TPM2B_PUBLIC_KEY_RSA* raw_cipher = nullptr;
        TSS2_RC rc = Esys_RSA_Encrypt(esys_, handle_, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE,
                                      &message, &scheme, &label, &raw_cipher);
        // Wiped before the result is looked at, so the copy of the plaintext is cleared on failure
        // too.
        OPENSSL_cleanse(message.buffer, sizeof(message.buffer));
        EsysPointer<TPM2B_PUBLIC_KEY_RSA> cipher(raw_cipher);
        if (rc != TSS2_RC_SUCCESS || !cipher)
            return std::nullopt;
        return Bytes(cipher->buffer, cipher->buffer + cipher->size);
    }

    std::optional<SecretBytes> decrypt(std::span<const std::uint8_t> ciphertext) override {
        TPM2B_PUBLIC_KEY_RSA cipher{};
        if (ciphertext.size() > sizeof(cipher.buffer))
            return std::nullopt;
        cipher.size = static_cast<UINT16>(ciphertext.size());
        std::memcpy(cipher.buffer, ciphertext.data(), ciphertext.size());
        TPMT_RSA_DECRYPT scheme = oaep_sha256();
        TPM2B_DATA label{};
        TPM2B_PUBLIC_KEY_RSA* raw_message = nullptr;
        TSS2_RC rc = Esys_RSA_Decrypt(esys_, handle_, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                                      &cipher, &scheme, &label, &raw_message);
        EsysPointer<TPM2B_PUBLIC_KEY_RSA> message(raw_message);
        if (rc != TSS2_RC_SUCCESS || !message)
            return std::nullopt;
        SecretBytes plaintext(std::span<const std::uint8_t>(message->buffer, message->size));
        // Esys_Free does not clear memory, so the buffer is wiped once its content is in the
        // SecretBytes.
        OPENSSL_cleanse(message->buffer, sizeof(message->buffer));
        return plaintext;
    }

private:
    ESYS_CONTEXT* esys_;
    ESYS_TR handle_;
};

class EsysSession : public TpmSession {
public:
    EsysSession(TSS2_TCTI_CONTEXT* tcti, ESYS_CONTEXT* esys, const EsysTpm& tpm)
        : tcti_(tcti), esys_(esys), tpm_(tpm) {}

    ~EsysSession() override {
        // Without a resource manager every transient object must go, or the TPM fills up.
        if (primary_ != ESYS_TR_NONE)
            Esys_FlushContext(esys_, primary_);
        // ESAPI sends through the TCTI, so it is finalized first. It leaves a TCTI supplied by the
        // caller alone; that memory came from calloc in open and goes back with free.
        Esys_Finalize(&esys_);
        Tss2_Tcti_Finalize(tcti_);
        std::free(tcti_);
    }

    // Reads the file before it touches the TPM, so an absent key is answered as missing without
    // the cost of making a primary key.
    TpmKeyOpening open_key(std::string_view key_name) override {
        if (!is_safe_key_name(key_name))
            return {TpmKeyOpening::Status::failed, nullptr};
        Bytes contents;
        switch (read_file(tpm_.key_file(key_name), contents)) {
            case ReadOutcome::missing:
                return {TpmKeyOpening::Status::missing, nullptr};
            case ReadOutcome::failed:
                return {TpmKeyOpening::Status::failed, nullptr};
            case ReadOutcome::read:
                break;
        }
        // A file that exists but does not load (damaged, or made before the TPM was cleared)
        // is left alone rather than replaced: a passing fault must never cost the old handles.
        auto blobs = unmarshal_key_blobs(contents);
        if (!blobs)
            return {TpmKeyOpening::Status::failed, nullptr};
        auto key = load(*blobs);
        if (!key)
            return {TpmKeyOpening::Status::failed, nullptr};
        return {TpmKeyOpening::Status::opened, std::move(key)};
    }

    // An existing file of that name is replaced, so callers must first have learned from open_key
    // that the key is missing. If a step fails, the loaded key is flushed as its pointer goes out
    // of scope, and no new file is left.
    std::unique_ptr<TpmKey> create_key(std::string_view key_name) override {
        if (!is_safe_key_name(key_name) || !ensure_primary())
            return nullptr;
        TPM2B_SENSITIVE_CREATE sensitive{};
        TPM2B_PUBLIC in_public = profile_key_template();
        TPM2B_DATA outside_info{};
        TPML_PCR_SELECTION creation_pcr{};
        TPM2B_PRIVATE* raw_private = nullptr;
        TPM2B_PUBLIC* raw_public = nullptr;
        TPM2B_CREATION_DATA* raw_creation_data = nullptr;
        TPM2B_DIGEST* raw_creation_hash = nullptr;
        TPMT_TK_CREATION* raw_creation_ticket = nullptr;
        TSS2_RC rc =
            Esys_Create(esys_, primary_, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive,
                        &in_public, &outside_info, &creation_pcr, &raw_private, &raw_public,
                        &raw_creation_data, &raw_creation_hash, &raw_creation_ticket);
        EsysPointer<TPM2B_PRIVATE> out_private(raw_private);
        EsysPointer<TPM2B_PUBLIC> out_public(raw_public);
        EsysPointer<TPM2B_CREATION_DATA> creation_data(raw_creation_data);
        EsysPointer<TPM2B_DIGEST> creation_hash(raw_creation_hash);
        EsysPointer<TPMT_TK_CREATION> creation_ticket(raw_creation_ticket);
        if (rc != TSS2_RC_SUCCESS || !out_private || !out_public)
            return nullptr;

        KeyBlobs blobs{*out_public, *out_private};
        // Esys_Create returns the blobs without loading the key. Loading them here also proves
        // that they work before they are written to disk.
        auto key = load(blobs);
        auto contents = marshal_key_blobs(blobs);
        if (!key || !contents)
            return nullptr;
        std::error_code error;
        std::filesystem::create_directories(tpm_.key_file(key_name).parent_path(), error);
        if (error)
            return nullptr;
        ::chmod(tpm_.key_file(key_name).parent_path().c_str(), 0700);
        if (!write_private_file(tpm_.key_file(key_name), *contents))
            return nullptr;
        return key;
    }

    // Removes just the file; a key object already loaded from it keeps working until it is
    // destroyed.
    void delete_key(std::string_view key_name) override {
        if (is_safe_key_name(key_name))
            ::unlink(tpm_.key_file(key_name).c_str());
    }

private:
    // Creates the primary at most once per session. After a failure primary_ stays ESYS_TR_NONE,
    // so the next call tries again and the destructor has nothing to flush.
    bool ensure_primary() {
        if (primary_ != ESYS_TR_NONE)
            return true;
        TPM2B_SENSITIVE_CREATE sensitive{};
        TPM2B_PUBLIC in_public = storage_primary_template();
        TPM2B_DATA outside_info{};
        TPML_PCR_SELECTION creation_pcr{};
        TPM2B_PUBLIC* raw_public = nullptr;
        TPM2B_CREATION_DATA* raw_creation_data = nullptr;
        TPM2B_DIGEST* raw_creation_hash = nullptr;
        TPMT_TK_CREATION* raw_creation_ticket = nullptr;
        ESYS_TR handle = ESYS_TR_NONE;
        TSS2_RC rc = Esys_CreatePrimary(esys_, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                        ESYS_TR_NONE, &sensitive, &in_public, &outside_info,
                                        &creation_pcr, &handle, &raw_public, &raw_creation_data,
                                        &raw_creation_hash, &raw_creation_ticket);
        EsysPointer<TPM2B_PUBLIC> out_public(raw_public);
        EsysPointer<TPM2B_CREATION_DATA> creation_data(raw_creation_data);
        EsysPointer<TPM2B_DIGEST> creation_hash(raw_creation_hash);
        EsysPointer<TPMT_TK_CREATION> creation_ticket(raw_creation_ticket);
        if (rc != TSS2_RC_SUCCESS)
            return false;
        primary_ = handle;
        return true;
    }

    // The TPM checks the private blob against its parent while loading, so a damaged blob, or one
    // made under another primary key, ends here as null.
    std::unique_ptr<TpmKey> load(const KeyBlobs& blobs) {
        if (!ensure_primary())
            return nullptr;
        ESYS_TR handle = ESYS_TR_NONE;
        TSS2_RC rc = Esys_Load(esys_, primary_, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                               &blobs.private_part, &blobs.public_part, &handle);
        if (rc != TSS2_RC_SUCCESS)
            return nullptr;
        return std::make_unique<EsysKey>(esys_, handle);
    }

    TSS2_TCTI_CONTEXT* tcti_;
    ESYS_CONTEXT* esys_;
    const EsysTpm& tpm_;
    ESYS_TR primary_ = ESYS_TR_NONE;
};

}  // namespace

EsysTpm::EsysTpm(std::filesystem::path key_folder)
    : EsysTpm(std::move(key_folder), Transport::device, tpm_device) {}

EsysTpm::EsysTpm(std::filesystem::path key_folder, Transport transport, std::string configuration)
    : key_folder_(std::move(key_folder)),
      transport_(transport),
      configuration_(std::move(configuration)) {}

#if TESSELLARIUM_TEST_BUILD
std::unique_ptr<EsysTpm> EsysTpm::for_software_tpm(std::filesystem::path key_folder,
                                                   std::string host, std::uint16_t port) {
    return std::unique_ptr<EsysTpm>(new EsysTpm(std::move(key_folder), Transport::software,
                                                "host=" + host + ",port=" + std::to_string(port)));
}
#endif

// Does not check the name; the session's methods do so before they call this. The name "abc" gives
// "abc.tpmkey" in the key folder.
std::filesystem::path EsysTpm::key_file(std::string_view key_name) const {
    return key_folder_ / (std::string(key_name) + ".tpmkey");
}

std::unique_ptr<TpmSession> EsysTpm::open() {
    using Init = TSS2_RC (*)(TSS2_TCTI_CONTEXT*, size_t*, const char*);
    Init init = Tss2_Tcti_Device_Init;
#if TESSELLARIUM_TEST_BUILD
    if (transport_ == Transport::software)
        init = Tss2_Tcti_Swtpm_Init;
#endif
    // A missing device node is the common case on machines without a TPM; answer it here rather
    // than let the TCTI library report it on the error stream.
    if (transport_ == Transport::device && ::access(configuration_.c_str(), R_OK | W_OK) != 0)
        return nullptr;
    // A TCTI is set up in two calls: with a null context the first only reports how much memory it
    // needs, and the second fills a block of that size.
    size_t size = 0;
    if (init(nullptr, &size, configuration_.c_str()) != TSS2_RC_SUCCESS || size == 0)
        return nullptr;
    auto* tcti = static_cast<TSS2_TCTI_CONTEXT*>(std::calloc(1, size));
    if (!tcti)
        return nullptr;
    if (init(tcti, &size, configuration_.c_str()) != TSS2_RC_SUCCESS) {
        std::free(tcti);
        return nullptr;
    }
    ESYS_CONTEXT* esys = nullptr;
    if (Esys_Initialize(&esys, tcti, nullptr) != TSS2_RC_SUCCESS) {
        Tss2_Tcti_Finalize(tcti);
        std::free(tcti);
        return nullptr;
    }
    // From here the session owns both contexts, so the return below for a silent TPM finalizes
    // them by destroying it. The failures above have to clean up by hand.
    auto session = std::make_unique<EsysSession>(tcti, esys, *this);
    // The device node can exist while the TPM does not answer; ask it something harmless.
    TPM2B_DIGEST* raw_random = nullptr;
    TSS2_RC rc = Esys_GetRandom(esys, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, 8, &raw_random);
    EsysPointer<TPM2B_DIGEST> random(raw_random);
    if (rc != TSS2_RC_SUCCESS)
        return nullptr;
    return session;
}

}  // namespace tessellarium::keystore
