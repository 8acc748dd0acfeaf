#include "keystore_linux/file_profile_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace tessellarium::keystore {

namespace {

// One mutex per lock file for the whole process. flock alone would also exclude threads (each
// hold opens the file anew), but the mutex keeps threads of this process queued in order instead
// of all blocking in the kernel on one file.
std::mutex& process_mutex_for(const std::string& path) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::mutex> mutexes;
    std::lock_guard guard(registry_mutex);
    return mutexes[path];
}

bool is_safe_lock_name(std::string_view name) {
    if (name.empty() || name.front() == '.')
        return false;
    for (char character : name) {
        bool allowed = (character >= 'a' && character <= 'z') ||
                       (character >= 'A' && character <= 'Z') ||
                       (character >= '0' && character <= '9') || character == '-' ||
                       character == '_' || character == '.';
        if (!allowed)
            return false;
    }
    return true;
}

class FileLockHold : public ProfileLockHold {
public:
    FileLockHold(std::unique_lock<std::mutex> process_lock, int descriptor)
        : process_lock_(std::move(process_lock)), descriptor_(descriptor) {}
    ~FileLockHold() override {
        // Closing the descriptor drops the flock before the process mutex is released.
        ::close(descriptor_);
    }

private:
    std::unique_lock<std::mutex> process_lock_;
    int descriptor_;
};

}  // namespace

FileProfileLocks::FileProfileLocks(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::unique_ptr<ProfileLockHold> FileProfileLocks::hold(std::string_view lock_name) {
    if (!is_safe_lock_name(lock_name))
        return nullptr;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error)
        return nullptr;
    ::chmod(folder_.c_str(), 0700);
    std::string path = (folder_ / (std::string(lock_name) + ".lock")).string();

    std::unique_lock process_lock(process_mutex_for(path));
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return nullptr;
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<FileLockHold>(std::move(process_lock), descriptor);
}

}  // namespace tessellarium::keystore
