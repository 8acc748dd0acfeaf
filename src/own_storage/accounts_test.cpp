/*
 * Checks the account transitions against a fake world that stands in for the clocks, the key store
 * and the data folder. The tests drive a secret along its path: typed into a pending account,
 * answered by a storage outcome, committed or adopted into the pinned slot, then sealed and
 * written to disk. Restarts are played by building a second store on the same world, so only what
 * reached the file and the key store carries over. The state is entered for one stretch at a time,
 * and the helpers enter it themselves, so a test lets go of its own entry before it calls them.
 */
#include "own_storage/accounts.h"

#include "own_storage/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tessellarium::own_storage {
namespace {

using namespace std::chrono_literals;

// Two ids of the same length and form, so that a call with the second one is refused because it
// does not match the account, not because of its shape.
const std::string account(64, 'a');
const std::string other_account(64, 'b');

// Only the address style varies, which lets a test build two pins that are equal in everything
// else. The port is left empty and shows up as null in the status reply.
Pin s3_pin(std::string style = "path") {
    return Pin{account, "s3.example.com", std::nullopt,
               S3Target{"notes", "eu-west-1", style, "AKID"}};
}

// Carries an explicit port, so the status reply and the record of the last account have a number
// to show where the S3 pin has null.
Pin webdav_pin() {
    return Pin{account, "dav.example.com", 8443, WebDavTarget{"/dav/", "me"}};
}

// A file that cannot be opened gives an empty string here, not an error, so a missing file shows
// up as a failed comparison or parse in the test.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class AccountsTest : public ::testing::Test {
protected:
    // Must be declared before the store, because members are built in this order and the store
    // takes its environment from the world.
    FakeWorld world;
    StorageStateStore store{world.environment()};

    // Hands the entry to the caller, and the state stays entered for as long as that object lives.
    // The tests put it in braces so that it ends before the next helper enters.
    StorageStateStore::Entered enter() {
        auto entered = store.enter();
        EXPECT_TRUE(entered);
        return std::move(*entered);
    }
    // An S3 operation without further arguments, enough to see which secret and which error a
    // prepared call gets.
    StorageOp bucket_head() {
        StorageOp op{};
        op.index = StorageOpIndex::bucket_head;
        return op;
    }
    // Enters and leaves the state within the call. A dropped or expired pending account therefore
    // shows its effect in the next entry.
    Result<PreparedCall> call(Slot which, const std::string& id = account) {
        auto entered = enter();
        return prepare_storage_call(entered, Call{which, id, {}}, bucket_head());
    }
    // begin, then the pending account answered for the given outcome.
    void begin_and_answer(const Pin& pin, std::string typed, std::optional<SecretOutcome> outcome) {
        // Without an outcome the pending account is left untested. This helper enters the state,
        // so the caller must not hold an entry of its own.
        auto entered = enter();
        // A failed assertion in a helper returns from the helper only; the calling test goes on
        // and fails at its next check.
        ASSERT_TRUE(begin_with_secret(entered.state(), pin, typed, world.monotonic));
        if (outcome) {
            // The generation is read from the pending secret itself, since an answer with another
            // generation is ignored.
            record_secret_outcome(entered, entered->pending->held_secret.generation, Slot::pending,
                                  *outcome);
        }
    }
};

TEST(SecretCheckTest, TypedSecrets) {
    // The S3 rows cover trimming, where C2 A0 is the two-byte no-break space, so ASCII spaces are
    // not the only ones cut. Three spaces trim to nothing and are refused, as is a space inside.
    // The WebDAV rows keep outer spaces and accented letters, but refuse C2 85, a control
    // character written in two bytes. Both limits are tried at the last length that fits and one
    // byte beyond: 256 and 257, 1,024 and 1,025.
    struct Case {
        std::string typed;
        bool s3;
        // Empty means that the typed text must be refused with "bad-secret".
        std::optional<std::string> kept;
    } cases[] = {
        {"  key/with+signs=  ", true, "key/with+signs="},
        {"\xC2\xA0key\t", true, "key"},
        {"in side", true, std::nullopt},
        {"caf\xC3\xA9", true, std::nullopt},
        {"   ", true, std::nullopt},
        {std::string(256, 'k'), true, std::string(256, 'k')},
        {std::string(257, 'k'), true, std::nullopt},
        {"  pass word ", false, "  pass word "},
        {"caf\xC3\xA9", false, "caf\xC3\xA9"},
        {"tab\there", false, std::nullopt},
        {"c1\xC2\x85", false, std::nullopt},
        {"", false, std::nullopt},
        {std::string(1024, 'p'), false, std::string(1024, 'p')},
        {std::string(1025, 'p'), false, std::nullopt},
    };
    for (const auto& test : cases) {
        // Names the failing case, cut to 20 characters because some secrets are over a thousand
        // long.
        SCOPED_TRACE(test.typed.substr(0, 20));
        auto kept = check_storage_secret(test.typed, test.s3);
        if (test.kept) {
            ASSERT_TRUE(kept);
            EXPECT_EQ(*kept, *test.kept);
        } else {
            EXPECT_EQ(kept.error(), "bad-secret");
        }
    }
}

// A pause counts when its end lies 1 to 20,000 ms ahead. With now at 1,000,000, an end of
// 1,020,000 still pauses and 1,020,001 does not. A recorded end far in the future, as after the
// wall clock was set back, thus cannot block prompts for long.
TEST(PauseTest, OnlyAShortPauseAhead) {
    State state;
    std::uint64_t now = 1'000'000;
    struct Case {
        std::optional<std::uint64_t> until;
        bool paused;
    } cases[] = {{std::nullopt, false}, {now, false},     {now + 1, true},      {now + 20000, true},
                 {now + 20001, false},  {now - 1, false}, {now + 600000, false}};
    for (const auto& test : cases) {
        state.pause_until = test.until;
        EXPECT_EQ(pause_active(state, now), test.paused);
    }
}

// Walks through the three states a pending account can be in at commit: not answered, refused and
// accepted. Each begin replaces the pending account of the one before.
TEST_F(AccountsTest, CommitNeedsATestedFreshPendingAccount) {
    begin_and_answer(s3_pin(), "secret", std::nullopt);
    {
        auto entered = enter();
        EXPECT_EQ(commit_pending(entered, world.monotonic).error(), "untested");
    }

    begin_and_answer(s3_pin(), "secret", SecretOutcome::rejected);
    {
        auto entered = enter();
        // A refused secret gets a different word from an unanswered one, and the status does not
        // count it as tested.
        EXPECT_EQ(commit_pending(entered, world.monotonic).error(), "no-secret");
        EXPECT_FALSE(storage_status(entered.state(), world.monotonic)["tested"].get<bool>());
    }

    begin_and_answer(s3_pin(), "  secret ", SecretOutcome::accepted);
    // One second short of the 600 the account lives, so this is still in time.
    world.advance(599s);
    {
        auto entered = enter();
        auto status = storage_status(entered.state(), world.monotonic);
        EXPECT_TRUE(status["tested"].get<bool>());
        // Key store and file both work here, which is what "device" stands for.
        EXPECT_EQ(*commit_pending(entered, world.monotonic), "device");
        EXPECT_EQ(entered->pinned->held_secret->secret, "secret");
        EXPECT_EQ(secret_place(entered.state()), "device");
    }
    auto written = parse_disk(read_file(world.file()));
    ASSERT_TRUE(written && written->pin && written->sealed);
    EXPECT_EQ(*written->pin, s3_pin());
    // The search text ends in the quote that would close a plain JSON string, so the typed secret
    // would be found if it stood in the file as a value.
    EXPECT_EQ(read_file(world.file()).find("secret\""), std::string::npos);

    // A restart: the sealed copy opens once, at the first pinned call.
    StorageStateStore restarted(world.environment());
    {
        // Before any call has needed the secret, the place is already known from the sealed copy
        // on disk.
        auto entered = *restarted.enter();
        EXPECT_EQ(secret_place(entered.state()), "device");
        auto prepared =
            prepare_storage_call(entered, Call{Slot::pinned, account, {}}, bucket_head());
        ASSERT_TRUE(prepared) << prepared.error();
        EXPECT_EQ(prepared->secret, "secret");
    }
}

// At exactly 600 seconds the account is gone, while the test above still commits at 599. The
// commit then finds nothing pending and answers "no-pin", not "untested".
TEST_F(AccountsTest, PendingAccountLivesSixHundredSeconds) {
    begin_and_answer(webdav_pin(), "pw", SecretOutcome::accepted);
    world.advance(600s);
    auto entered = enter();
    EXPECT_TRUE(storage_status(entered.state(), world.monotonic)["pending"].is_null());
    EXPECT_EQ(commit_pending(entered, world.monotonic).error(), "no-pin");
    EXPECT_FALSE(entered->pending);
}

// A failing key store or a failing write does not fail the commit: the account is pinned for this
// run and the answer is "memory".
TEST_F(AccountsTest, CommitWithoutKeyStoreOrFileKeepsTheAccountInMemory) {
    world.key_store_works = false;
    begin_and_answer(s3_pin(), "secret", SecretOutcome::accepted);
    {
        auto entered = enter();
        EXPECT_EQ(*commit_pending(entered, world.monotonic), "memory");
        EXPECT_EQ(secret_place(entered.state()), "memory");
    }
    // The key store works again, so the second half fails through the file alone.
    world.key_store_works = true;
    // The data folder is a file now: the write fails and the account stays for this run only.
    std::filesystem::remove_all(world.file().parent_path());
    // Puts a plain file where the folder was; no file can be created below it.
    std::ofstream(world.file().parent_path()) << "x";
    begin_and_answer(webdav_pin(), "pw", SecretOutcome::accepted);
    auto entered = enter();
    EXPECT_EQ(*commit_pending(entered, world.monotonic), "memory");
    // The key store could have sealed the secret, yet no sealed copy is kept, because the record
    // it belongs to could not be written.
    EXPECT_FALSE(entered->pinned->keep_on_disk);
    EXPECT_FALSE(entered->pinned->sealed);
}

// Switching between the two address styles must not make the user type the secret again, but the
// test result belongs to the old address and is dropped.
TEST_F(AccountsTest, AddressStyleChangeKeepsTheTypedSecret) {
    begin_and_answer(s3_pin("path"), "secret", SecretOutcome::accepted);
    auto entered = enter();
    EXPECT_TRUE(is_style_change(entered.state(), s3_pin("host"), world.monotonic));
    // The same pin again is not a style change, and neither is one below whose region differs as
    // well.
    EXPECT_FALSE(is_style_change(entered.state(), s3_pin("path"), world.monotonic));
    Pin other_region = s3_pin("host");
    std::get<S3Target>(other_region.target).region = "eu-west-2";
    EXPECT_FALSE(is_style_change(entered.state(), other_region, world.monotonic));
    ASSERT_TRUE(begin_with_style_change(entered.state(), s3_pin("host"), world.monotonic));
    EXPECT_EQ(entered->pending->pin.s3().style, "host");
    EXPECT_EQ(entered->pending->held_secret.secret, "secret");
    EXPECT_FALSE(entered->pending->tested);
    // The moved secret is stamped with the current counter value, the number that answers are
    // matched against.
    EXPECT_EQ(entered->pending->held_secret.generation, entered->use_counter);
    // A refused secret is not carried over to another style; the user has to type one anew.
    entered->pending->held_secret.refused = true;
    EXPECT_EQ(begin_with_style_change(entered.state(), s3_pin("path"), world.monotonic).error(),
              "no-pin");
}

// An adopted account takes the pinned slot at once, before the storage has confirmed it, with the
// old one kept aside. The stages cover a refusal with and without an account to go back to, and an
// acceptance.
TEST_F(AccountsTest, AdoptionIsUndoneWhenTheStorageRefusesIt) {
    begin_and_answer(s3_pin(), "old", SecretOutcome::accepted);
    {
        auto entered = enter();
        ASSERT_TRUE(commit_pending(entered, world.monotonic));
    }
    Pin adopted = webdav_pin();
    adopted.account = other_account;
    std::uint64_t generation;
    {
        auto entered = enter();
        ASSERT_TRUE(adopt_with_secret(entered.state(), adopted, "new"));
        EXPECT_EQ(secret_place(entered.state()), "unchecked");
        // The number that the answer has to carry to count for this secret.
        generation = entered->pinned->held_secret->generation;
        // Until confirmed, the file still records the old account.
        ASSERT_TRUE(entered.save());
        EXPECT_EQ(parse_disk(read_file(world.file()))->pin, s3_pin());
        // An answer for an older secret changes nothing.
        record_secret_outcome(entered, generation - 1, Slot::pinned, SecretOutcome::rejected);
        // The answer with the number before was a refusal, so had it counted, the adopted pin
        // would be gone.
        EXPECT_EQ(entered->pinned->pin, adopted);
        record_secret_outcome(entered, generation, Slot::pinned, SecretOutcome::rejected);
        EXPECT_EQ(entered->pinned->pin, s3_pin());
        EXPECT_FALSE(entered->previous);
    }
    // Refused with nothing pinned before: nothing stays pinned.
    {
        auto entered = enter();
        // Stands for a device that had no account before the adoption.
        entered->pinned.reset();
        ASSERT_TRUE(adopt_with_secret(entered.state(), adopted, "new"));
        record_secret_outcome(entered, entered->pinned->held_secret->generation, Slot::pinned,
                              SecretOutcome::rejected);
        EXPECT_FALSE(entered->pinned);
    }
    // Accepted: sealed, on disk, and the previous account forgotten.
    {
        auto entered = enter();
        ASSERT_TRUE(adopt_with_secret(entered.state(), adopted, "new"));
        record_secret_outcome(entered, entered->pinned->held_secret->generation, Slot::pinned,
                              SecretOutcome::accepted);
        EXPECT_EQ(secret_place(entered.state()), "device");
    }
    // No save is called in this stage: recording the acceptance writes the file.
    EXPECT_EQ(parse_disk(read_file(world.file()))->pin, adopted);
}

// Asking again replaces the secret but not the account, so a refusal must restore the secret that
// worked before.
TEST_F(AccountsTest, AskAgainRefusedBringsThePriorSecretBack) {
    begin_and_answer(s3_pin(), "first", SecretOutcome::accepted);
    auto entered = enter();
    ASSERT_TRUE(commit_pending(entered, world.monotonic));
    Pin changed = s3_pin();
    changed.host = "elsewhere.example.com";
    // The caller passes the pin that its prompt showed. If another account is pinned by then, the
    // secret typed for the first must not end up on the second.
    EXPECT_EQ(replace_secret(entered.state(), changed, "second").error(), "no-pin");
    ASSERT_TRUE(replace_secret(entered.state(), s3_pin(), "second"));
    auto check = prepare_secret_check(entered.state());
    ASSERT_TRUE(check);
    EXPECT_EQ(check->secret, "second");
    EXPECT_EQ(check->request.method, "GET");
    // The check lists at most one key below the account's own prefix, so it needs no object to
    // exist and changes nothing.
    EXPECT_EQ(*check->request.url.query,
              "list-type=2&prefix=" + account + "%2F&delimiter=%2F&max-keys=1");
    record_secret_outcome(entered, check->generation, Slot::pinned, SecretOutcome::rejected);
    ASSERT_TRUE(entered->pinned->held_secret);
    EXPECT_EQ(entered->pinned->held_secret->secret, "first");
    // The first secret comes back as confirmed and still backed by the device copy, so it needs no
    // new check.
    EXPECT_TRUE(entered->pinned->held_secret->from_device);
    EXPECT_FALSE(entered->pinned->held_secret->unchecked);
}

// A refusal of a committed secret is written to disk, so a restart does not send the same secret
// again.
TEST_F(AccountsTest, ARefusedSealedSecretStopsTheAccount) {
    begin_and_answer(s3_pin(), "secret", SecretOutcome::accepted);
    {
        auto entered = enter();
        ASSERT_TRUE(commit_pending(entered, world.monotonic));
        auto prepared =
            prepare_storage_call(entered, Call{Slot::pinned, account, {}}, bucket_head());
        ASSERT_TRUE(prepared);
        record_secret_outcome(entered, prepared->generation, Slot::pinned, SecretOutcome::rejected);
        EXPECT_EQ(secret_place(entered.state()), "refused");
    }
    EXPECT_TRUE(parse_disk(read_file(world.file()))->stopped);
    // Nothing was typed since the refusal, so the call stops before a request is prepared.
    EXPECT_EQ(call(Slot::pinned).error(), "no-secret");
    // After a restart the sealed copy opens, carries the refusal, and nothing is sent.
    StorageStateStore restarted(world.environment());
    auto entered = *restarted.enter();
    EXPECT_EQ(secret_place(entered.state()), "refused");
    EXPECT_EQ(prepare_storage_call(entered, Call{Slot::pinned, account, {}}, bucket_head()).error(),
              "no-secret");
    // The count belongs to the world and covers both stores. The first store still held the typed
    // secret in memory, so the one opening is that of the restarted store.
    EXPECT_EQ(world.unwraps, 1);
}

TEST_F(AccountsTest, PinnedCallsOpenTheSealedCopyOnce) {
    begin_and_answer(s3_pin(), "secret", SecretOutcome::accepted);
    {
        auto entered = enter();
        ASSERT_TRUE(commit_pending(entered, world.monotonic));
    }
    // Fails from the restart on, so the sealed copy is on disk but cannot be opened.
    world.key_store_works = false;
    StorageStateStore restarted(world.environment());
    auto entered = *restarted.enter();
    std::uint64_t before = entered->use_counter;
    EXPECT_EQ(
        prepare_storage_call(entered, Call{Slot::pinned, other_account, {}}, bucket_head()).error(),
        "no-pin");
    // A pinned call moves the counter on even when it is refused for its account id.
    EXPECT_EQ(entered->use_counter, before + 1);
    EXPECT_EQ(prepare_storage_call(entered, Call{Slot::pinned, account, {}}, bucket_head()).error(),
              "no-secret");
    world.key_store_works = true;
    // The failed opening is remembered: the key store works again, but this run does not ask it a
    // second time, as the count below shows.
    EXPECT_EQ(prepare_storage_call(entered, Call{Slot::pinned, account, {}}, bucket_head()).error(),
              "no-secret");
    EXPECT_EQ(world.unwraps, 1);
    EXPECT_EQ(secret_place(entered.state()), "none");
    // Builder errors come before the secret is looked at.
    StorageOp bad{};
    // A folder operation does not fit an S3 account. The answer is "wrong-kind" although the
    // secret is missing too.
    bad.index = StorageOpIndex::make_folder;
    EXPECT_EQ(prepare_storage_call(entered, Call{Slot::pinned, account, {}}, bad).error(),
              "wrong-kind");
}

// Calls to the pending slot work before the account is tested, since they are what tests it.
TEST_F(AccountsTest, PendingCalls) {
    EXPECT_EQ(call(Slot::pending).error(), "no-pin");
    begin_and_answer(webdav_pin(), "pw", std::nullopt);
    EXPECT_EQ(call(Slot::pending, other_account).error(), "no-pin");
    {
        auto entered = enter();
        std::uint64_t before = entered->use_counter;
        StorageOp op{};
        op.index = StorageOpIndex::folder_listing;
        auto prepared = prepare_storage_call(entered, Call{Slot::pending, account, {}}, op);
        ASSERT_TRUE(prepared) << prepared.error();
        EXPECT_EQ(prepared->secret, "pw");
        // Unlike a pinned call, a pending one leaves the counter where it was.
        EXPECT_EQ(entered->use_counter, before);
    }
    world.advance(600s);
    EXPECT_EQ(call(Slot::pending).error(), "no-pin");
    // The expired account was dropped by the refused call, not just passed over.
    EXPECT_FALSE(enter()->pending);
}

TEST_F(AccountsTest, StatusAndRemove) {
    {
        auto entered = enter();
        // Compared as text, so the order of the keys is checked along with the values.
        EXPECT_EQ(storage_status(entered.state(), world.monotonic).dump(),
                  R"({"pinned":null,"secret":"none","pending":null,"tested":false})");
        // Removing with nothing pinned succeeds and still writes a full, empty record.
        ASSERT_TRUE(remove_account(entered));
    }
    EXPECT_EQ(read_file(world.file()),
              R"({"pin":null,"sealed":null,"stopped":false,"last":null,"pauseUntil":null})");

    begin_and_answer(webdav_pin(), "pw", SecretOutcome::accepted);
    // A set-aside file next to the record, which removal has to delete as well.
    std::ofstream(unreadable_path(world.file())) << "old";
    auto entered = enter();
    ASSERT_TRUE(commit_pending(entered, world.monotonic));
    // A second account is pending beside the pinned one; removal has to clear both.
    begin_with_secret(entered.state(), s3_pin(), "k", world.monotonic);
    EXPECT_EQ(
        storage_status(entered.state(), world.monotonic).dump(),
        R"({"pinned":{"kind":"webdav","account":")" + account +
            R"(","host":"dav.example.com","port":8443,"folder":"/dav/","user":"me"},"secret":"device","pending":{"kind":"s3","account":")" +
            account +
            R"(","host":"s3.example.com","port":null,"bucket":"notes","region":"eu-west-1","style":"path","keyId":"AKID"},"tested":false})");
    ASSERT_TRUE(remove_account(entered));
    EXPECT_FALSE(entered->pinned);
    EXPECT_FALSE(entered->pending);
    // Only the kind, host and port of the removed account are remembered, not its id or user.
    EXPECT_EQ(entered->last, (Last{"webdav", "dav.example.com", 8443}));
    EXPECT_FALSE(std::filesystem::exists(unreadable_path(world.file())));
    EXPECT_EQ(parse_disk(read_file(world.file()))->last, entered->last);
}

}  // namespace
}  // namespace tessellarium::own_storage
