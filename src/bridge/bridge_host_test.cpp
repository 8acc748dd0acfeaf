/*
 * Runs the bridge commands end to end against a fake app with temporary folders and a real client
 * connection. Each test sends command bodies through `call`, which spawns them on the app's
 * runtime and blocks for the answer, while the fixture records the two bridge events as they are
 * emitted. The tests cover a request's way to the main window and back, the window and argument
 * checks, and the removal of a stale pointer file at start-up.
 */
#include "bridge/bridge_host.h"

#include <cstdlib>
#include <fstream>
#include <future>

#include <gtest/gtest.h>
#include <asio/use_future.hpp>

#include "bridge/bridge_test_support.h"
#include "framework/testing_app.h"

namespace tessellarium {
namespace {

using namespace std::chrono_literals;

// Points the app's directories at the test's own folders, so the pointer file is written there and
// not in the user's real data folder.
class AppWithFolders : public testing::FakeApp {
public:
    explicit AppWithFolders(const bridge::testing::UserFolders& folders) {
        directories_.local = folders.bridge().local_data;
        directories_.home = folders.root.path();
    }
    const AppDirectories& directories() const override { return directories_; }

private:
    AppDirectories directories_;
};

// Runs one command body and waits for its answer.
Reply call(AppHandle& app, Task<void> (*body)(AppHandle&, Invoke), std::string label,
           nlohmann::json payload = nlohmann::json::object()) {
    // The promise carries the answer from the runtime's thread, where the resolver runs, to the
    // waiting test thread.
    std::promise<Reply> answered;
    Invoke invoke;
    invoke.command = "bridge";
    invoke.payload = std::move(payload);
    invoke.window_label = std::move(label);
    invoke.resolver =
        Resolver("bridge", [&](Reply reply) { answered.set_value(std::move(reply)); });
    app.runtime().spawn(body(app, std::move(invoke)));
    auto future = answered.get_future();
    // The wait is bounded: a command that does not answer within ten seconds shows up as the error
    // "no answer" instead of hanging the test.
    if (future.wait_for(10s) != std::future_status::ready)
        return Reply::from_error("no answer");
    return future.get();
}

class BridgeHostTest : public ::testing::Test {
protected:
    // The variable has to be set before the first command, because the service reads its runtime
    // folder once, when `app_bridge` makes it.
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", folders.runtime.c_str(), 1);
        app = std::make_unique<AppWithFolders>(folders);
        for (std::string event : {"zq-bridge-pending", "zq-bridge-stopped"}) {
            app->events().listen_in_host(
                event, [this, event](const nlohmann::json& payload, const std::string&) {
                    // Events are emitted from worker threads while the test reads the lists, so
                    // both sides take the mutex.
                    std::lock_guard lock(mutex);
                    heard.push_back(event);
                    payloads.push_back(payload);
                });
        }
    }
    // Stops a bridge that a test left running while the app and the folders still exist; members
    // are destroyed only after this.
    void TearDown() override { bridge_shutdown(); }

    bridge::testing::UserFolders folders;
    std::unique_ptr<AppWithFolders> app;
    std::mutex mutex;
    std::vector<std::string> heard;
    std::vector<nlohmann::json> payloads;
};

TEST_F(BridgeHostTest, CommandsCarryARequestFromClientToMainAndBack) {
    Reply started = call(*app, bridge_start, "main");
    ASSERT_EQ(started.kind, Reply::Kind::json) << started.error;
    EXPECT_TRUE(started.value.is_null());
    auto pointer = bridge::testing::read_pointer(folders.pointer_path());
    ASSERT_TRUE(pointer);

    // The client needs a thread of its own: its request blocks until a reply comes, and that reply
    // is sent by this thread further down.
    auto client = std::async(std::launch::async, [&] {
        bridge::testing::RawClient raw(pointer->endpoint);
        return raw.request(pointer->key, R"({"method":"status","params":{"a":1},"client":"cli"})");
    });
    std::string taken_text;
    // The request arrives at a time the test cannot know, and a take with nothing waiting gives
    // "[]". Polling 200 times at 10 ms allows about two seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        taken_text = call(*app, bridge_take, "main").json_text;
        if (taken_text != "[]")
            break;
        std::this_thread::sleep_for(10ms);
    }
    // The keys keep their order; the params are the client's own text.
    EXPECT_TRUE(taken_text.starts_with(
        R"([{"id":"req-1","method":"status","params":{"a":1},"client":"cli","deadlineMs":)"))
        << taken_text;
    nlohmann::json taken = nlohmann::json::parse(taken_text);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0]["id"], "req-1");
    EXPECT_EQ(taken[0]["method"], "status");
    EXPECT_EQ(taken[0]["params"], nlohmann::json({{"a", 1}}));
    EXPECT_EQ(taken[0]["client"], "cli");
    EXPECT_TRUE(taken[0]["deadlineMs"].is_number_unsigned());
    {
        std::lock_guard lock(mutex);
        // One request gives exactly one pending event, with a null payload: the event only says
        // that there is something to take.
        EXPECT_EQ(heard, std::vector<std::string>{"zq-bridge-pending"});
        EXPECT_TRUE(payloads.at(0).is_null());
    }

    Reply replied = call(*app, bridge_reply, "main",
                         {{"id", "req-1"}, {"json", R"({"ok":true,"result":{"on":true}})"}});
    EXPECT_TRUE(replied.value.is_null());
    EXPECT_EQ(client.get(), R"({"ok":true,"result":{"on":true}})");

    // The argument-less shutdown that quit and exit use stops it without a self-stop event.
    bridge_shutdown();
    // The second call finds nothing running and must be harmless, as quit and exit may both call
    // it.
    bridge_shutdown();
    EXPECT_FALSE(std::filesystem::exists(folders.pointer_path()));
    EXPECT_FALSE(std::filesystem::exists(pointer->endpoint));
    EXPECT_EQ(call(*app, bridge_take, "main").json_text, "[]");
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "zq-bridge-stopped"), 0);
}

TEST_F(BridgeHostTest, OtherWindowsAreForbiddenAndArgumentsAreChecked) {
    // The label must match exactly, including case, so "MAIN" is refused as well as the empty
    // label.
    for (std::string label : {"vedud", "", "MAIN"}) {
        for (auto body : {bridge_start, bridge_stop, bridge_take, bridge_reply}) {
            Reply reply = call(*app, body, label);
            EXPECT_EQ(reply.kind, Reply::Kind::error) << label;
            EXPECT_EQ(reply.error, "forbidden") << label;
        }
    }
    // No pointer file means that the forbidden starts did not start a bridge.
    EXPECT_FALSE(std::filesystem::exists(folders.pointer_path()));

    Reply missing = call(*app, bridge_reply, "main", {{"id", "req-1"}});
    EXPECT_EQ(missing.kind, Reply::Kind::error);
    // The message has to name the argument that is missing.
    EXPECT_NE(missing.error.find("json"), std::string::npos) << missing.error;
    // With no bridge running, a reply is answered null and changes nothing.
    Reply nothing = call(*app, bridge_reply, "main", {{"id", "req-1"}, {"json", "{}"}});
    EXPECT_EQ(nothing.kind, Reply::Kind::json);
    EXPECT_TRUE(nothing.value.is_null());
}

TEST_F(BridgeHostTest, StartUpProbeRemovesAStalePointerFile) {
    std::filesystem::create_directories(folders.pointer_path().parent_path());
    // Names a socket that does not exist, so the probe cannot reach a server there and must take
    // the file for stale.
    std::ofstream(folders.pointer_path())
        << bridge::serialize_pointer_file({(folders.runtime / "gone.sock").string(), {}});
    start_bridge_startup_probe(*app);
    // The probe is an unjoined task with nothing to wait on, so the test looks for its effect for
    // up to about two seconds.
    for (int attempt = 0; attempt < 200 && std::filesystem::exists(folders.pointer_path());
         ++attempt)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(std::filesystem::exists(folders.pointer_path()));
}

}  // namespace
}  // namespace tessellarium
