/*
 * Wraps POSIX descriptors, OpenSSL's SHA-256 and a helper thread so that files can be written,
 * copied, hashed and flushed, with I/O failures returned as std::error_code. The open functions
 * hand out File objects that own their descriptor, and the free functions build on them:
 * copy_all() falls back to File::write_all(), sync_directory() ends in File::sync(), and
 * hash_file() feeds a Sha256 on a BackgroundWorker while it reads ahead. KernelCopyWriter is a
 * second way to write to a File, by a shared memory window.
 */
#include "backup_dest/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace tessellarium::backup_dest {

namespace {

// The high four bits come first: byte 0xAB gives digits[10] and digits[11], "ab". The 32 bytes of
// a SHA-256 give 64 characters.
std::string to_hex(const unsigned char* digest, unsigned length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned index = 0; index < length; ++index) {
        text.push_back(digits[digest[index] >> 4]);
        text.push_back(digits[digest[index] & 15]);
    }
    return text;
}

// The mode 0644 matters only when the flags create the file, and the process umask is taken off
// it. O_CLOEXEC keeps the descriptor out of programs this process executes. The error is cleared
// on success, so callers can test it without resetting it first.
File open_with(const std::filesystem::path& path, int flags, std::error_code& error) {
    int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        error = last_error();
        return File();
    }
    error.clear();
    return File(descriptor);
}

}  // namespace

// Has to be called before anything else can change errno. The generic category makes the value
// comparable with std::errc.
std::error_code last_error() {
    return std::error_code(errno, std::generic_category());
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
    if (context_)
        EVP_MD_CTX_free(context_);
}

// The source is left with a null context: it may be destroyed or assigned to, but no longer fed.
Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        if (context_)
            EVP_MD_CTX_free(context_);
        context_ = std::exchange(other.context_, nullptr);
    }
    return *this;
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // An empty span may carry a null pointer and adds nothing to the hash, so OpenSSL is not
    // called for it.
    if (!bytes.empty())
        EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    return to_hex(digest, length);
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish_hex();
}

BackgroundWorker::~BackgroundWorker() {
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Blocks while the previous job runs, so `job_` is not overwritten before it was taken. Expects
// one calling thread at a time, because the lock is let go between wait() and the block below. The
// first call creates the thread, which cannot get past its own lock until that block ends.
void BackgroundWorker::start(std::function<void()> job) {
    wait();
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        busy_ = true;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void BackgroundWorker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
}

void BackgroundWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Pending work runs before a stop, so that nothing the caller started is left undone.
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_)
            return;
        // Moved out so that the job runs without the lock and the caller can enter wait()
        // meanwhile. A job must not throw: an exception leaving a thread's function ends the
        // process.
        std::function<void()> job = std::exchange(job_, nullptr);
        lock.unlock();
        job();
        // Drops the captures before busy_ is cleared, so once wait() returns, nothing the job held
        // is still alive on this thread.
        job = nullptr;
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

File::~File() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

File::File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

std::error_code File::close() {
    if (descriptor_ < 0)
        return {};
    // The descriptor is given up before the result is known, so the destructor does not repeat a
    // failed close on a number that may by then belong to another file.
    int result = ::close(std::exchange(descriptor_, -1));
    return result == 0 ? std::error_code() : last_error();
}

File File::create_new(const std::filesystem::path& path, std::error_code& error) {
    // O_EXCL makes an existing path an error, so no file is overwritten.
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL, error);
}

File File::create_or_truncate(const std::filesystem::path& path, std::error_code& error) {
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC, error);
}

File File::open_read(const std::filesystem::path& path, std::error_code& error) {
    return open_with(path, O_RDONLY, error);
}

std::error_code File::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        // write(2) may take less than it was given: with 10 bytes offered and 4 written, the loop
        // goes on with the last 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

void File::start_writeback(std::uint64_t offset, std::uint64_t length) {
    // sync_file_range() reads a length of 0 as "to the end of the file", so an empty range is left
    // out.
    if (length)
        ::sync_file_range(descriptor_, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

std::error_code File::sync() {
    return ::fsync(descriptor_) == 0 ? std::error_code() : last_error();
}

namespace {

// Small enough that the bytes copied into the window are still in the processor's cache when the
// kernel reads them out again.
constexpr std::size_t kernel_copy_window = std::size_t{1} << 20;

}  // namespace

KernelCopyWriter::~KernelCopyWriter() {
    if (window_)
        ::munmap(window_, kernel_copy_window);
    if (memory_file_ >= 0)
        ::close(memory_file_);
}

bool KernelCopyWriter::open_window() {
    if (window_)
        return true;
    if (plain_)
        return false;
    memory_file_ = ::memfd_create("tessellarium-write-window", MFD_CLOEXEC);
    // A new memory file is empty and needs its full size first, since touching mapped pages beyond
    // its end raises SIGBUS. MAP_SHARED makes the bytes copied into the window the ones sendfile()
    // reads from the descriptor.
    if (memory_file_ >= 0 && ::ftruncate(memory_file_, kernel_copy_window) == 0) {
        void* mapped = ::mmap(nullptr, kernel_copy_window, PROT_READ | PROT_WRITE, MAP_SHARED,
                              memory_file_, 0);
        if (mapped != MAP_FAILED) {
            window_ = static_cast<std::uint8_t*>(mapped);
            return true;
        }
    }
    // Creating, sizing or mapping failed: the descriptor is closed and `plain_` is set, so this
    // setup is not tried again on the next write.
    if (memory_file_ >= 0)
        ::close(std::exchange(memory_file_, -1));
    plain_ = true;
    return false;
}

std::error_code KernelCopyWriter::write_all(File& file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (!open_window())
            return file.write_all(bytes);
        std::size_t piece = std::min(bytes.size(), kernel_copy_window);
        std::memcpy(window_, bytes.data(), piece);
        // sendfile() reads at `from` and moves it on, leaving the memory file's own offset alone.
        // Each piece therefore starts at the front of the window, and a short transfer resumes
        // where it ended.
        off_t from = 0;
        std::size_t left = piece;
        while (left) {
            ssize_t sent = ::sendfile(file.descriptor(), memory_file_, &from, left);
            if (sent > 0) {
                left -= static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && from == 0 && (errno == EINVAL || errno == ENOSYS)) {
                // This kernel or file cannot take the copy: the rest goes through write(2).
                plain_ = true;
                break;
            }
            // Zero bytes sent with some still due would otherwise loop forever, so that counts as
            // an I/O error.
            return sent < 0 ? last_error() : std::make_error_code(std::errc::io_error);
        }
        if (plain_)
            return file.write_all(bytes);
        bytes = bytes.subspan(piece);
    }
    return {};
}

std::error_code sync_directory(const std::filesystem::path& folder) {
    std::error_code error;
    // A read-only descriptor is enough for fsync on a folder; O_DIRECTORY makes the open fail when
    // the path is something else.
    File directory = open_with(folder, O_RDONLY | O_DIRECTORY, error);
    if (error)
        return error;
    return directory.sync();
}

std::error_code copy_all(File& from, File& to) {
    // The kernel copies without a trip through our memory where it can; otherwise a plain loop.
    for (;;) {
        // Null offsets make the kernel use and advance both file positions, so the loop below can
        // take over after a partial copy at the right byte. One call asks for at most 1 GiB, and 0
        // means the end of `from`.
        ssize_t copied =
            ::copy_file_range(from.descriptor(), nullptr, to.descriptor(), nullptr, 1 << 30, 0);
        if (copied == 0)
            return {};
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break;
        return last_error();
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        ssize_t read = ::read(from.descriptor(), buffer.data(), buffer.size());
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        if (read == 0)
            return {};
        if (auto error = to.write_all(std::span(buffer.data(), static_cast<std::size_t>(read))))
            return error;
    }
}

std::error_code hash_file(const std::filesystem::path& path, std::string& hex,
                          std::uint64_t& bytes) {
    std::error_code error;
    File file = File::open_read(path, error);
    if (error)
        return error;
    Sha256 hash;
    // Two buffers: one is read into while the other is hashed, so that a read-back costs about
    // the hashing alone.
    std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(1 << 20),
                                            std::vector<std::uint8_t>(1 << 20)};
    BackgroundWorker hasher;  // after the buffers: it finishes with them before they go
    int current = 0;
    bytes = 0;
    for (;;) {
        auto& buffer = buffers[current];
        ssize_t read = ::read(file.descriptor(), buffer.data(), buffer.size());
        if (read < 0) {
            if (errno == EINTR)
                continue;
            // Saved before wait(), which may change errno. On this path `bytes` holds the count
            // read so far and `hex` is untouched.
            error = last_error();
            hasher.wait();
            return error;
        }
        if (read == 0)
            break;
        std::span<const std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(read));
        // start() first waits for the piece before, whose buffer is the one the next read fills,
        // and so also keeps the pieces in file order. With full reads, a file of 2.5 MiB uses
        // buffers 0, 1, 0 and adds up to 2621440 bytes.
        hasher.start([&hash, piece] { hash.update(piece); });
        bytes += static_cast<std::uint64_t>(read);
        current ^= 1;
    }
    // The last piece may still be in the hasher's hands; the digest can be taken only after it.
    hasher.wait();
    hex = hash.finish_hex();
    return {};
}

}  // namespace tessellarium::backup_dest
