/*
 * Checks the saved folder scope from its byte format up to the grants copied between scopes. The
 * format, pattern and mirror tests need no set-up, while the others share a fixture that gives
 * each test a real scope file in a directory of its own. Those tests save a scope, forget a folder
 * or rewrite the file, then read the raw bytes back and parse them, so the file on disk is what
 * gets judged.
 */
#include "folder_scope/folder_scope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "folder_scope/persisted_scope_file.h"

namespace tessellarium::folder_scope {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, which the parser then refuses as having
// no count.
std::string read_bytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

class ScopeFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/folder-scope-XXXXXX";
        root = mkdtemp(pattern);
        file = root / ".persisted-scope";
    }
    void TearDown() override { fs::remove_all(root); }
    void save(const PersistedScope& scope) {
        // The assertion returns from this helper only; the test is marked as failed, but its body
        // carries on.
        ASSERT_TRUE(write_persisted_scope(file, serialize_persisted_scope(scope)));
    }
    fs::path root;
    fs::path file;
};

TEST(PersistedScopeFormat, RoundTripAndDamagedFiles) {
    PersistedScope scope{{"/a", "/a/**", "/caf\xC3\xA9/*"}, {"/a/secret"}};
    std::string bytes = serialize_persisted_scope(scope);
    // The first eight bytes are the count of allowed entries, 3, low byte first. The explicit
    // length 8 is needed because the literal would otherwise end at its first zero byte.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(parse_persisted_scope(bytes), scope);
    EXPECT_EQ(parse_persisted_scope(bytes + "trailing"), scope);
    EXPECT_EQ(parse_persisted_scope(serialize_persisted_scope({})), PersistedScope{});
    // One byte less leaves 8 bytes for "/a/secret", whose stored length is 9.
    EXPECT_FALSE(parse_persisted_scope(bytes.substr(0, bytes.size() - 1)));
    EXPECT_FALSE(parse_persisted_scope(""));
    // The serializer does not check the text, so it can build the bad entry: 0xff occurs nowhere
    // in UTF-8.
    std::string invalid = serialize_persisted_scope({{"/\xff"}, {}});
    EXPECT_FALSE(parse_persisted_scope(invalid));
    std::string huge = bytes;
    // Byte 8 is the low byte of the first entry's length, so "/a" now claims 127 bytes instead of
    // 2, while 56 are left.
    huge[8] = '\x7f';  // a length past the end
    EXPECT_FALSE(parse_persisted_scope(huge));
}

TEST(FolderPatterns, PatternsEscapeTheFolderAndCoverItsEntries) {
    auto patterns = folder_patterns("/nowhere/Notes [old]/");
    // Each bracket becomes a one-character class, so it matches literally. The folder does not
    // exist, hence no canonical form adds patterns and just three remain.
    EXPECT_EQ(patterns,
              (std::vector<std::string>{"/nowhere/Notes [[]old[]]", "/nowhere/Notes [[]old[]]/**",
                                        "/nowhere/Notes [[]old[]]/*"}));
    EXPECT_EQ(rebuild_path("/a//b/./c/"), fs::path("/a/b/c"));
}

TEST_F(ScopeFile, ForgettingRemovesOnlyThatFoldersEntries) {
    fs::create_directories(root / "Notes [1]");
    fs::create_symlink(root / "Notes [1]", root / "link");
    std::string folder = fs_plugin::escape_glob((root / "Notes [1]").string());
    std::string other = fs_plugin::escape_glob((root / "Other").string());
    // The entries of the two folders are interleaved, which shows that the survivors keep their
    // order.
    save({{other, folder, folder + "/**", other + "/*", folder + "/*"}, {"/x", "/y"}});
    ForgottenFolders folders;
    // Forgotten through a link: the canonical variant matches the saved entries.
    forget_folder(folders, file, root / "link");
    auto saved = parse_persisted_scope(read_bytes(file));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->allowed, (std::vector<std::string>{other, other + "/*"}));
    EXPECT_EQ(saved->forbidden, (std::vector<std::string>{"/x", "/y"}));
    // The trailing separator goes when the path is rebuilt, so this is the folder already listed
    // and the size stays 1.
    forget_folder(folders, file, root / "link/");
    EXPECT_EQ(folders.size(), 1u);
    // An empty path adds no entry.
    forget_folder(folders, file, "");
    EXPECT_EQ(folders.size(), 1u);
}

TEST_F(ScopeFile, NothingMatchedLeavesTheFileUntouched) {
    save({{"/kept", "/kept/**"}, {}});
    // Access and modification time are set far in the past, so a rewrite would show as a fresh
    // modification time.
    struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
    rewrite_persisted_scope(file, {"/other", "/other/**"});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    // A damaged file is left alone too.
    std::ofstream(file, std::ios::binary) << "\x05";
    // A single byte is too short for a count, so parsing fails and the bytes stay as they are.
    rewrite_persisted_scope(file, {"/kept"});
    EXPECT_EQ(read_bytes(file), "\x05");
    EXPECT_FALSE(fs::exists(root / ".persisted-scope.zq-tmp"));
}

TEST_F(ScopeFile, ConcurrentRewritesNeverLoseANewerState) {
    std::vector<std::string> allowed;
    for (int index = 0; index < 200; ++index)
        allowed.push_back("/f" + std::to_string(index));
    save({allowed, {}});
    std::vector<std::thread> threads;
    // Each thread removes a different entry. If two of them read the same state, the later rename
    // would bring back the entry the earlier one had removed.
    for (int index = 0; index < 200; ++index) {
        threads.emplace_back(
            [this, index] { rewrite_persisted_scope(file, {"/f" + std::to_string(index)}); });
    }
    for (auto& thread : threads)
        thread.join();
    // Each rewrite removed one entry from what the previous one left: all are gone.
    auto saved = parse_persisted_scope(read_bytes(file));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->allowed.empty());
}

TEST(Mirror, GrantsOfTheFileSystemScopeReachTheAssetScope) {
    fs_plugin::FsScope source;
    fs_plugin::AssetScope destination;
    // Without the recursive flag only the direct entries of the folder are granted, so "sub/x.png"
    // below stays refused.
    source.allow_directory("/notes [a]", false);
    source.allow_directory("/deep", true);
    source.allow_file("/single.md");
    mirror_fs_scope(source, destination);
    EXPECT_TRUE(destination.is_allowed("/notes [a]/x.png"));
    EXPECT_FALSE(destination.is_allowed("/notes [a]/sub/x.png"));
    EXPECT_TRUE(destination.is_allowed("/deep/a/b/c.png"));
    EXPECT_TRUE(destination.is_allowed("/single.md"));
    // A file grant matches the whole path, not a prefix of it.
    EXPECT_FALSE(destination.is_allowed("/single.md2"));
    auto before = destination.allowed_patterns();
    // A second mirror finds every pattern present and adds no duplicates.
    mirror_fs_scope(source, destination);
    EXPECT_EQ(destination.allowed_patterns(), before);
}

}  // namespace
}  // namespace tessellarium::folder_scope
