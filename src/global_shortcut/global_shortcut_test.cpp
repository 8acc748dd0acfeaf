#include "global_shortcut/global_shortcut.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/testing_app.h"
#include "lib/main_show.h"
#include "vedud/vedud_window.h"

namespace tessellarium {
namespace {

class FakeRegistrar : public ShortcutRegistrar {
public:
    bool available() const override { return !no_global_shortcuts; }
    bool grab(const Accelerator& accelerator, std::function<void()> on_press) override {
        std::string spelling = keybinder_spelling(accelerator);
        if (held_elsewhere.count(spelling))
            return false;
        grabbed[spelling] = std::move(on_press);
        return true;
    }
    void release(const Accelerator& accelerator) override {
        grabbed.erase(keybinder_spelling(accelerator));
    }
    std::set<std::string> held_elsewhere;
    std::map<std::string, std::function<void()>> grabbed;
    bool no_global_shortcuts = false;
};

TEST(VedudShortcutSlot, FailedChangesLeaveNoShortcut) {
    FakeRegistrar registrar;
    VedudShortcutSlot slot;
    registrar.held_elsewhere.insert("<Control>n");
    ASSERT_TRUE(slot.set(&registrar, "Alt+Shift+Space", [] {}));
    EXPECT_EQ(registrar.grabbed.count("<Alt><Shift>space"), 1u);

    struct Case {
        std::optional<std::string> accelerator;
        const char* error;  // null: success
    };
    for (auto [accelerator, error] : std::initializer_list<Case>{
             {"Shift+KeyA", "invalid"},
             {"Alt+Shift+Space", nullptr},
             {"nonsense", "invalid"},
             {"Alt+Shift+Space", nullptr},
             {"Control+KeyN", "taken"},
             {std::nullopt, nullptr},
         }) {
        auto set = slot.set(&registrar, accelerator, [] {});
        if (error) {
            ASSERT_FALSE(set);
            EXPECT_EQ(set.error(), error);
            EXPECT_TRUE(registrar.grabbed.empty());
            EXPECT_FALSE(slot.current());
        } else {
            EXPECT_TRUE(set);
        }
    }
    EXPECT_TRUE(registrar.grabbed.empty());
}

TEST(VedudShortcutSlot, ASessionWithoutGlobalShortcutsAnswersUnavailableNeverTaken) {
    FakeRegistrar registrar;
    VedudShortcutSlot slot;
    ASSERT_TRUE(slot.set(&registrar, "Alt+Shift+Space", [] {}));
    registrar.no_global_shortcuts = true;
    auto set = slot.set(&registrar, "Control+KeyN", [] {});
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "unavailable");
    EXPECT_TRUE(registrar.grabbed.empty());
    // A bad accelerator is still "invalid" first.
    EXPECT_EQ(slot.set(&registrar, "Shift+KeyA", [] {}).error(), "invalid");

    struct Case {
        bool x11_display;
        bool wayland_session;
        bool grabs;
    };
    const Case cases[] = {
        {true, false, true},
        {true, true, false},  // XWayland: grabs see only X11 windows' keys
        {false, true, false},
        {false, false, false},
    };
    for (auto [x11_display, wayland_session, grabs] : cases)
        EXPECT_EQ(key_grabs_reach_every_program(x11_display, wayland_session), grabs)
            << x11_display << wayland_session;
}

TEST(VedudShortcutSlot, GateSuspendsAndResumes) {
    FakeRegistrar registrar;
    VedudShortcutSlot slot;
    ASSERT_TRUE(slot.set(&registrar, "Alt+Shift+Space", [] {}));
    slot.suspend(&registrar);
    EXPECT_TRUE(registrar.grabbed.empty());
    EXPECT_TRUE(slot.current());
    slot.resume(&registrar, [] {});
    EXPECT_EQ(registrar.grabbed.size(), 1u);
}

class FocusPlatform : public VedudPlatform {
public:
    std::optional<ScreenPoint> pointer() override { return std::nullopt; }
    std::vector<MonitorArea> monitors() override { return {{0, 0, 800, 600, 1.0}}; }
    std::optional<std::uint64_t> foreground_window() override { return std::nullopt; }
    void activate_window(std::uint64_t) override {}
    void move_window(Window&, int, int) override {}
    std::optional<bool> is_focused(Window&) override { return focused; }
    void focus_when_shown(Window&) override {}
    std::optional<bool> focused = false;
};

TEST(GlobalShortcut, PressTogglesTheQuickNoteWindowOrTellsAFocusedMain) {
    reset_main_show_state_for_tests();
    testing::FakeApp app;
    auto platform = std::make_shared<FocusPlatform>();
    app.managed().manage(std::static_pointer_cast<VedudPlatform>(platform));
    auto main = app.add_window("main");
    int toggles = 0;
    app.events().listen_in_host("zq-vedud-toggle",
                                [&](const nlohmann::json&, const std::string&) { ++toggles; });
    IpcGate gate;

    on_global_shortcut(app, gate);
    ASSERT_TRUE(app.windows.count("vedud"));
    EXPECT_TRUE(app.windows.at("vedud")->visible);
    on_global_shortcut(app, gate);
    EXPECT_FALSE(app.windows.at("vedud")->visible);

    // "main" visible and focused: the press is its own; a failed focus query counts as no.
    main->visible = true;
    platform->focused = true;
    on_global_shortcut(app, gate);
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(app.windows.at("vedud")->visible);
    platform->focused = std::nullopt;
    on_global_shortcut(app, gate);
    EXPECT_TRUE(app.windows.at("vedud")->visible);

    auto hold = gate.hold();
    on_global_shortcut(app, gate);
    EXPECT_TRUE(app.windows.at("vedud")->visible);
    EXPECT_EQ(toggles, 1);
}

}  // namespace
}  // namespace tessellarium
