/*
 * Exercises how a second launch passes its working folder and arguments to the running instance:
 * the message encoding, the lock and socket behind `InstanceGuard`, and the relay that keeps
 * hand-offs until an app is attached. The fixture gives its tests a fresh temporary folder each,
 * so their locks and sockets do not meet. The first guard has to stay in scope while `send` runs,
 * because its handler gives the answer: true lets the sender succeed, false fails it.
 */
#include "single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "framework/testing_app.h"

namespace tessellarium {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(InstanceHandoff, MessageRoundTrip) {
    // A '|', non-ASCII letters and an empty string: an encoding that joined the arguments with a
    // separator or dropped empty ones would not compare equal.
    InstanceHandoff handoff{"/home/u/notes", {"/usr/bin/tessellarium", "a|b.md", "grüße.md", ""}};
    auto bytes = encode_handoff(handoff);
    ASSERT_GE(bytes.size(), 4u);
    // The prefix is big-endian and counts only the JSON after it: bytes 0, 0, 1, 2 mean 1 * 256 +
    // 2 = 258.
    std::uint32_t length = (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    EXPECT_EQ(length, bytes.size() - 4);
    std::string json(bytes.begin() + 4, bytes.end());
    EXPECT_EQ(decode_handoff(json), handoff);
    for (const char* bad :
         {"", "[]", R"({"cwd":"/"})", R"({"cwd":1,"args":[]})", R"({"cwd":"/","args":[1]})", "{"})
        EXPECT_FALSE(decode_handoff(bad)) << bad;
}

struct InstanceFixture : ::testing::Test {
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X letters in place.
        char pattern[] = "/tmp/instance-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        base = pattern;
        // Neither subfolder is created here, so `acquire` has to make them itself.
        paths = {base / "data" / "instance.lock", base / "run", base / "run" / "instance.sock"};
    }
    void TearDown() override { fs::remove_all(base); }
    fs::path base;
    InstancePaths paths;
};

TEST_F(InstanceFixture, FirstListensSecondHandsOver) {
    // Declared before the guard and so destroyed after it: the handler refers to all three for as
    // long as the guard lives.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<InstanceHandoff> received;
    auto first = InstanceGuard::acquire(paths, [&](InstanceHandoff handoff) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(handoff));
        arrived.notify_all();
        return true;
    });
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->first, InstanceGuard::Role::first);

    struct stat folder {};
    struct stat socket {};
    ASSERT_EQ(::stat(paths.socket_folder.c_str(), &folder), 0);
    ASSERT_EQ(::stat(paths.socket.c_str(), &socket), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(socket.st_mode & 0777, 0600u);

    // A launch that sees another runtime folder, or none, is still a second instance of the same
    // data folder and finds the socket through the lock file.
    InstancePaths elsewhere{paths.lock_file, base / "other", base / "other" / "instance.sock"};
    auto second = InstanceGuard::acquire(elsewhere, [](InstanceHandoff) { return true; });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, InstanceGuard::Role::second);

    InstanceHandoff handoff{"/w", {"/bin/t", "x|y.md"}};
    ASSERT_TRUE(InstanceGuard::send(elsewhere, handoff, 2s));
    std::unique_lock lock(mutex);
    // The predicate covers a message that arrived before the wait began, as well as a wake-up
    // without one.
    ASSERT_TRUE(arrived.wait_for(lock, 5s, [&] { return !received.empty(); }));
    EXPECT_EQ(received[0], handoff);
}

TEST_F(InstanceFixture, ARefusedHandoffFailsTheSender) {
    auto first = InstanceGuard::acquire(paths, [](InstanceHandoff) { return false; });
    ASSERT_TRUE(first);
    auto sent = InstanceGuard::send(paths, {"/", {"/bin/t", "/a.md"}}, 2s);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "the running instance refused the hand-off");
}

TEST(HandoffRelay, HoldsUntilAttachedPostsWhileRunningRefusesAfterTheLoop) {
    std::vector<std::string> handled;
    HandoffRelay relay(
        [&](AppHandle&, InstanceHandoff handoff) { handled.push_back(handoff.arguments.back()); });
    // Accepted although no app is attached yet: the message is held, not lost.
    EXPECT_TRUE(relay.deliver({"/", {"/t", "early.md"}}));
    testing::FakeApp app;
    relay.attach(app);
    EXPECT_TRUE(relay.deliver({"/", {"/t", "later.md"}}));
    // With an app attached, messages wait for the main thread; draining it then yields them in the
    // order of delivery.
    EXPECT_TRUE(handled.empty());
    app.drain_main_thread();
    EXPECT_EQ(handled, (std::vector<std::string>{"early.md", "later.md"}));

    app.main_thread_gone = true;
    EXPECT_FALSE(relay.deliver({"/", {"/t", "late.md"}}));
}

TEST_F(InstanceFixture, HeldLockWithoutAListenerGivesUpAfterItsPatience) {
    // Another process's lock without a socket: an instance that is starting or stuck.
    auto first = InstanceGuard::acquire(paths, [](InstanceHandoff) { return true; });
    ASSERT_TRUE(first);
    // This takes away the socket's name alone; the guard is alive and keeps its lock.
    fs::remove(paths.socket);
    auto started = std::chrono::steady_clock::now();
    auto sent = InstanceGuard::send(paths, {"/", {"/bin/t"}}, 300ms);
    EXPECT_FALSE(sent);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // The lock is still held: no second guarded instance can start meanwhile.
    auto again = InstanceGuard::acquire(paths, [](InstanceHandoff) { return true; });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->first, InstanceGuard::Role::second);
}

TEST_F(InstanceFixture, ALockLeftByAnEndedInstanceIsTakenOver) {
    {
        // The guard ends with this block, before the next `acquire` runs on the same paths.
        auto first = InstanceGuard::acquire(paths, [](InstanceHandoff) { return true; });
        ASSERT_TRUE(first);
    }
    auto next = InstanceGuard::acquire(paths, [](InstanceHandoff) { return true; });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->first, InstanceGuard::Role::first);
}

}  // namespace
}  // namespace tessellarium
