/*
 * Checks the file-backed profile locks in a fresh temporary folder for each test. Threads sharing
 * one lock object must never overlap, a second descriptor on the lock file must be shut out until
 * the hold is destroyed, and unsuitable names must yield null.
 */
#include "keystore_linux/file_profile_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tessellarium::keystore {
namespace {

class FileProfileLocksTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/keystore-locks-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // Left uncreated on purpose: the first hold has to create it, which lets a test check the
        // resulting mode.
        folder = root / "keystore";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    std::filesystem::path folder;
};

TEST_F(FileProfileLocksTest, ThreadsTakeTheLockOneAtATime) {
    FileProfileLocks locks(folder);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                auto hold = locks.hold("Tessellarium-device-1.tpm");
                ASSERT_NE(hold, nullptr);
                // fetch_add returns the count before the increment, so anything but 0 means
                // another thread is between its own add and subtract.
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
}

TEST_F(FileProfileLocksTest, HoldExcludesOtherOpenersOfTheLockFileUntilReleased) {
    FileProfileLocks locks(folder);
    auto hold = locks.hold("Tessellarium-device-1.secret");
    ASSERT_NE(hold, nullptr);
    auto path = folder / "Tessellarium-device-1.secret.lock";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Another process opens the file on its own; a separate descriptor stands in for it.
    int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // flock belongs to the open file description, so this second open conflicts even within one
    // process. LOCK_NB turns the wait into an immediate EWOULDBLOCK; a plain LOCK_EX would hang
    // the test here.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    hold.reset();
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(FileProfileLocksTest, LocksOfDifferentNamesAreIndependent) {
    FileProfileLocks locks(folder);
    auto first = locks.hold("Tessellarium-device-1.tpm");
    // The first hold is still alive. If the two names shared a mutex, this thread would block on
    // itself instead of getting a null result.
    auto second = locks.hold("Tessellarium-own-storage-1.tpm");
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
}

TEST_F(FileProfileLocksTest, RefusesNamesThatCouldLeaveTheFolder) {
    FileProfileLocks locks(folder);
    for (std::string_view name : {"", "../escape", "a/b", ".hidden", "name with space"})
        EXPECT_EQ(locks.hold(name), nullptr) << name;
}

}  // namespace
}  // namespace tessellarium::keystore
