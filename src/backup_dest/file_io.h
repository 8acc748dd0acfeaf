#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include <openssl/evp.h>

namespace tessellarium::backup_dest {

// A running SHA-256 over bytes as they pass.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;

    void update(std::span<const std::uint8_t> bytes);
    // 64 lowercase hexadecimal digits; the hash cannot be fed afterwards.
    std::string finish_hex();

private:
    EVP_MD_CTX* context_ = nullptr;
};

std::string sha256_hex(std::span<const std::uint8_t> bytes);

// Feeds a running hash on a thread of its own while the caller writes the same bytes, so that a
// chunk costs the longer of the two rather than both. The thread lives as long as the worker:
// starting one per chunk costs about as much as hashing the chunk. One job at a time.
class HashWorker {
public:
    HashWorker() = default;
    ~HashWorker();
    HashWorker(const HashWorker&) = delete;
    HashWorker& operator=(const HashWorker&) = delete;

    // Starts feeding `bytes` to `hash`; both must stay alive until wait() returns.
    void start(Sha256& hash, std::span<const std::uint8_t> bytes);
    void wait();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    Sha256* hash_ = nullptr;
    std::span<const std::uint8_t> bytes_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// A POSIX file descriptor that closes itself.
class File {
public:
    File() = default;
    explicit File(int descriptor) : descriptor_(descriptor) {}
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // Closes now and reports what close(2) said.
    std::error_code close();

    static File create_new(const std::filesystem::path& path, std::error_code& error);
    static File create_or_truncate(const std::filesystem::path& path, std::error_code& error);
    static File open_read(const std::filesystem::path& path, std::error_code& error);

    std::error_code write_all(std::span<const std::uint8_t> bytes);
    std::error_code sync();

private:
    int descriptor_ = -1;
};

// Flushes a folder so that a rename inside it survives a power cut.
std::error_code sync_directory(const std::filesystem::path& folder);

// Copies `from` (open for reading, at its start) into `to` in full; reads interrupted by the
// system are retried.
std::error_code copy_all(File& from, File& to);

// Hashes a whole file from its start with a 1 MiB buffer; `bytes` receives its length.
std::error_code hash_file(const std::filesystem::path& path, std::string& hex,
                          std::uint64_t& bytes);

std::error_code last_error();

}  // namespace tessellarium::backup_dest
