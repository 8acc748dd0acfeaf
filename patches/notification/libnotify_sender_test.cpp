// Runs on a private session bus with fake_notification_server.py owning the notification name
// (scripts/test.d/24-fetch-notify-clipboard.sh sets that up and names the server's log).
#include "notification/libnotify_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tessellarium::notification {
namespace {

std::vector<nlohmann::json> wait_for_records(const std::string& log, std::size_t count) {
    std::vector<nlohmann::json> records;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        records.clear();
        std::ifstream input(log);
        // The server may be half-way through a line; only whole lines count.
        for (std::string line; std::getline(input, line);) {
            auto record = nlohmann::json::parse(line, nullptr, false);
            if (record.is_discarded()) {
                break;
            }
            records.push_back(std::move(record));
        }
        if (records.size() >= count) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return records;
}

TEST(LibnotifySender, ToastReachesTheNotificationServer) {
    const char* log = std::getenv("FAKE_NOTIFICATIONS_LOG");
    if (!log) {
        GTEST_SKIP() << "needs the fake notification server";
    }
    NotificationPlugin plugin({"Tessellarium", "app.tessellarium", {}},
                              make_libnotify_sender("Tessellarium"));
    ASSERT_EQ(
        plugin.notify({{"options", {{"title", "Standup"}, {"body", "in 5 minutes"}}}}).index(), 0u);
    auto records = wait_for_records(log, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["summary"], "Standup");
    EXPECT_EQ(records[0]["body"], "in 5 minutes");
    EXPECT_EQ(records[0]["app_name"], "Tessellarium");
    EXPECT_EQ(records[0]["hints"]["desktop-entry"], "app.tessellarium");
    EXPECT_EQ(records[0]["icon"], "");

    ASSERT_EQ(plugin.notify({{"options", {{"sound", "default"}}}}).index(), 0u);
    records = wait_for_records(log, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["summary"], "Tessellarium");
    EXPECT_EQ(records[1]["body"], "");
    EXPECT_EQ(records[1]["hints"]["sound-name"], "Default");
}

// Threads of this process now.
std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST(LibnotifySender, BodyArrivesAsPlainTextAndABurstUsesOneThread) {
    const char* log = std::getenv("FAKE_NOTIFICATIONS_LOG");
    if (!log) {
        GTEST_SKIP() << "needs the fake notification server";
    }
    NotificationPlugin plugin({"Tessellarium", "app.tessellarium", {}},
                              make_libnotify_sender("Tessellarium"));
    std::size_t before = wait_for_records(log, 0).size();
    // The server in the test reads markup in bodies, as most desktops' servers do.
    const std::string body = R"(<b>Tom</b> & <a href="https://example.org">x</a>)";
    ASSERT_EQ(plugin.notify({{"options", {{"title", "A & B"}, {"body", body}}}}).index(), 0u);
    auto records = wait_for_records(log, before + 1);
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(
        records.back()["body"],
        "&lt;b&gt;Tom&lt;/b&gt; &amp; &lt;a href=&quot;https://example.org&quot;&gt;x&lt;/a&gt;");
    // The summary is plain text to every server.
    EXPECT_EQ(records.back()["summary"], "A & B");

    const std::size_t idle = thread_count();
    constexpr std::size_t burst = 200;
    for (std::size_t index = 0; index < burst; ++index) {
        ASSERT_EQ(
            plugin.notify({{"options", {{"title", "Burst " + std::to_string(index)}}}}).index(),
            0u);
    }
    std::size_t most = thread_count();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (wait_for_records(log, 0).size() < before + 1 + burst &&
           std::chrono::steady_clock::now() < until) {
        most = std::max(most, thread_count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    records = wait_for_records(log, before + 1 + burst);
    ASSERT_EQ(records.size(), before + 1 + burst);
    EXPECT_EQ(records.back()["summary"], "Burst 199") << "toasts are shown in the order sent";
    EXPECT_LE(most, idle + 1) << "threads while sending " << burst << " toasts";
}

}  // namespace
}  // namespace tessellarium::notification
