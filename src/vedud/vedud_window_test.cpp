/*
 * Tests the window's placement as plain arithmetic, then its opening and dismissal on a fake app
 * with a fake platform. The fixture clears process-wide state, registers the platform, adds a main
 * window and records the names of the four events as they arrive. Tests then compare what the
 * fakes recorded: moves, activations, window calls and events, in order. They pass the fixture's
 * own gate instead of the default one, so holding it affects nothing outside the test.
 */
#include "vedud/vedud_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture_block/capture_block.h"
#include "framework/testing_app.h"
#include "lib/main_show.h"

namespace tessellarium {
namespace {

TEST(VedudPlacement, OnThePointersMonitor) {
    // The second monitor's scale of 1.5 makes the window 960 pixels wide there, against 640 on the
    // first.
    std::vector<MonitorArea> monitors = {{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 1.5}};
    struct Case {
        std::optional<ScreenPoint> pointer;
        std::optional<ScreenPoint> expected;
    };
    for (auto [pointer, expected] : std::initializer_list<Case>{
             {ScreenPoint{2500, 700}, ScreenPoint{2720, 288}},  // 1920 + (2560 - 960) / 2
             {ScreenPoint{100, 100}, ScreenPoint{640, 216}},
             {ScreenPoint{1920, 0}, ScreenPoint{2720, 288}},  // left edge belongs to the monitor
             {ScreenPoint{4480, 0}, ScreenPoint{640, 216}},   // right edge does not: primary
             {std::nullopt, ScreenPoint{640, 216}},
         }) {
        auto position = vedud_position(pointer, monitors);
        ASSERT_TRUE(position);
        EXPECT_EQ(position->x, expected->x);
        EXPECT_EQ(position->y, expected->y);
    }
    // No monitor at the pointer nor at the origin: nothing to place on.
    EXPECT_FALSE(vedud_position(ScreenPoint{5, 5}, {{100, 100, 10, 10, 1.0}}));
    // Truncation toward zero, odd sizes and negative origins.
    auto odd = vedud_position(ScreenPoint{-500, 10}, {{-1001, -7, 1001, 1003, 1.25}, {0, 0, 1, 1}});
    ASSERT_TRUE(odd);
    // A scale of 1.25 makes the width 800. Half of 201 is cut to 100, so x is -901; a fifth of
    // 1003 is cut to 200, so y is 193.
    EXPECT_EQ(odd->x, -1001 + (1001 - 800) / 2);
    EXPECT_EQ(odd->y, -7 + 1003 / 5);
    auto not_a_number = vedud_position(
        ScreenPoint{0, 0}, {{0, 0, 100, 100, std::numeric_limits<double>::quiet_NaN()}});
    ASSERT_TRUE(not_a_number);
    // A NaN scale counts as width 0, so x is the middle of the monitor: 100 / 2 = 50.
    EXPECT_EQ(not_a_number->x, 50);
}

// Gives fixed answers and writes down moves and activations. The pointer at (2000, 10) lies on the
// second monitor, so an opened window is expected at (2720, 288).
class FakePlatform : public VedudPlatform {
public:
    std::optional<ScreenPoint> pointer() override { return ScreenPoint{2000, 10}; }
    std::vector<MonitorArea> monitors() override {
        return {{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 1.5}};
    }
    std::optional<std::uint64_t> foreground_window() override { return foreground; }
    void activate_window(std::uint64_t id) override { activated.push_back(id); }
    void move_window(Window&, int x, int y) override { moved.push_back({x, y}); }
    std::optional<bool> is_focused(Window&) override { return focused; }
    void focus_when_shown(Window&) override {}

    // The id that a dismissal without reveal should hand back to activate_window.
    std::optional<std::uint64_t> foreground = 77;
    std::vector<std::uint64_t> activated;
    std::vector<ScreenPoint> moved;
    std::optional<bool> focused = false;
};

struct VedudFixture : ::testing::Test {
    void SetUp() override {
        // This state and the capture flag outlive a single test, so both are reset before the app
        // is used.
        reset_main_show_state_for_tests();
        capture_block_flag().store(false);
        // Cast to the interface because the window code asks the managed state for a
        // VedudPlatform, not for the fake's own type.
        app.managed().manage(std::static_pointer_cast<VedudPlatform>(platform));
        main = app.add_window("main");
        for (const char* name :
             {"zq-vedud-open", "zq-vedud-shown", "zq-vedud-hidden", "zq-vedud-close"}) {
            app.events().listen_in_host(
                name,
                [this, name](const nlohmann::json&, const std::string&) { heard.push_back(name); });
        }
    }
    testing::FakeApp app;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<testing::FakeWindow> main;
    std::vector<std::string> heard;
    IpcGate gate;
};

TEST_F(VedudFixture, OpenPlacesShowsAndDismissReturnsTheFocus) {
    capture_block_flag().store(true);
    open_vedud_window(app, gate);
    auto vedud = app.windows.at("vedud");
    EXPECT_TRUE(vedud->visible);
    // The order matters: protection has to be in place before the window is shown, and focus comes
    // after it.
    EXPECT_EQ(vedud->calls, (std::vector<std::string>{"protect", "show", "focus"}));
    ASSERT_EQ(platform->moved.size(), 1u);
    EXPECT_EQ(platform->moved[0].x, 2720);
    EXPECT_EQ(platform->moved[0].y, 288);
    EXPECT_EQ(heard, (std::vector<std::string>{"zq-vedud-open", "zq-vedud-shown"}));

    heard.clear();
    dismiss_vedud_window(app, false);
    EXPECT_FALSE(vedud->visible);
    EXPECT_EQ(heard, (std::vector<std::string>{"zq-vedud-hidden", "zq-vedud-close"}));
    // The window that was active before the opening gets the focus back.
    EXPECT_EQ(platform->activated, (std::vector<std::uint64_t>{77}));

    // Already hidden: nothing at all, not even a reveal.
    heard.clear();
    dismiss_vedud_window(app, true);
    // Runs queued main-thread work first, so a reveal waiting there would show up in the checks
    // below.
    app.drain_main_thread();
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(main->visible);
}

TEST_F(VedudFixture, DismissWithRevealShowsMainAndKeepsTheRecord) {
    open_vedud_window(app, gate);
    dismiss_vedud_window(app, true);
    app.drain_main_thread();
    EXPECT_TRUE(main->visible);
    // A reveal brings main forward, so the earlier foreground window must not be activated over
    // it.
    EXPECT_TRUE(platform->activated.empty());
    open_vedud_window(app, gate);  // reuses the window
    // The two are main and the reused window; building a second one would make three.
    EXPECT_EQ(app.windows.size(), 2u);
    dismiss_vedud_window(app, false);
    // One entry after two dismissals: the one with reveal added none. The second opening recorded
    // 77 again before this one took it.
    EXPECT_EQ(platform->activated, (std::vector<std::uint64_t>{77}));
}

TEST_F(VedudFixture, BuiltFromItsOwnAttributesThroughTheHardening) {
    std::optional<WindowConfig> seen;
    // This hardening returns the configuration unchanged and keeps a copy, which shows what the
    // window code asked for before hardening could alter it.
    app.managed().manage(
        std::make_shared<WindowHardening>(WindowHardening{[&](WindowConfig config) {
            seen = config;
            return config;
        }}));
    open_vedud_window(app, gate);
    // Also proves that the window was built through the hardening: seen stays empty if apply is
    // not called.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->label, "vedud");
    EXPECT_EQ(seen->url, "index.html?vedud-window=1");
    EXPECT_EQ(seen->title, "Vedud");
    EXPECT_EQ(seen->width, 640);
    EXPECT_EQ(seen->height, 420);
    EXPECT_FALSE(seen->resizable || seen->minimizable || seen->maximizable || seen->visible ||
                 seen->decorations);
    EXPECT_TRUE(seen->always_on_top && seen->skip_taskbar);
}

TEST_F(VedudFixture, NothingWhileTheGateIsHeld) {
    auto hold = gate.hold();
    ASSERT_TRUE(hold);
    open_vedud_window(app, gate);
    // The window is not even built, so a held gate leaves no hidden window behind.
    EXPECT_FALSE(app.windows.count("vedud"));
    EXPECT_TRUE(heard.empty());
}

TEST_F(VedudFixture, DismissCommandReadsReveal) {
    Invoke invoke;
    invoke.command = "vedud_dismiss";
    // A string where a boolean is expected must be rejected, not read as true.
    invoke.payload = nlohmann::json{{"reveal", "yes"}};
    std::string error;
    invoke.resolver = Resolver("vedud_dismiss", [&](Reply reply) { error = reply.error; });
    vedud_dismiss(app, invoke);
    // Searches for the start of the message, so the detail after it may change without breaking
    // the test.
    EXPECT_NE(error.find("invalid args `reveal` for command `vedud_dismiss`"), std::string::npos);
}

}  // namespace
}  // namespace tessellarium
