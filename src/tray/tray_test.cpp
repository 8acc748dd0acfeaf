#include "tray/tray.h"

#include <gtest/gtest.h>

#include "framework/testing_app.h"
#include "host_hooks/host_hooks.h"
#include "lib/main_show.h"

namespace tessellarium {
namespace {

class FakeTray : public TrayIcon {
public:
    Status build(const TrayTexts& texts, Handlers handlers) override {
        ++builds;
        if (refuse)
            return fail("no tray host");
        icons = 1;
        last = texts;
        this->handlers = std::move(handlers);
        return ok();
    }
    void remove() override { icons = 0; }
    int icons = 0;
    int builds = 0;
    bool refuse = false;
    TrayTexts last;
    Handlers handlers;
};

TEST(TrayMode, Decisions) {
    struct Case {
        bool enabled;
        bool refuse;
        bool flag;
        int icons;
        bool reveals;
        bool fails;
    };
    for (auto [enabled, refuse, flag, icons, reveals, fails] : std::initializer_list<Case>{
             {true, false, true, 1, false, false},
             {true, true, false, 0, true, true},
             {false, false, false, 0, true, false},
         }) {
        reset_main_show_state_for_tests();
        testing::FakeApp app;
        auto main = app.add_window("main");
        FakeTray tray;
        tray.icons = 1;  // an earlier icon is always replaced
        tray.refuse = refuse;
        tray_mode_flag().store(!flag);
        auto applied = apply_tray_mode(app, enabled, {"Open", "Settings", "Quit"}, &tray);
        app.drain_main_thread();
        EXPECT_EQ(!applied, fails);
        if (fails) {
            EXPECT_EQ(applied.error(), "no tray host");
        }
        EXPECT_EQ(tray_mode_flag().load(), flag);
        EXPECT_EQ(tray.icons, icons);
        EXPECT_EQ(main->visible, reveals);
    }
    tray_mode_flag().store(false);
}

TEST(TrayMode, TwiceLeavesOneIconAndMenuItemsAct) {
    reset_main_show_state_for_tests();
    testing::FakeApp app;
    auto main = app.add_window("main");
    FakeTray tray;
    ASSERT_TRUE(apply_tray_mode(app, true, {"Open", "Settings", "Quit"}, &tray));
    ASSERT_TRUE(apply_tray_mode(app, true, {"Öffnen", "Einstellungen", "Beenden"}, &tray));
    EXPECT_EQ(tray.icons, 1);
    EXPECT_EQ(tray.last.quit, "Beenden");

    int settings = 0;
    app.events().listen_in_host("zq-tray-settings",
                                [&](const nlohmann::json&, const std::string&) { ++settings; });
    bool bridge_stopped = false;
    auto hooks = std::make_shared<HostHooks>();
    hooks->bridge_shutdown = [&] { bridge_stopped = true; };
    app.managed().manage(hooks);

    tray.handlers.on_menu_item("tray-unknown");
    app.drain_main_thread();
    EXPECT_FALSE(main->visible);
    tray.handlers.on_menu_item("tray-settings");
    app.drain_main_thread();
    EXPECT_TRUE(main->visible);
    EXPECT_EQ(settings, 1);
    EXPECT_FALSE(app.exit_code);
    tray.handlers.on_menu_item("tray-quit");
    EXPECT_TRUE(bridge_stopped);
    EXPECT_EQ(app.exit_code, 0);
    tray_mode_flag().store(false);
}

TEST(TrayMode, CommandReadsEveryArgument) {
    testing::FakeApp app;
    Invoke invoke;
    invoke.command = "set_tray_mode";
    invoke.payload = nlohmann::json{{"enabled", true}, {"open", "Open"}, {"settings", 3}};
    std::string error;
    invoke.resolver = Resolver("set_tray_mode", [&](Reply reply) { error = reply.error; });
    set_tray_mode(app, invoke);
    EXPECT_NE(error.find("invalid args `settings` for command `set_tray_mode`"), std::string::npos);
    EXPECT_FALSE(tray_mode_flag().load());
}

}  // namespace
}  // namespace tessellarium
