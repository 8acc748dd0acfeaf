// Runs on a private session bus with fake_notification_server.py owning the notification name
// (scripts/test.d/24-fetch-notify-clipboard.sh sets that up and names the server's log).
#include "notification/libnotify_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

}  // namespace
}  // namespace tessellarium::notification
