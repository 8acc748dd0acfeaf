/*
 * Checks the storage record on its way from JSON text to file to in-memory state and back, then
 * sealing, session expiry and the locked store. Tests that need a file or a key store each build
 * their own FakeWorld, so they share only the constant account and the pin builder. Expiry runs on
 * invented instants passed in as arguments, so no test waits. Failures are compared by their exact
 * error word, not just by the fact of failing.
 */
#include "own_storage/state.h"

#include "own_storage/test_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace tessellarium::own_storage {
namespace {

// Sixty-four lowercase hexadecimal digits, the only shape check_account_id accepts.
const std::string account(64, 'a');

// Returned by value, so a test can change one field and compare against an untouched pin. The port
// is left out on purpose: setting one later counts as a different place.
Pin s3_pin() {
    return Pin{account, "s3.example.com", std::nullopt,
               S3Target{"notes", "eu-west-1", "path", "AKID"}};
}

// A missing file gives an empty string here, so a match with non-empty text also proves that the
// file exists.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An output stream does not create folders, so the parent is made first. The unnamed stream closes
// at the end of its statement, which puts the text on disk before the next line of the test reads
// it.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(StateFileTest, WritesKeysInFileOrder) {
    Disk disk;
    disk.pin = s3_pin();
    disk.sealed = Sealed{"to1.x", std::string(24, '0'), std::string(40, 'f')};
    disk.stopped = true;
    disk.last = Last{"webdav", "dav.example.com", 8443};
    disk.pause_until = 17;
    // Compares the exact text, so key order, the spelling "pauseUntil" and the written-out null
    // port are all part of the file format that this test holds fixed.
    EXPECT_EQ(disk_json(disk),
              "{\"pin\":{\"account\":\"" + account +
                  "\",\"host\":\"s3.example.com\",\"port\":null,\"target\":{\"kind\":\"s3\","
                  "\"bucket\":\"notes\",\"region\":\"eu-west-1\",\"style\":\"path\",\"key_id\":"
                  "\"AKID\"}},\"sealed\":{\"handle\":\"to1.x\",\"nonce\":\"" +
                  std::string(24, '0') + "\",\"sealed\":\"" + std::string(40, 'f') +
                  "\"},\"stopped\":true,\"last\":{\"kind\":\"webdav\",\"host\":\"dav.example.com\","
                  "\"port\":8443},\"pauseUntil\":17}");
    EXPECT_EQ(parse_disk(disk_json(disk)), disk);
    // An empty record still writes each key, with null or false as its value.
    EXPECT_EQ(disk_json(Disk{}),
              "{\"pin\":null,\"sealed\":null,\"stopped\":false,\"last\":null,\"pauseUntil\":null}");
}

TEST(StateFileTest, ReadingRules) {
    const std::string pin =
        R"({"account":"a","host":"h","target":{"kind":"webdav","folder":"/","user":"u"}})";
    // Missing keys take their defaults and unknown keys are skipped, but a known key given twice
    // is refused. Null is fine for "pin" and wrong for "stopped". 18446744073709551615 is the
    // largest 64-bit value, so one more fails, as does port 70000, which is above 65535. An array
    // is read as the fields in order, which is why "[]" is an empty record.
    struct Case {
        std::string text;
        bool readable;
    } cases[] = {
        {"{}", true},
        {" \r\n\t{} \n", true},
        {"{} x", false},
        {R"({"stopped":null})", false},
        {R"({"stopped":true})", true},
        {R"({"pauseUntil":1.5})", false},
        {R"({"pauseUntil":-1})", false},
        {R"({"pauseUntil":18446744073709551615})", true},
        {R"({"pauseUntil":18446744073709551616})", false},
        {R"({"unknown":[1,2],"pin":null})", true},
        {R"({"pin":null,"pin":null})", false},
        {"{\"pin\":" + pin + "}", true},
        {R"({"pin":{"account":"a","host":"h","port":null,"target":{"kind":"s3","bucket":"b","region":"r","style":"path"}}})",
         false},
        {R"({"pin":{"account":"a","host":"h","port":70000,"target":{"kind":"webdav","folder":"/","user":"u"}}})",
         false},
        {R"({"pin":{"account":"a","host":"h","target":{"kind":"ftp"}}})", false},
        {R"({"pin":{"account":"a","host":"h","target":{"kind":"s3","bucket":"b","region":"r","style":"virtual","key_id":"k"}}})",
         false},
        {R"({"pin":["a","h",443,["webdav","/","u"]]})", true},
        {R"({"last":{"kind":"s3","host":"h"}})", true},
        {R"({"last":{"kind":"gcs","host":"h"}})", false},
        {R"({"sealed":{"handle":"h","nonce":"n"}})", false},
        {"[]", true},
        {"nonsense", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(parse_disk(test.text).has_value(), test.readable);
    }
    // A port left out and a port of null must give equal records, or the same account would look
    // like two different ones.
    auto absent = parse_disk(
        R"({"pin":{"account":"a","host":"h","target":{"kind":"webdav","folder":"/","user":"u"}}})");
    auto null = parse_disk(
        R"({"pin":{"account":"a","host":"h","port":null,"target":{"kind":"webdav","folder":"/","user":"u"}}})");
    ASSERT_TRUE(absent && null);
    EXPECT_EQ(*absent, *null);
}

TEST(StateFileTest, UnreadableFileIsSetAsideAndNeverRead) {
    FakeWorld world;
    // Valid JSON but not a valid record, so this goes through the parse failure and not through
    // the missing-file case.
    write_file(world.file(), R"({"stopped":null})");
    EXPECT_EQ(read_storage_state(world.file()), Disk{});
    EXPECT_FALSE(std::filesystem::exists(world.file()));
    // The text is moved as it was, so nothing in a file that could not be read is lost.
    EXPECT_EQ(read_file(unreadable_path(world.file())), R"({"stopped":null})");
    EXPECT_EQ(unreadable_path(world.file()).filename(), "own-storage.unreadable.json");
    EXPECT_EQ(partial_path(world.file()).filename(), "own-storage.json.partial");
    // A missing file is simply the empty state.
    EXPECT_EQ(read_storage_state(world.folder / "nothing.json"), Disk{});
}

TEST(StateFileTest, WritesWholeFilesPrivately) {
    FakeWorld world;
    Disk disk;
    disk.pause_until = 5;
    // A leftover partial file must be overwritten, neither blocking the write nor ending up in the
    // new file.
    write_file(partial_path(world.file()), "left over from a crash");
    ASSERT_TRUE(write_storage_state(world.file(), disk));
    EXPECT_EQ(read_storage_state(world.file()), disk);
    EXPECT_FALSE(std::filesystem::exists(partial_path(world.file())));
    struct stat info {};
    ASSERT_EQ(stat(world.file().c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(write_storage_state(std::nullopt, disk).error(), "io");
    // A folder where the file's parent should be: the old file stays, the write answers "io".
    auto blocked = world.folder / "file-not-folder";
    // The would-be parent is a regular file, so nothing can be created beneath it.
    write_file(blocked, "x");
    EXPECT_EQ(write_storage_state(blocked / "own-storage.json", disk).error(), "io");
}

TEST(StateFileTest, SnapshotRecordsTheAccountThatIsKept) {
    State state;
    PinnedAccount kept;
    kept.pin = s3_pin();
    kept.sealed = Sealed{"to1.1", "n", "s"};
    kept.stopped = true;
    kept.keep_on_disk = true;
    kept.held_secret = HeldSecret("never written", 1);
    // Copied once the other fields are set, so the two accounts differ only in keep_on_disk and
    // host, and the host shows which one the snapshot took.
    PinnedAccount memory_only = kept;
    memory_only.keep_on_disk = false;
    memory_only.pin.host = "other.example.com";

    // The current account lives in memory only, so the snapshot must fall back to the previous
    // one, which is still the account on disk.
    state.pinned = memory_only;
    state.previous = kept;
    state.pause_until = 9;
    Disk disk = snapshot_storage_state(state);
    EXPECT_EQ(disk.pin->host, "s3.example.com");
    EXPECT_TRUE(disk.stopped);
    EXPECT_EQ(disk.pause_until, 9u);
    EXPECT_EQ(disk_json(disk).find("never written"), std::string::npos);

    state.previous.reset();
    EXPECT_FALSE(snapshot_storage_state(state).pin);
    // "stopped" is only recorded with a sealed secret.
    kept.sealed.reset();
    // The account still has stopped set to true; only the missing sealed secret makes the snapshot
    // record false.
    state.pinned = kept;
    EXPECT_FALSE(snapshot_storage_state(state).stopped);
    // A sealed record without a pin is dropped on load and the next write records null.
    State loaded =
        state_from_disk(*parse_disk(R"({"sealed":{"handle":"h","nonce":"n","sealed":"s"}})"));
    EXPECT_FALSE(loaded.pinned);
    EXPECT_FALSE(snapshot_storage_state(loaded).sealed);
}

TEST(SealTest, OpensOnlyForTheSamePinAndKey) {
    FakeWorld world;
    auto environment = world.environment();
    Pin pin = s3_pin();
    auto sealed = seal_storage_secret(environment, pin, "wJiejBTlvKCXP/J8GAMUQ");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->nonce.size(), 24u);
    // The secret has 21 bytes and the tag 16; hexadecimal doubles that to 74 characters.
    EXPECT_EQ(sealed->sealed.size(), 2 * (21 + 16));
    EXPECT_EQ(*unseal_storage_secret(environment, pin, *sealed), "wJiejBTlvKCXP/J8GAMUQ");
    // Each seal makes a new data key and handle.
    auto again = seal_storage_secret(environment, pin, "wJiejBTlvKCXP/J8GAMUQ");
    EXPECT_NE(again->handle, sealed->handle);

    // The pin feeds the seal key, so a new port alone yields another key and the box no longer
    // opens.
    Pin moved = pin;
    moved.port = 8443;
    EXPECT_EQ(unseal_storage_secret(environment, moved, *sealed).error(), "failed");
    Pin other_key = pin;
    std::get<S3Target>(other_key.target).key_id = "AKIE";
    EXPECT_EQ(unseal_storage_secret(environment, other_key, *sealed).error(), "failed");
    Sealed upper = *sealed;
    std::transform(upper.sealed.begin(), upper.sealed.end(), upper.sealed.begin(), ::toupper);
    EXPECT_EQ(unseal_storage_secret(environment, pin, upper).error(), "failed");
    Sealed damaged = *sealed;
    // Swaps in another valid digit, so decoding still succeeds and the refusal has to come from
    // the tag.
    damaged.sealed[0] = damaged.sealed[0] == '0' ? '1' : '0';
    EXPECT_EQ(unseal_storage_secret(environment, pin, damaged).error(), "failed");
    Sealed short_box = *sealed;
    // Thirty digits are 15 bytes, less than the tag alone.
    short_box.sealed = short_box.sealed.substr(0, 30);
    EXPECT_EQ(unseal_storage_secret(environment, pin, short_box).error(), "failed");
    Sealed short_nonce = *sealed;
    // Two digits go, so the count stays even: 22 digits decode to 11 bytes, and it is the nonce
    // length that is wrong.
    short_nonce.nonce.pop_back();
    short_nonce.nonce.pop_back();
    EXPECT_EQ(unseal_storage_secret(environment, pin, short_nonce).error(), "failed");
    world.key_store_works = false;
    EXPECT_EQ(seal_storage_secret(environment, pin, "x").error(), "unsupported");
    EXPECT_EQ(unseal_storage_secret(environment, pin, *sealed).error(), "failed");
}

TEST(SealTest, HexAndKeyDerivation) {
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    EXPECT_EQ(hex_decode_lower("00ff7a"), std::string("\x00\xff\x7a", 3));
    EXPECT_FALSE(hex_decode_lower("0F"));
    EXPECT_FALSE(hex_decode_lower("abc"));
    // Sixty-two digits make 31 bytes, one short of a data key.
    EXPECT_FALSE(derive_seal_key(std::string(62, 'a'), s3_pin()));
    EXPECT_FALSE(derive_seal_key(std::string(64, 'A'), s3_pin()));
    auto key = derive_seal_key(std::string(64, 'a'), s3_pin());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    Pin other = s3_pin();
    other.host = "s4.example.com";
    EXPECT_NE(*key, *derive_seal_key(std::string(64, 'a'), other));
}

TEST(RestoreExpiryTest, AgeAndIdleOnBothClocks) {
    using namespace std::chrono;
    auto start = steady_clock::now();
    std::uint64_t start_ms = 1'000'000;
    auto session_state = [&] {
        State state;
        state.restore_session.emplace();
        state.restore_session->id = std::string(64, 'e');
        state.restore_session->started = {start, start_ms};
        state.restore_session->last_used = {start, start_ms};
        return state;
    };
    // Used every ten minutes: it ends two hours after it started, remembered for "time-up".
    State used = session_state();
    // last_used moves to the present before each check, so idle time is zero and only age counts.
    // The loop stops at 110 minutes, still under the limit.
    for (int minute = 10; minute < 120; minute += 10) {
        used.restore_session->last_used = {start + minutes(minute), start_ms + minute * 60000ull};
        expire_restore_session(used, start + minutes(minute), start_ms + minute * 60000ull);
        ASSERT_TRUE(used.restore_session) << minute;
    }
    // Five idle minutes are well within the 30 allowed, so the end at minute 120 comes from age:
    // exactly 7200 seconds already counts as over.
    used.restore_session->last_used = {start + minutes(115), start_ms + 115 * 60000ull};
    expire_restore_session(used, start + minutes(120), start_ms + 120 * 60000ull);
    EXPECT_FALSE(used.restore_session);
    EXPECT_EQ(used.expired_session, std::string(64, 'e'));

    // Left alone for thirty minutes: ends without being remembered.
    State idle = session_state();
    // The idle limit is inclusive too: 1799 seconds pass, 1800 end the session.
    expire_restore_session(idle, start + seconds(1799), start_ms + 1799000);
    EXPECT_TRUE(idle.restore_session);
    expire_restore_session(idle, start + seconds(1800), start_ms + 1800000);
    EXPECT_FALSE(idle.restore_session);
    EXPECT_FALSE(idle.expired_session);

    // A suspended machine: the monotonic clock stood still, the wall clock did not.
    State suspended = session_state();
    // Five seconds on one clock and three hours on the other; the larger figure decides.
    expire_restore_session(suspended, start + seconds(5), start_ms + 3 * 3600 * 1000ull);
    EXPECT_FALSE(suspended.restore_session);
    // The wall clock moved back: the monotonic clock still counts.
    State moved_back = session_state();
    expire_restore_session(moved_back, start + seconds(1800), start_ms - 3600 * 1000ull);
    EXPECT_FALSE(moved_back.restore_session);
}

TEST(StateStoreTest, LoadsOnceAndPoisonsAfterAnAbortedStep) {
    FakeWorld world;
    write_file(
        world.file(),
        R"({"pin":{"account":"a","host":"h","target":{"kind":"webdav","folder":"/","user":"u"}},"stopped":true,"sealed":{"handle":"to1.9","nonce":"n","sealed":"s"}})");
    StorageStateStore store(world.environment());
    {
        // The entered object holds the lock until its block ends. Without these blocks the next
        // enter() in the same thread would wait on itself.
        auto entered = store.enter();
        ASSERT_TRUE(entered);
        ASSERT_TRUE((*entered)->pinned);
        EXPECT_TRUE((*entered)->pinned->keep_on_disk);
        EXPECT_TRUE((*entered)->pinned->stopped);
        // Loading only copies the record; no attempt to open the sealed secret has been made yet.
        EXPECT_FALSE((*entered)->pinned->unseal_tried);
    }
    // With the file gone, a second read would give an empty state, so the pin found below can only
    // come from memory.
    std::filesystem::remove(world.file());
    {
        auto entered = store.enter();
        EXPECT_TRUE((*entered)->pinned) << "the file is read once per run";
    }
    try {
        // This object is destroyed while the exception unwinds, which is how the store learns that
        // the step did not finish.
        auto entered = store.enter();
        throw std::runtime_error("a step stopped half-way");
    } catch (const std::runtime_error&) {
    }
    // Asked twice: reporting the failure must not clear it, and a refused enter() must release the
    // lock or the second call would hang.
    EXPECT_EQ(store.enter().error(), "failed");
    EXPECT_EQ(store.enter().error(), "failed");
}

}  // namespace
}  // namespace tessellarium::own_storage
