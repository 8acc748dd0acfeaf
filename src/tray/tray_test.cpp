/*
 * Tests the tray mode against a fake icon that shows at once, fails at once or withholds its
 * answer. `Answer` collects what the caller is told, while the shared flag, the icon count and the
 * main window's visibility show the side effects. Tests drain the main thread before they check
 * visibility. The flag and the main-show state outlive a single test, so they are reset where a
 * leftover value would disturb the next one.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "framework/testing_app.h"
#include "host_hooks/host_hooks.h"
#include "lib/main_show.h"

namespace tessellarium {
namespace {

// Follows the rule of one icon at most: `build` sets the count to 1 rather than adding to it, and
// `remove` also drops a withheld callback, since a removed icon gives no answer.
class FakeTray : public TrayIcon {
public:
    enum class Host { shows, absent, later };
    void build(const TrayTexts& texts, Handlers handlers, Built built) override {
        ++builds;
        icons = 1;
        last = texts;
        this->handlers = std::move(handlers);
        if (host == Host::shows)
            return built(ok());
        if (host == Host::absent)
            return built(fail("no notification area is available"));
        waiting = std::move(built);
    }
    void remove() override {
        icons = 0;
        waiting = nullptr;
    }
    int icons = 0;
    int builds = 0;
    Host host = Host::shows;
    TrayTexts last;
    Handlers handlers;
    Built waiting;
};

struct Answer {
    bool given = false;
    std::optional<std::string> error;
    // The returned function holds `this`, so the `Answer` must stay in place until the callback
    // has run or been dropped.
    std::function<void(Status)> sink() {
        return [this](Status status) {
            given = true;
            if (!status)
                error = status.error();
        };
    }
};

TEST(TrayMode, Decisions) {
    struct Case {
        bool enabled;
        FakeTray::Host host;
        bool flag;
        int icons;
        bool reveals;
        bool fails;
    };
    // After `enabled` and the host's behaviour come the expected flag, icon count, revealed window
    // and failure. In the last row the host plays no part, since a disabled mode builds nothing.
    for (auto [enabled, host, flag, icons, reveals, fails] : std::initializer_list<Case>{
             {true, FakeTray::Host::shows, true, 1, false, false},
             // Created, but no notification area shows it: the icon goes and "main" comes back.
             {true, FakeTray::Host::absent, false, 0, true, true},
             {false, FakeTray::Host::shows, false, 0, true, false},
         }) {
        reset_main_show_state_for_tests();
        testing::FakeApp app;
        auto main = app.add_window("main");
        auto tray = std::make_shared<FakeTray>();
        tray->icons = 1;  // an earlier icon is always replaced
        tray->host = host;
        // Starts from the opposite of the expected flag, so a call that left it alone would be
        // noticed: the first row starts at false and must reach true.
        tray_mode_flag().store(!flag);
        Answer answer;
        apply_tray_mode(app, enabled, {"Open", "Settings", "Quit"}, tray, answer.sink());
        app.drain_main_thread();
        EXPECT_TRUE(answer.given);
        EXPECT_EQ(answer.error.has_value(), fails);
        if (fails) {
            EXPECT_EQ(answer.error, "no notification area is available");
        }
        EXPECT_EQ(tray_mode_flag().load(), flag);
        EXPECT_EQ(tray->icons, icons);
        EXPECT_EQ(main->visible, reveals);
    }
    tray_mode_flag().store(false);
}

TEST(TrayMode, TheAnswerWaitsForTheNotificationArea) {
    reset_main_show_state_for_tests();
    testing::FakeApp app;
    auto main = app.add_window("main");
    auto tray = std::make_shared<FakeTray>();
    tray->host = FakeTray::Host::later;
    Answer answer;
    apply_tray_mode(app, true, {"Open", "Settings", "Quit"}, tray, answer.sink());
    // While the icon withholds its answer, neither the reply nor the flag may run ahead of it.
    EXPECT_FALSE(answer.given);
    EXPECT_FALSE(tray_mode_flag().load());
    std::exchange(tray->waiting, nullptr)(ok());  // fired once, as the real icon does
    EXPECT_TRUE(answer.given);
    EXPECT_FALSE(answer.error);
    EXPECT_TRUE(tray_mode_flag().load());

    // No icon at all (no tray support in this build) answers the same error.
    Answer without;
    apply_tray_mode(app, true, {"Open", "Settings", "Quit"}, nullptr, without.sink());
    EXPECT_EQ(without.error, "no notification area is available");
    EXPECT_FALSE(tray_mode_flag().load());
}

TEST(TrayMode, TwiceLeavesOneIconAndMenuItemsAct) {
    reset_main_show_state_for_tests();
    testing::FakeApp app;
    auto main = app.add_window("main");
    auto shared = std::make_shared<FakeTray>();
    FakeTray& tray = *shared;
    Answer first;
    Answer second;
    apply_tray_mode(app, true, {"Open", "Settings", "Quit"}, shared, first.sink());
    apply_tray_mode(app, true, {"Öffnen", "Einstellungen", "Beenden"}, shared, second.sink());
    ASSERT_TRUE(first.given && !first.error && second.given && !second.error);
    EXPECT_EQ(tray.icons, 1);
    // The label from the second call shows that the icon was rebuilt with the new texts, not just
    // left standing.
    EXPECT_EQ(tray.last.quit, "Beenden");

    int settings = 0;
    app.events().listen_in_host("zq-tray-settings",
                                [&](const nlohmann::json&, const std::string&) { ++settings; });
    bool bridge_stopped = false;
    auto hooks = std::make_shared<HostHooks>();
    hooks->bridge_shutdown = [&] { bridge_stopped = true; };
    app.managed().manage(hooks);

    // An unknown id must leave the window hidden. The check also shows that enabling the tray
    // twice did not reveal it.
    tray.handlers.on_menu_item("tray-unknown");
    app.drain_main_thread();
    EXPECT_FALSE(main->visible);
    tray.handlers.on_menu_item("tray-settings");
    app.drain_main_thread();
    EXPECT_TRUE(main->visible);
    EXPECT_EQ(settings, 1);
    EXPECT_FALSE(app.exit_code);
    tray.handlers.on_menu_item("tray-quit");
    // No drain comes first: both effects of quitting must be there when the handler returns.
    EXPECT_TRUE(bridge_stopped);
    EXPECT_EQ(app.exit_code, 0);
    tray_mode_flag().store(false);
}

TEST(TrayMode, CommandReadsEveryArgument) {
    testing::FakeApp app;
    Invoke invoke;
    invoke.command = "set_tray_mode";
    // Arguments are read in the order enabled, open, settings, quit. The number 3 stops the
    // reading at "settings", so the absent "quit" is not reached and the error names "settings".
    invoke.payload = nlohmann::json{{"enabled", true}, {"open", "Open"}, {"settings", 3}};
    std::string error;
    invoke.resolver = Resolver("set_tray_mode", [&](Reply reply) { error = reply.error; });
    set_tray_mode(app, invoke);
    EXPECT_NE(error.find("invalid args `settings` for command `set_tray_mode`"), std::string::npos);
    EXPECT_FALSE(tray_mode_flag().load());
}

}  // namespace
}  // namespace tessellarium
