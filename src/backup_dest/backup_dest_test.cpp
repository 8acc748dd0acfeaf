/*
 * Exercises the backup destination against real files: names and headers are parsed, a folder is
 * saved, and a backup travels from begin through chunk to finish or abort, with the resulting
 * folders and error words compared. The BackupFolder fixture gives a test its own temporary tree,
 * and place runs the whole successful sequence for tests that care about the outcome. Chunks are
 * answered before they are written, so several tests look for a failure one call later than its
 * cause. The helpers of file_io.h are tested on their own too, and the FullDisk cases need a small
 * file system named in the environment.
 */
#include "backup_dest/backup_dest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace tessellarium::backup_dest {
namespace {

namespace fs = std::filesystem;

// The id inside this name is "desk-a1"; the sweep test builds its temporary file names from that
// id, so the two must change together.
const std::string good_name = "tessellarium-backup-2026-03-04-0915-desk-a1.zqbackup";

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file is there.
std::string read_text(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Replaces earlier content. The unnamed stream is destroyed at the end of the statement, which
// flushes and closes the file before the caller reads it back.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class BackupFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/backup-dest-XXXXXX";
        root = mkdtemp(pattern);
        // Only the destination is created here. The config and cache folders do not exist yet, so
        // BackupDestination has to create them itself.
        fs::create_directories(root / "dest");
    }
    // Runs after the test body has returned, even through a failed ASSERT. By then a
    // BackupDestination local to the body is destroyed and its workers have stopped, so nothing
    // writes into the tree being removed.
    void TearDown() override { fs::remove_all(root); }

    // The class holds a mutex and an atomic and cannot be moved; returning the unnamed object
    // builds it directly in the caller's variable. Objects made by one test share the config
    // folder, and so the saved destination, whatever cache they use.
    BackupDestination make(fs::path cache = {}) {
        return BackupDestination(root / "config", cache.empty() ? root / "cache" : cache);
    }

    // Streams `text` in two chunks and finishes with its own size and digest.
    Result<PlacedBackup> place(BackupDestination& destination, const std::string& name,
                               const std::string& text) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns a Result.
        auto id = destination.begin(name);
        EXPECT_TRUE(id) << id.error();
        // Rounds down, and the second chunk takes all that is left: the 7 bytes of "content"
        // travel as 3 and 4.
        std::size_t half = text.size() / 2;
        EXPECT_TRUE(destination.chunk(*id, bytes_of(text.substr(0, half))));
        EXPECT_TRUE(destination.chunk(*id, bytes_of(text.substr(half))));
        return destination.finish(*id, text.size(), sha256_hex(bytes_of(text)));
    }

    fs::path root;
};

TEST(BackupNames, TheNameRuleYieldsTheIdOrRefuses) {
    struct Case {
        std::string name;
        std::optional<std::string> id;
    };
    // Ends with the dash after the date, so whatever is appended starts at the id; appending
    // ".zqbackup" directly tests an empty id.
    const std::string head = "tessellarium-backup-2026-03-04-0915-";
    // The 40 and 41 letter ids sit on either side of the length limit. The refused cases each
    // break one rule, such as an upper-case letter, an underscore, a three-digit time or no
    // suffix. Refusing "../x" matters most, as the name is later joined to the destination folder.
    const Case cases[] = {
        {head + "desk-a1.zqbackup", "desk-a1"},
        {head + "desk-a1.zqbackupz", "desk-a1"},
        {"tessellarium-backup-2026-99-04-0915-x.zqbackup", "x"},  // digits are not range-checked
        {head + std::string(40, 'a') + ".zqbackup", std::string(40, 'a')},
        {head + std::string(41, 'a') + ".zqbackup", std::nullopt},
        {head + ".zqbackup", std::nullopt},
        {head + "Desk.zqbackup", std::nullopt},
        {head + "desk_a1.zqbackup", std::nullopt},
        {"tessellarium-backup-2026_03-04-0915-desk.zqbackup", std::nullopt},
        {head + "desk-a1", std::nullopt},
        {head + "desk-a1.ZQBACKUP", std::nullopt},
        {"Tessellarium-backup-2026-03-04-0915-desk.zqbackup", std::nullopt},
        {"tessellarium-backup-2026-03-04-091-desk.zqbackup", std::nullopt},
        {head + "../x.zqbackup", std::nullopt},
    };
    for (const auto& item : cases)
        EXPECT_EQ(parse_backup_file_name(item.name), item.id) << item.name;
}

TEST(BackupNames, TheIdHeaderIsAnUnsignedDecimal) {
    struct Case {
        std::optional<std::string_view> header;
        std::optional<std::uint32_t> id;
    };
    // 4294967295 is the largest 32-bit value and one more must be refused, not wrapped to 0. An
    // absent header and an empty one both yield nothing, and blanks are not trimmed on either
    // side.
    const Case cases[] = {
        {"7", 7u},          {"+7", 7u},  {"007", 7u},        {"4294967295", 4294967295u},
        {"4294967296", {}}, {"7 ", {}},  {" 7", {}},         {"-7", {}},
        {"+", {}},          {"", {}},    {std::nullopt, {}}, {"7\xC3\xA9", {}},
        {"0x7", {}},        {"++7", {}},
    };
    for (const auto& item : cases)
        EXPECT_EQ(parse_backup_id(item.header), item.id) << (item.header ? *item.header : "none");
}

TEST(BackupNames, UniqueTemporaryNamesBelongToOneId) {
    // Both digit runs must be present and purely digits, and the id must match exactly. The last
    // case is the short temporary name, which has no digit part and so does not count as unique.
    EXPECT_TRUE(is_unique_temporary_name("tessellarium-backup-a1.123-456.partial", "a1"));
    EXPECT_FALSE(is_unique_temporary_name("tessellarium-backup-a1.12x-456.partial", "a1"));
    EXPECT_FALSE(is_unique_temporary_name("tessellarium-backup-a1.-456.partial", "a1"));
    EXPECT_FALSE(is_unique_temporary_name("tessellarium-backup-a1.123-.partial", "a1"));
    EXPECT_FALSE(is_unique_temporary_name("tessellarium-backup-a2.123-456.partial", "a1"));
    EXPECT_FALSE(is_unique_temporary_name("tessellarium-backup-a1.partial", "a1"));
}

TEST_F(BackupFolder, TheSavedRecordIsCompactAndReadStrictly) {
    auto destination = make();
    ASSERT_TRUE(destination.save(root / "dest"));
    // Compares the exact text, so a stray space or line break in the written record fails here.
    EXPECT_EQ(read_text(destination.saved_file()),
              "{\"path\":\"" + (root / "dest").string() + "\"}");
    // The label is the last component of the saved path, and reachable is true because SetUp
    // created the folder.
    auto status = destination.status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->label, "dest");
    EXPECT_TRUE(status->reachable);

    struct Case {
        std::string text;
        bool readable;
    };
    // An unknown member is tolerated, but a repeated "path" is refused rather than letting one of
    // the two win. An array must hold exactly one string, blanks may surround the value but other
    // text may not follow it, and the byte 0xff is never valid in UTF-8.
    const Case cases[] = {
        {"{\"path\":\"/x\",\"other\":1}", true},
        {" [\"/x\"] \n", true},
        {"{\"path\":\"/x\",\"path\":\"/y\"}", false},
        {"{\"path\":\"/x\"} x", false},
        {"{\"path\":1}", false},
        {"[\"/x\",\"/y\"]", false},
        {"{\"path\":\"\xff\"}", false},
        {"", false},
    };
    for (const auto& item : cases) {
        // Overwrites the record that save wrote, so each case is read from the real location.
        write_text(destination.saved_file(), item.text);
        EXPECT_EQ(read_saved_destination(destination.saved_file()).has_value(), item.readable)
            << item.text;
    }
    // The root has no last component to use as a label, so its label is the path itself.
    EXPECT_EQ(describe_destination("/").label, "/");
    EXPECT_EQ(describe_destination("/gone/away").reachable, false);
}

TEST_F(BackupFolder, APlacedBackupIsVerifiedAndReplacesAnOlderOne) {
    auto destination = make();
    ASSERT_TRUE(destination.save(root / "dest"));
    // An older backup under the same name: the placement has to replace it, not refuse or add a
    // second file.
    write_text(root / "dest" / good_name, "older");
    std::string text(300000, 'x');
    // 31 is odd, so the low byte runs through all 256 values before repeating, including zero
    // bytes and line breaks that a text-mode copy could mangle.
    for (std::size_t index = 0; index < text.size(); ++index)
        text[index] = static_cast<char>(index * 31);
    auto placed = place(destination, good_name, text);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->name, good_name);
    EXPECT_EQ(placed->bytes, text.size());
    EXPECT_EQ(read_text(root / "dest" / good_name), text);
    EXPECT_FALSE(fs::exists(destination.staging_file()));
    // One entry in the folder means that the temporary name used while placing is gone as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "dest"), fs::directory_iterator()), 1);
    EXPECT_TRUE(*destination.exists(good_name));
}

TEST_F(BackupFolder, TheFlushedStagingFileIsPlacedWithoutASecondWrite) {
    // Same file system: the placed file is the staging file's own inode, now under one name only.
    auto destination = make();
    ASSERT_TRUE(destination.save(root / "dest"));
    std::string text(200000, 'p');
    auto id = destination.begin(good_name);
    ASSERT_TRUE(id);
    ASSERT_TRUE(destination.chunk(*id, bytes_of(text)));
    struct stat staging {};
    // Taken between chunk and finish, while the staging file exists. The queued write may still be
    // running, so only the inode number is compared later, not the size.
    ASSERT_EQ(::stat(destination.staging_file().c_str(), &staging), 0);
    ASSERT_TRUE(destination.finish(*id, text.size(), sha256_hex(bytes_of(text))));
    struct stat placed {};
    ASSERT_EQ(::stat((root / "dest" / good_name).c_str(), &placed), 0);
    // An equal inode number shows a link or rename instead of a copy, and a link count of 1 shows
    // that the staging name was dropped afterwards.
    EXPECT_EQ(placed.st_ino, staging.st_ino);
    EXPECT_EQ(placed.st_nlink, 1u);
    EXPECT_FALSE(fs::exists(destination.staging_file()));

    // Another file system (a cache on tmpfs): the bytes are copied and verified the same way.
    struct stat shm {
    }, tmp{};
    // Differing device numbers are what make this a second file system. The skip ends the test
    // here, but the checks above have already run.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root.c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // The process id keeps runs at the same time apart, as /dev/shm lies outside the fixture's own
    // tree.
    fs::path cache = fs::path("/dev/shm") / ("backup-dest-" + std::to_string(::getpid()));
    // save is not called on this object: it finds the destination through the config folder it
    // shares with the first one.
    auto across = make(cache);
    auto copied = place(across, good_name, text + "!");
    // Removed before the assertion, because a failing ASSERT would return and leave the folder
    // behind, out of TearDown's reach.
    fs::remove_all(cache);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(read_text(root / "dest" / good_name), text + "!");
    ASSERT_EQ(::stat((root / "dest" / good_name).c_str(), &placed), 0);
    EXPECT_EQ(placed.st_nlink, 1u);
}

TEST_F(BackupFolder, QueuedChunksLandInOrder) {
    // Each chunk is written and hashed behind the call that sent it; the next call waits for it.
    // Chunks of differing sizes, an empty one among them, must come out whole and in order.
    auto destination = make();
    ASSERT_TRUE(destination.save(root / "dest"));
    auto id = destination.begin(good_name);
    ASSERT_TRUE(id);
    std::string whole;
    // Together 5246984 bytes. The empty chunk must neither fail nor disturb the bytes around it,
    // and the single byte after it shows that the order survives.
    for (std::size_t size : {std::size_t{3} << 20, std::size_t{0}, std::size_t{1},
                             (std::size_t{2} << 20) + 7, std::size_t{4096}}) {
        std::string chunk(size, '\0');
        // The pattern is shifted by the bytes sent so far, so chunks start differently: the
        // one-byte chunk follows 3145728 bytes and holds 196, and the chunk after it starts with
        // 197. Swapped or repeated chunks therefore change the content.
        for (std::size_t index = 0; index < size; ++index)
            chunk[index] = static_cast<char>((index * 7 + whole.size()) % 251);
        whole += chunk;
        ASSERT_TRUE(destination.chunk(*id, bytes_of(chunk)));
    }
    auto placed = destination.finish(*id, whole.size(), sha256_hex(bytes_of(whole)));
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->bytes, whole.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary text.
    EXPECT_TRUE(read_text(root / "dest" / good_name) == whole);

    // The digest covers the last queued chunk too: one byte off in it is a mismatch.
    id = destination.begin(good_name);
    ASSERT_TRUE(id);
    std::string chunk(1 << 20, 'c');
    ASSERT_TRUE(destination.chunk(*id, bytes_of(chunk)));
    // Dropping the first byte and adding an "x" keeps the length at 1 MiB, so the size check
    // passes and the digest alone must catch the difference.
    EXPECT_EQ(
        destination.finish(*id, chunk.size(), sha256_hex(bytes_of(chunk.substr(1) + "x"))).error(),
        "mismatch");
}

TEST_F(BackupFolder, TheKernelCopyWriterWritesWholeAndInOrder) {
    // Sizes around the writer's 1 MiB window, after bytes already in the file; then a file that
    // refuses the kernel copy (appending) takes the plain write for the same bytes.
    std::string whole = "head";
    // This list must stay the same as the one in the writing loop below, which cuts the text at
    // these sizes again.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{1} << 20) - 1,
                             (std::size_t{1} << 20) + 1, (std::size_t{3} << 20) + 7}) {
        std::string piece(size, '\0');
        // Mixing in the index shifted by 9 makes neighbouring 512-byte blocks differ: before size
        // is added, index 0 gives 0 and index 512 gives a low byte of 1. A block written at the
        // wrong place then shows.
        for (std::size_t index = 0; index < size; ++index)
            piece[index] = static_cast<char>((index ^ (index >> 9)) + size);
        whole += piece;
    }
    for (bool appending : {false, true}) {
        fs::path path = root / (appending ? "appended" : "written");
        File file(::open(path.c_str(), O_WRONLY | O_CREAT | (appending ? O_APPEND : 0), 0644));
        ASSERT_TRUE(file.is_open());
        // Written through the plain path first, so the kernel copy has to continue at offset 4 and
        // not at the start of the file.
        ASSERT_FALSE(file.write_all(bytes_of("head")));
        // A new writer for each file, so that what it learned about one file cannot carry over to
        // the other.
        KernelCopyWriter writer;
        // Starts behind the 4 bytes of "head" and advances by each size, ending at 5242892, the
        // length of the whole text.
        std::size_t at = 4;
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{1} << 20) - 1,
                                 (std::size_t{1} << 20) + 1, (std::size_t{3} << 20) + 7}) {
            ASSERT_FALSE(writer.write_all(file, bytes_of(whole.substr(at, size))));
            at += size;
        }
        ASSERT_FALSE(file.close());
        EXPECT_TRUE(read_text(path) == whole) << (appending ? "appended" : "written");
        // Asked after the writes: the matching content alone cannot tell which way the bytes went,
        // so this proves that the fallback was taken for the appending file and not for the other.
        EXPECT_EQ(writer.copies_in_kernel(), !appending);
    }
}

TEST_F(BackupFolder, AFileHashedBackAgreesWithItsBytes) {
    // Read into one buffer while the other is hashed: sizes at and around the 1 MiB reads.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{5}, std::size_t{1} << 20, (std::size_t{2} << 20) + 3}) {
        std::string text(size, '\0');
        // 253 does not divide 1 MiB, and the number of the MiB is added on top: index 0 holds 0
        // and index 1048576 holds 144 + 1 = 145. Buffers hashed twice or in the wrong order would
        // change the digest.
        for (std::size_t index = 0; index < size; ++index)
            text[index] = static_cast<char>(index % 253 + index / (1 << 20));
        write_text(root / "hashed", text);
        std::string hex;
        // Starts at 1 so that the empty file proves the count is really set to 0 and not just left
        // alone.
        std::uint64_t bytes = 1;
        // The call answers an error code, so a false value means success; the digest and the byte
        // count come back through the two references.
        ASSERT_FALSE(hash_file(root / "hashed", hex, bytes));
        EXPECT_EQ(bytes, size);
        EXPECT_EQ(hex, sha256_hex(bytes_of(text))) << size;
    }
    std::string hex;
    std::uint64_t bytes = 0;
    EXPECT_EQ(hash_file(root / "missing", hex, bytes).value(), ENOENT);
}

TEST(BackgroundWorkers, JobsRunOneAtATimeAndNoneIsDropped) {
    // Declared outside the block so that it outlives the worker, whose destructor still runs the
    // last job. It needs no lock because jobs run one at a time and the test reads it only after
    // wait or after the worker is gone.
    std::vector<int> order;
    {
        BackgroundWorker worker;
        worker.wait();  // nothing started: returns at once
        // The first job sleeps longest, so if jobs overlapped, 1 and 2 would be recorded before 0.
        // Starting a job while another runs must neither drop nor replace it.
        for (int job = 0; job < 3; ++job) {
            worker.start([&order, job] {
                std::this_thread::sleep_for(std::chrono::milliseconds(job == 0 ? 30 : 1));
                order.push_back(job);
            });
        }
        // Needed before order is read, as the last job may still be appending to it.
        worker.wait();
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        // A job still running when the worker goes is finished first.
        worker.start([&order] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            order.push_back(3);
        });
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(BackupFolder, AnUppercaseDigestIsAccepted) {
    auto destination = make();
    ASSERT_TRUE(destination.save(root / "dest"));
    auto id = destination.begin(good_name);
    ASSERT_TRUE(destination.chunk(*id, bytes_of("abc")));
    // The helper's digest is turned to upper case before finish; the digits stay as they are and
    // only the letters a to f change.
    std::string digest = sha256_hex(bytes_of("abc"));
    for (auto& c : digest)
        c = static_cast<char>(std::toupper(c));
    EXPECT_TRUE(destination.finish(*id, 3, digest));
}

TEST_F(BackupFolder, MismatchesLeaveTheDestinationUntouched) {
    auto destination = make();
    ASSERT_TRUE(destination.save(root / "dest"));
    write_text(root / "dest" / good_name, "older");
    // The first round gives the right digest with a size of 3 for 4 bytes, the second the right
    // size with a wrong digest, so each check is seen to refuse without help from the other.
    for (int variant = 0; variant < 2; ++variant) {
        auto id = destination.begin(good_name);
        ASSERT_TRUE(destination.chunk(*id, bytes_of("abcd")));
        std::uint64_t size = variant == 0 ? 3 : 4;
        std::string digest = variant == 0 ? sha256_hex(bytes_of("abcd")) : std::string(64, '0');
        auto finished = destination.finish(*id, size, digest);
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error(), "mismatch");
        // The failed finish has already ended the backup, so even the correct size and digest now
        // meet an unknown id; a caller has to begin again.
        EXPECT_EQ(destination.finish(*id, 4, sha256_hex(bytes_of("abcd"))).error(), "bad-id");
        EXPECT_FALSE(fs::exists(destination.staging_file()));
    }
    EXPECT_EQ(read_text(root / "dest" / good_name), "older");
}

TEST_F(BackupFolder, OnlyThePendingIdIsServed) {
    auto destination = make();
    ASSERT_TRUE(destination.save(root / "dest"));
    auto first = destination.begin(good_name);
    ASSERT_TRUE(destination.chunk(*first, bytes_of("one")));
    // A second begin replaces the pending backup instead of being refused. The first id is dead
    // from here on, and using it must not harm the new backup.
    auto second = destination.begin(good_name);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(destination.chunk(*first, bytes_of("x")).error(), "bad-id");
    EXPECT_EQ(destination.abort(*first).error(), "bad-id");
    ASSERT_TRUE(destination.chunk(*second, bytes_of("two")));
    auto placed = destination.finish(*second, 3, sha256_hex(bytes_of("two")));
    ASSERT_TRUE(placed) << placed.error();
    // Exactly "two": the bytes of the replaced backup did not stay at the front of the staging
    // file.
    EXPECT_EQ(read_text(root / "dest" / good_name), "two");

    auto third = destination.begin(good_name);
    ASSERT_TRUE(destination.abort(*third));
    EXPECT_FALSE(fs::exists(destination.staging_file()));
    EXPECT_EQ(destination.chunk(*third, bytes_of("x")).error(), "bad-id");
}

TEST_F(BackupFolder, AFolderGoneMidBackupOrForgottenEndsThePendingBackup) {
    auto destination = make();
    ASSERT_TRUE(destination.save(root / "dest"));
    auto id = destination.begin(good_name);
    ASSERT_TRUE(destination.chunk(*id, bytes_of("abc")));
    // The staging file lies in the cache folder, so the chunk is unaffected and the loss shows
    // when finish turns to the destination. The backup ends there, and its staging file goes with
    // it.
    fs::remove_all(root / "dest");
    EXPECT_EQ(destination.finish(*id, 3, sha256_hex(bytes_of("abc"))).error(), "gone");
    EXPECT_FALSE(fs::exists(destination.staging_file()));
    EXPECT_FALSE(destination.status()->reachable);

    ASSERT_TRUE(destination.clear());
    // Clearing when nothing is saved succeeds too, so clear can be repeated.
    ASSERT_TRUE(destination.clear());
    // begin and chunk work without a saved destination; its absence is answered by finish, which
    // also drops the staging file.
    id = destination.begin(good_name);
    ASSERT_TRUE(destination.chunk(*id, bytes_of("abc")));
    EXPECT_EQ(destination.finish(*id, 3, sha256_hex(bytes_of("abc"))).error(), "no-destination");
    EXPECT_FALSE(fs::exists(destination.staging_file()));
    EXPECT_FALSE(destination.status());
}

TEST_F(BackupFolder, TheSweepRemovesOnlyLeftoversOfTheSameId) {
    auto destination = make();
    ASSERT_TRUE(destination.save(root / "dest"));
    fs::path dest = root / "dest";
    // A folder holds the short temporary name, so the placement goes through a unique one.
    fs::create_directory(dest / "tessellarium-backup-desk-a1.partial");
    // The one entry the sweep should take: a regular file with the right id and two runs of
    // digits. The others each differ in one respect, namely a letter among the digits, another id,
    // or being a folder or a link.
    write_text(dest / "tessellarium-backup-desk-a1.123-456.partial", "left");
    write_text(dest / "tessellarium-backup-desk-a1.12a-456.partial", "kept");
    write_text(dest / "tessellarium-backup-other.123-456.partial", "kept");
    fs::create_directory(dest / "tessellarium-backup-desk-a1.7-8.partial");
    write_text(root / "target", "x");
    // The target is an existing regular file, so a check that followed the link would take this
    // entry for a leftover and remove it.
    fs::create_symlink(root / "target", dest / "tessellarium-backup-desk-a1.9-9.partial");

    auto placed = place(destination, good_name, "content");
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_FALSE(fs::exists(dest / "tessellarium-backup-desk-a1.123-456.partial"));
    EXPECT_TRUE(fs::exists(dest / "tessellarium-backup-desk-a1.12a-456.partial"));
    EXPECT_TRUE(fs::exists(dest / "tessellarium-backup-other.123-456.partial"));
    EXPECT_TRUE(fs::is_directory(dest / "tessellarium-backup-desk-a1.7-8.partial"));
    EXPECT_TRUE(fs::is_symlink(dest / "tessellarium-backup-desk-a1.9-9.partial"));
    EXPECT_TRUE(fs::is_directory(dest / "tessellarium-backup-desk-a1.partial"));
    // No unique temporary file of this placement stays behind.
    int partials = 0;
    // Adds 1 for each matching name whatever its kind. The names with "12a", with the id "other"
    // and without digits do not match, which leaves 7-8 and 9-9.
    for (const auto& entry : fs::directory_iterator(dest))
        partials += is_unique_temporary_name(entry.path().filename().string(), "desk-a1");
    EXPECT_EQ(partials, 2);  // the folder and the link that were there before
}

TEST_F(BackupFolder, ExistsAndDeleteTellFilesFromOtherThings) {
    auto destination = make();
    // Nothing has been saved yet, so even a well-formed name cannot be looked up.
    EXPECT_EQ(destination.exists(good_name).error(), "no-destination");
    ASSERT_TRUE(destination.save(root / "dest"));
    // The name is judged by the backup name rule, so exists and remove cannot be pointed at other
    // files or out of the folder.
    EXPECT_EQ(destination.exists("notes.txt").error(), "bad-name");
    EXPECT_EQ(destination.remove("../x").error(), "bad-name");
    // The star reads the value of a successful result: a file that is not there is a plain false
    // for exists and remove, not an error.
    EXPECT_FALSE(*destination.exists(good_name));
    EXPECT_FALSE(*destination.remove(good_name));
    // A folder under a backup's name is not a backup: exists answers false, while remove reports
    // an error and leaves the folder in place.
    fs::create_directory(root / "dest" / good_name);
    EXPECT_FALSE(*destination.exists(good_name));
    EXPECT_EQ(destination.remove(good_name).error(), "denied");
    fs::remove(root / "dest" / good_name);
    write_text(root / "dest" / good_name, "x");
    EXPECT_TRUE(*destination.remove(good_name));
    EXPECT_FALSE(fs::exists(root / "dest" / good_name));
}

TEST(BackupErrorWords, OperatingSystemErrorsMapToWords) {
    // The generic category carries errno values, the form in which the file calls report their
    // failures.
    auto code = [](int value) { return std::error_code(value, std::generic_category()); };
    EXPECT_EQ(backup_io_error_word(code(ENOENT)), "gone");
    EXPECT_EQ(backup_io_error_word(code(ENOTDIR)), "gone");
    EXPECT_EQ(backup_io_error_word(code(EACCES)), "denied");
    EXPECT_EQ(backup_io_error_word(code(EROFS)), "denied");
    EXPECT_EQ(backup_io_error_word(code(ENOSPC)), "full");
    EXPECT_EQ(backup_io_error_word(code(EDQUOT)), "full");
    EXPECT_EQ(backup_io_error_word(code(EIO)), "io");
    // For the staging file only a full disk keeps its own word. EACCES and ENOENT, which are
    // "denied" and "gone" for the destination, both become "io" here.
    EXPECT_EQ(backup_write_error_word(code(ENOSPC)), "full");
    EXPECT_EQ(backup_write_error_word(code(EACCES)), "io");
    EXPECT_EQ(backup_write_error_word(code(ENOENT)), "io");
}

// A full disk needs a small file system of its own: the test script mounts a tmpfs and names it
// here. Without one the cases are skipped.
class FullDisk : public BackupFolder {
protected:
    // The skip leaves SetUp before small_root is set, and the test body does not run; TearDown
    // still does, so it has to cope with an empty path.
    void SetUp() override {
        BackupFolder::SetUp();
        const char* small = std::getenv("TESSELLARIUM_SMALL_TMPFS");
        if (!small || !*small)
            GTEST_SKIP() << "no small tmpfs (TESSELLARIUM_SMALL_TMPFS)";
        // A folder for each process, so that removing it leaves the rest of the mounted file
        // system alone.
        small_root = fs::path(small) / ("backup-" + std::to_string(::getpid()));
        fs::create_directories(small_root);
    }
    void TearDown() override {
        if (!small_root.empty())
            fs::remove_all(small_root);
        // Called on the skipped path too, since the base SetUp has already created its temporary
        // tree.
        BackupFolder::TearDown();
    }
    fs::path small_root;
};

TEST_F(FullDisk, AFullStagingDiskAnswersFullAndDropsTheBackup) {
    auto destination = make(small_root / "cache");
    ASSERT_TRUE(destination.save(root / "dest"));
    auto id = destination.begin(good_name);
    ASSERT_TRUE(id) << id.error();
    // A failed write is reported by the call after it, so the file system must run full by the
    // 63rd of these 1 MiB chunks for the loop to see it. The loop stops at the first failure,
    // which has already ended the backup.
    std::string chunk(1 << 20, 'z');
    Status written = ok();
    for (int index = 0; index < 64 && written; ++index)
        written = destination.chunk(*id, bytes_of(chunk));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "full");
    EXPECT_FALSE(fs::exists(destination.staging_file()));
    EXPECT_EQ(destination.chunk(*id, bytes_of("x")).error(), "bad-id");
}

TEST_F(FullDisk, AFailedLastWriteFailsTheFinish) {
    // The chunk is answered before its write; the write fails behind it and the finish must say
    // so rather than place anything.
    auto destination = make(small_root / "cache");
    ASSERT_TRUE(destination.save(root / "dest"));
    auto id = destination.begin(good_name);
    ASSERT_TRUE(id) << id.error();
    // A single 16 MiB chunk, which must be more than the small file system can hold. The call that
    // queues it still succeeds.
    std::string chunk(16 << 20, 'z');
    ASSERT_TRUE(destination.chunk(*id, bytes_of(chunk)));
    // Size and digest both match the chunk, so "full" can only come from the write that failed in
    // the background.
    EXPECT_EQ(destination.finish(*id, chunk.size(), sha256_hex(bytes_of(chunk))).error(), "full");
    EXPECT_FALSE(fs::exists(destination.staging_file()));
    EXPECT_FALSE(fs::exists(root / "dest" / good_name));
    EXPECT_EQ(destination.abort(*id).error(), "bad-id");

    // The same through abort: the failed write ends the backup quietly.
    id = destination.begin(good_name);
    ASSERT_TRUE(destination.chunk(*id, bytes_of(chunk)));
    // abort discards the bytes anyway, so it waits for the failed write but answers success.
    EXPECT_TRUE(destination.abort(*id));
    EXPECT_FALSE(fs::exists(destination.staging_file()));
}

TEST_F(FullDisk, AFullDestinationKeepsTheOlderBackupAndNoPartialFile) {
    fs::create_directories(small_root / "dest");
    // The staging file is on the ordinary temporary folder here and only the destination is small,
    // so all chunks succeed and the copy at finish is what runs out of space.
    auto destination = make();
    ASSERT_TRUE(destination.save(small_root / "dest"));
    write_text(small_root / "dest" / good_name, "older");
    std::string text(16 << 20, 'q');
    auto placed = place(destination, good_name, text);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "full");
    // The older backup survives because the new bytes go to a temporary name first and take over
    // the final name only when complete.
    EXPECT_EQ(read_text(small_root / "dest" / good_name), "older");
    EXPECT_EQ(std::distance(fs::directory_iterator(small_root / "dest"), fs::directory_iterator()),
              1);
    EXPECT_FALSE(fs::exists(destination.staging_file()));
}

}  // namespace
}  // namespace tessellarium::backup_dest
