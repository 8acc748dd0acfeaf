/*
 * Drives the plugin through its framework interface against a fake app, from creation through
 * set-up to the commands' replies. The helper call turns the asynchronous answer into a returned
 * value, and a recording sender keeps the toasts in place of a desktop. The one test depends on
 * its order: it first tries a command without managed state, then initializes and goes on with the
 * same plugin.
 */
#include "notification/notification_framework_plugin.h"

#include <gtest/gtest.h>

#include <future>

#include "framework/testing_app.h"

namespace tessellarium::notification {
namespace {

// show runs inside the spawned notify task, perhaps on another thread, so the mutex guards the
// list there and in the test's reads.
class RecordingSender : public ToastSender {
public:
    void show(Toast toast) override {
        std::lock_guard lock(mutex);
        shown.push_back(std::move(toast));
    }
    std::mutex mutex;
    std::vector<Toast> shown;
};

// The promise is shared with the resolver's callback, which may outlive this function's frame. Its
// value can be set only once, so a second answer would throw.
Reply call(testing::FakeApp& app, Plugin& plugin, const std::string& command, Payload payload) {
    auto answer = std::make_shared<std::promise<Reply>>();
    Invoke invoke{"plugin:notification|" + command,
                  std::move(payload),
                  {},
                  "main",
                  Resolver(command, [answer](Reply reply) { answer->set_value(reply); })};
    if (!plugin.handle(app, command, invoke))
        return Reply::from_error("no handler");
    auto future = answer->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return future.get();
}

TEST(NotificationFrameworkPlugin, CommandsAndScript) {
    testing::FakeApp app;
    auto sender = std::make_shared<RecordingSender>();
    auto plugin = make_notification_plugin(sender);
    EXPECT_EQ(plugin->name(), "notification");
    EXPECT_NE(plugin->page_script().find("Readonly property"), std::string::npos);

    // Before set-up the plugin's state is missing.
    EXPECT_EQ(call(app, *plugin, "request_permission", nlohmann::json::object()).kind,
              Reply::Kind::error);
    ASSERT_TRUE(plugin->initialize(app));

    EXPECT_EQ(call(app, *plugin, "is_permission_granted", nlohmann::json::object()).value, true);
    EXPECT_EQ(call(app, *plugin, "request_permission", nlohmann::json::object()).value, "granted");
    Reply shown =
        call(app, *plugin, "notify", nlohmann::json{{"options", {{"body", "Water the plants"}}}});
    ASSERT_EQ(shown.kind, Reply::Kind::json) << shown.error;
    EXPECT_EQ(shown.value, nullptr);
    {
        std::lock_guard lock(sender->mutex);
        ASSERT_EQ(sender->shown.size(), 1u);
        EXPECT_EQ(sender->shown[0].title, "Tessellarium");
        EXPECT_EQ(sender->shown[0].body, "Water the plants");
        EXPECT_EQ(sender->shown[0].application_id, "app.tessellarium");
    }
    // 4294967295 is above 2147483647, the largest signed 32-bit id, so reading the options fails.
    Reply refused = call(app, *plugin, "notify", nlohmann::json{{"options", {{"id", 4294967295}}}});
    EXPECT_EQ(refused.kind, Reply::Kind::error);
    Reply bytes = call(app, *plugin, "notify", Bytes{1, 2, 3});
    EXPECT_EQ(bytes.kind, Reply::Kind::error);
    // The platform keeps no schedules or channels: those commands are not the plugin's.
    EXPECT_EQ(call(app, *plugin, "get_pending", nlohmann::json::object()).error, "no handler");
}

}  // namespace
}  // namespace tessellarium::notification
