/*
 * Exercises the opened-file reader against real files, links and a pipe in temporary folders, with
 * small scopes standing in for the application's. The fixture builds a root with an allowed and a
 * denied folder, and `error_of` folds success and failure into one string so that a table can
 * compare them. A separate test uses /proc to reach the size check made after reading.
 */
#include "file_types/opened_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace tessellarium {
namespace {

namespace fs = std::filesystem;

// Allows everything under `root`, denies everything under `root/denied`.
class FolderScope : public OpenedFileScope {
public:
    explicit FolderScope(fs::path root) : root_(std::move(root)) {}
    bool allowed(const fs::path& path) const override { return under(path, root_); }
    bool denied(const fs::path& path) const override { return under(path, root_ / "denied"); }
    void grant(const fs::path&) override {}

private:
    // Compares lexically, without touching the disk. "/r/ok/../denied/s" normalizes to
    // "/r/denied/s", which relative to "/r/denied" is "s" and so lies under it. A relative path
    // against an absolute folder gives an empty result and is not under it.
    static bool under(const fs::path& path, const fs::path& folder) {
        auto relative = path.lexically_normal().lexically_relative(folder);
        return !relative.empty() && *relative.begin() != "..";
    }
    fs::path root_;
};

struct OpenedFileFixture : ::testing::Test {
    void SetUp() override {
        // mkdtemp fills in the X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/opened-file-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        // The reader also checks the path the kernel reports for the open file, which has its
        // links resolved; the root must be spelled the same way to match.
        root = fs::canonical(pattern);
        fs::create_directories(root / "denied");
        fs::create_directories(root / "ok");
        scope = std::make_unique<FolderScope>(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const fs::path& path, std::size_t size) {
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }
    std::string error_of(const fs::path& path, std::uint64_t max) {
        auto read = read_opened_file(path.string(), max, scope.get());
        return read ? "read " + std::to_string(read->size()) : read.error();
    }
    fs::path root;
    std::unique_ptr<FolderScope> scope;
};

TEST_F(OpenedFileFixture, Cases) {
    write(root / "ok" / "exact.md", 1000);
    write(root / "ok" / "over.md", 1001);
    write(root / "denied" / "secret.md", 10);
    fs::create_symlink(root / "ok" / "exact.md", root / "ok" / "link.md");
    // The text of a path through this link lies under `ok`, so only the check on the open file's
    // real path can refuse it.
    fs::create_directory_symlink(root / "denied", root / "ok" / "way-in");
    // Nobody writes to this pipe, so an open that waits for a writer would hang the test.
    ASSERT_EQ(::mkfifo((root / "ok" / "pipe.md").c_str(), 0600), 0);
    char outside_pattern[] = "/tmp/opened-outside-XXXXXX";
    ASSERT_TRUE(::mkdtemp(outside_pattern));
    fs::path outside = outside_pattern;
    write(outside / "a.md", 5);

    struct Case {
        fs::path path;
        std::uint64_t max;
        std::string outcome;
    };
    // With a limit of 1000, 1000 bytes pass and 1001 do not. The UINT64_MAX row guards the
    // reader's `max + 1`, which would wrap to 0 and read nothing.
    for (const auto& [path, max, outcome] : std::initializer_list<Case>{
             {root / "ok" / "exact.md", 1000, "read 1000"},
             {root / "ok" / "over.md", 1000, "tooLarge"},
             {root / "ok", 1000, "notText"},
             {root / "ok" / "link.md", 1000, "notText"},
             {root / "ok" / "way-in" / "secret.md", 1000, "forbidden path"},
             {root / "ok" / "pipe.md", 1000, "notText"},
             {root / "denied" / "secret.md", 1000, "forbidden path"},
             {outside / "a.md", 1000, "forbidden path"},
             {"ok/exact.md", 1000, "forbidden path"},
             {root / "ok" / "missing.md", 1000, "No such file or directory"},
             {root / "ok" / ".." / "denied" / "secret.md", 1000, "forbidden path"},
             {root / "ok" / "exact.md", 0, "tooLarge"},
             {root / "ok" / "exact.md", UINT64_MAX, "read 1000"},
         }) {
        EXPECT_EQ(error_of(path, max), outcome) << path;
    }
    EXPECT_EQ(read_opened_file((root / "ok" / "exact.md").string(), 1000, nullptr).error(),
              "forbidden path");
    fs::remove_all(outside);
}

class EverywhereScope : public OpenedFileScope {
public:
    bool allowed(const fs::path&) const override { return true; }
    bool denied(const fs::path&) const override { return false; }
    void grant(const fs::path&) override {}
};

TEST(OpenedFile, MoreBytesThanTheSizeSaidIsTooLarge) {
    // A file that grows after its size was looked at: /proc files report a size of 0 and hold
    // more, which is that race made certain.
    EverywhereScope everywhere;
    // The reported size 0 passes the first check; the reader then asks for up to 17 bytes, and
    // getting more than 16 proves the file too large.
    auto read = read_opened_file("/proc/self/status", 16, &everywhere);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "tooLarge");
    auto whole = read_opened_file("/proc/self/status", 1 << 20, &everywhere);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_GT(whole->size(), 16u);
}

}  // namespace
}  // namespace tessellarium
