#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// One thread of its own that runs one job at a time while the caller goes on, so that writing a
// chunk, hashing it and receiving the next one overlap. The thread lives as long as the worker:
// starting one per chunk costs about as much as hashing the chunk.
class BackgroundWorker {
public:
    BackgroundWorker() = default;
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Starts `job` once the previous one is done; whatever it touches must outlive wait().
    void start(std::function<void()> job);
    // Returns once the last job started has run; at once when none is running.
    void wait();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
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
    // Asks the system to start writing the given range to the disk without waiting for it, so
    // that a later sync() finds little left to do. Advice only: a refusal changes nothing.
    void start_writeback(std::uint64_t offset, std::uint64_t length);
    std::error_code sync();

private:
    int descriptor_ = -1;
};

// Writes bytes to a file by way of a small memory file of its own that the kernel then copies into
// the file. On some virtual machines the kernel copies out of a process's memory at a tenth of
// the speed at which it copies between its own pages, and the first way is what write(2) does.
// Where the memory file or the kernel copy is refused, it writes plainly. One writer at a time.
class KernelCopyWriter {
public:
    KernelCopyWriter() = default;
    ~KernelCopyWriter();
    KernelCopyWriter(const KernelCopyWriter&) = delete;
    KernelCopyWriter& operator=(const KernelCopyWriter&) = delete;

    // All of `bytes` at the file's position, or the error that stopped it.
    std::error_code write_all(File& file, std::span<const std::uint8_t> bytes);
    // False once the kernel copy was found unavailable and writes go through write(2).
    bool copies_in_kernel() const { return !plain_; }

private:
    bool open_window();

    int memory_file_ = -1;
    std::uint8_t* window_ = nullptr;
    bool plain_ = false;
};

// Flushes a folder so that a rename inside it survives a power cut.
std::error_code sync_directory(const std::filesystem::path& folder);

// Copies `from` (open for reading, at its start) into `to` in full; reads interrupted by the
// system are retried.
std::error_code copy_all(File& from, File& to);

// Hashes a whole file from its start, 1 MiB at a time; `bytes` receives its length.
std::error_code hash_file(const std::filesystem::path& path, std::string& hex,
                          std::uint64_t& bytes);

std::error_code last_error();

}  // namespace tessellarium::backup_dest
