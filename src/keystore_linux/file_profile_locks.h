#pragma once

#include <filesystem>

#include "keystore/key_store.h"

namespace tessellarium::keystore {

// Profile locks that hold across threads and processes: a process-wide mutex per lock, then an
// exclusive flock on "<name>.lock" in the given folder (created 0700 when missing).
class FileProfileLocks : public ProfileLocks {
public:
    explicit FileProfileLocks(std::filesystem::path folder);
    std::unique_ptr<ProfileLockHold> hold(std::string_view lock_name) override;

private:
    std::filesystem::path folder_;
};

}  // namespace tessellarium::keystore
