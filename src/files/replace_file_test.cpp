/*
 * Runs the replacement on real files and checks contents, permission bits and what is left in the
 * folder afterwards. Each test gets its own empty folder, so counting entries is enough to show
 * that no temporary remains. Failures are provoked at both steps, open and rename, to see that the
 * old target survives.
 */
#include "files/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tessellarium::files {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run in parallel processes out of each other's
        // folders.
        folder_ = fs::temp_directory_path() /
                  ("replace-file-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string read(const fs::path& path) {
        std::ifstream stream(path, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    static mode_t mode_of(const fs::path& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
        return status.st_mode & 07777;
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    fs::path folder_;
};

TEST_F(ReplaceFileTest, ReplacesTheTargetWithExactRightsAndLeavesNoTemporary) {
    fs::path target = folder_ / "state.json";
    std::ofstream(target) << "old";
    ::umask(077);
    // Under umask 077 a file created with 0644 ends up as 0600, so the 0644 expected below can
    // only come from the explicit fchmod.
    EXPECT_FALSE(replace_file(target, folder_ / "state.json.tmp", "new bytes", 0644));
    ::umask(022);
    EXPECT_EQ(read(target), "new bytes");
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(entries(), 1u);

    // A left-over temporary with wider rights is reused at the asked rights.
    std::ofstream(folder_ / "state.json.tmp") << "stale and longer than the new text";
    fs::permissions(folder_ / "state.json.tmp", fs::perms::all);
    EXPECT_FALSE(replace_file(target, folder_ / "state.json.tmp", "{}", 0600));
    // The stale text was longer than "{}"; without truncation its tail would still follow the new
    // bytes.
    EXPECT_EQ(read(target), "{}");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFileTest, AFailureKeepsTheOldFileAndRemovesTheTemporary) {
    fs::path target = folder_ / "kept";
    std::ofstream(target) << "old";

    // A fresh temporary that already exists is refused before anything is written.
    std::ofstream(folder_ / "taken.tmp") << "someone else's";
    auto taken = replace_file(target, folder_ / "taken.tmp", "new", 0600, TemporaryFile::fresh);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->step, ReplaceStep::write);
    EXPECT_EQ(taken->code, EEXIST);
    // The other writer's file must also survive the cleanup, not just the open.
    EXPECT_EQ(read(folder_ / "taken.tmp"), "someone else's");

    // A link at the temporary name is not followed.
    fs::create_symlink(folder_ / "elsewhere", folder_ / "link.tmp");
    // The link dangles, so an open that followed it would create `elsewhere`; refusing the link
    // gives ELOOP instead.
    auto linked = replace_file(target, folder_ / "link.tmp", "new", 0600);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->code, ELOOP);
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));

    // A rename onto a folder fails after the write: the temporary goes, the old target stays.
    fs::create_directories(folder_ / "a-folder" / "inside");
    // A regular file cannot be renamed over a folder, which makes the rename fail once the
    // temporary has been fully written.
    auto renamed = replace_file(folder_ / "a-folder", folder_ / "folder.tmp", "new", 0600);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->step, ReplaceStep::rename);
    EXPECT_FALSE(fs::exists(folder_ / "folder.tmp"));
    EXPECT_EQ(read(target), "old");
}

TEST_F(ReplaceFileTest, RandomSiblingsAreHiddenBesideTheTargetAndDiffer) {
    auto first = random_temporary_sibling(folder_ / "bridge.json");
    auto second = random_temporary_sibling(folder_ / "bridge.json");
    ASSERT_TRUE(first && second);
    // The names carry 64 random bits each, so an equal pair is not a realistic outcome.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), folder_);
    std::string name = first->filename().string();
    EXPECT_TRUE(name.starts_with(".bridge.json.") && name.ends_with(".tmp")) << name;
    // 13 characters of prefix, 16 hex digits and 4 for ".tmp" make 33.
    EXPECT_EQ(name.size(), std::string(".bridge.json.").size() + 16 + 4);
}

}  // namespace
}  // namespace tessellarium::files
