/*
 * Checks the show decisions as a plain table first, then the whole path from request or window
 * event to window calls against a fake application. The fake holds main-thread work until
 * drain_main_thread runs it, and records window calls and emitted events, so the tests can compare
 * exact sequences. The fixture clears the show state and the tray flag before each of its tests,
 * since both are process-wide and would leak from one test into the next.
 */
#include "lib/main_show.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/testing_app.h"

namespace tessellarium {
namespace {

// One row of the table: the four inputs of decide_show, then the action and state it must give
// back.
struct DecisionCase {
    ShowReason reason;
    bool value;
    bool login;
    MainShowState before;
    ShowAction action;
    MainShowState after;
};

TEST(MainShow, DecisionTable) {
    // The pairs are {shown, settled}, so the four names cover each possible state.
    const MainShowState fresh{false, false}, shown{true, false}, settled{false, true},
        both{true, true};
    // The rows follow the order of events at a start. For example, a login start shown by the
    // fallback goes from fresh to shown; when settlement then arrives, the action is none but the
    // state still moves to both.
    const DecisionCase cases[] = {
        {ShowReason::page_loaded, false, true, fresh, ShowAction::none, fresh},
        {ShowReason::page_loaded, false, false, fresh, ShowAction::show, shown},
        {ShowReason::page_loaded, false, false, shown, ShowAction::none, shown},
        {ShowReason::fallback, false, true, settled, ShowAction::none, settled},
        {ShowReason::fallback, false, true, fresh, ShowAction::show, shown},
        {ShowReason::fallback, false, false, shown, ShowAction::none, shown},
        {ShowReason::login_settled, false, false, fresh, ShowAction::none, fresh},
        {ShowReason::login_settled, false, true, settled, ShowAction::none, settled},
        {ShowReason::login_settled, false, true, fresh, ShowAction::show, both},
        {ShowReason::login_settled, false, true, shown, ShowAction::none, both},
        {ShowReason::login_settled_minimized, false, false, fresh, ShowAction::none, fresh},
        {ShowReason::login_settled_minimized, true, true, fresh, ShowAction::none, settled},
        {ShowReason::login_settled_minimized, false, true, fresh, ShowAction::show_minimized,
         settled},
        {ShowReason::login_settled_minimized, false, true, shown, ShowAction::show_minimized, both},
        {ShowReason::login_settled_minimized, false, true, both, ShowAction::none, both},
        {ShowReason::reveal, false, false, both, ShowAction::reveal, both},
        {ShowReason::reveal, false, true, fresh, ShowAction::reveal, fresh},
    };
    // Names the failing row, counted from 0, since the rows have no labels.
    int row = 0;
    for (const auto& test : cases) {
        auto decision = decide_show(test.reason, test.value, test.login, test.before);
        EXPECT_EQ(decision.action, test.action) << "row " << row;
        EXPECT_EQ(decision.next, test.after) << "row " << row;
        ++row;
    }
}

TEST(MainShow, LoginStartIsOneExactArgument) {
    EXPECT_TRUE(is_login_start({"/usr/bin/tessellarium", "--autostart"}));
    EXPECT_TRUE(is_login_start({"--autostart"}));
    // One call covers three near misses: wrong case, an attached value and a leading space. A
    // match on any of them would turn the result true.
    EXPECT_FALSE(
        is_login_start({"/usr/bin/tessellarium", "--Autostart", "--autostart=1", " --autostart"}));
}

struct ShowFixture : ::testing::Test {
    testing::FakeApp app;
    IpcGate gate;
    // Built from app, so it must stay declared after it.
    std::shared_ptr<testing::FakeWindow> main = app.add_window("main");
    void SetUp() override {
        reset_main_show_state_for_tests();
        tray_mode_flag() = false;
    }
    // Also cleared afterwards, so tray mode does not reach tests outside this fixture.
    void TearDown() override { tray_mode_flag() = false; }
};

TEST_F(ShowFixture, PageLoadShowsOnceAndRevealRaisesWithEvent) {
    // All three requests are queued before any is decided. The first gives show and sets shown;
    // the other two then find it set and give none.
    show_main_window(app, ShowReason::page_loaded, false, gate);
    show_main_window(app, ShowReason::page_loaded, false, gate);
    show_main_window(app, ShowReason::fallback, false, gate);
    EXPECT_TRUE(main->calls.empty()) << "window work happens on the main thread only";
    app.drain_main_thread();
    EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "focus"}));

    main->calls.clear();
    main->minimized = true;
    show_main_window(app, ShowReason::reveal, false, gate);
    app.drain_main_thread();
    EXPECT_EQ(main->calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
    // A single event proves that the earlier plain show emitted nothing; "zq-tray" with false
    // comes from the reveal alone.
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].payload, false);
}

TEST_F(ShowFixture, NothingWhileTheGateIsHeldAndPendingCaptureFirst) {
    auto hold = gate.hold();
    show_main_window(app, ShowReason::reveal, false, gate);
    // The gate is tested before queueing, so there is not even a task that would do nothing later.
    EXPECT_EQ(app.queued_main_tasks(), 0u);
    hold.reset();

    set_pending_main_capture(true);
    // The reveal dropped above left the state fresh, so the fallback still counts as the first
    // show.
    show_main_window(app, ShowReason::fallback, false, gate);
    app.drain_main_thread();
    EXPECT_EQ(main->calls, (std::vector<std::string>{"protect", "show", "focus"}));
    // The show has used up the stored choice, which also leaves none behind for the next test, as
    // SetUp does not clear it.
    EXPECT_FALSE(take_pending_main_capture());
}

TEST_F(ShowFixture, TrayModeTurnsCloseAndMinimizeIntoHiding) {
    WindowEvent close{WindowEvent::Kind::close_requested};
    on_window_event(app, *main, close);
    EXPECT_FALSE(close.prevent_close) << "without tray mode closing closes";

    tray_mode_flag() = true;
    // The same event object is passed again; its prevent_close is still false from the first call,
    // so the handler must set it now.
    on_window_event(app, *main, close);
    EXPECT_TRUE(close.prevent_close);
    EXPECT_EQ(main->calls, (std::vector<std::string>{"hide"}));
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].payload, true);

    main->calls.clear();
    WindowEvent resized{WindowEvent::Kind::resized, 800, 600};
    // An ordinary resize to 800 by 600 with the window not minimized must not hide it, even in
    // tray mode.
    on_window_event(app, *main, resized);
    EXPECT_TRUE(main->calls.empty());
    main->minimized = true;
    // The size is unchanged, so it is the window's own minimized state that causes the hiding
    // here.
    on_window_event(app, *main, resized);
    EXPECT_EQ(main->calls, (std::vector<std::string>{"hide"}));
}

TEST_F(ShowFixture, MainDestroyedClosesQuickNoteAndQuickNoteHidesOnFocusLoss) {
    auto vedud = app.add_window("vedud");
    WindowEvent destroyed{WindowEvent::Kind::destroyed};
    // Tray mode is off here, and destroying "main" takes the quick-note window with it.
    on_window_event(app, *main, destroyed);
    EXPECT_EQ(vedud->calls, (std::vector<std::string>{"close"}));

    std::vector<std::string> events;
    for (const char* name : {"zq-vedud-hidden", "zq-vedud-close"}) {
        ASSERT_TRUE(app.events().listen_in_host(
            name, [&events, name](const nlohmann::json&, const std::string&) {
                events.push_back(name);
            }));
    }
    vedud->calls.clear();
    WindowEvent focus_lost{WindowEvent::Kind::focus_lost};
    on_window_event(app, *vedud, focus_lost);
    EXPECT_TRUE(vedud->calls.empty()) << "already hidden: nothing to do";
    EXPECT_TRUE(events.empty());
    vedud->visible = true;
    auto settle = [&] {
        // Waits twice the 300 ms grace in real time, as the delay runs on the runtime. The drain
        // has to follow, because the hide is queued for the main thread once the delay is over.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        app.drain_main_thread();
    };
    // The focus came back (a key grab took it for a moment): the window stays.
    WindowEvent focused{WindowEvent::Kind::focused};
    on_window_event(app, *vedud, focus_lost);
    // If the loss took number 1, this raises the counter to 2, so the delayed task finds a
    // mismatch and leaves the window visible.
    on_window_event(app, *vedud, focused);
    settle();
    EXPECT_TRUE(vedud->calls.empty());
    // No focus change follows this loss, so its number still matches after the delay and the
    // window is hidden.
    on_window_event(app, *vedud, focus_lost);
    settle();
    EXPECT_EQ(vedud->calls, (std::vector<std::string>{"hide"}));
    EXPECT_EQ(events, (std::vector<std::string>{"zq-vedud-hidden", "zq-vedud-close"}));
}

TEST_F(ShowFixture, TakingTheGateHidesAVisibleQuickNoteOnly) {
    std::vector<std::string> events;
    for (const char* name : {"zq-vedud-hidden", "zq-vedud-close"}) {
        ASSERT_TRUE(app.events().listen_in_host(
            name, [&events, name](const nlohmann::json&, const std::string&) {
                events.push_back(name);
            }));
    }
    // Must return quietly when the lookup finds no window.
    hide_quick_note_for_gate(app);  // no quick-note window at all
    auto vedud = app.add_window("vedud");
    hide_quick_note_for_gate(app);
    EXPECT_TRUE(vedud->calls.empty());
    EXPECT_TRUE(events.empty());
    vedud->visible = true;
    // Needs no drain, unlike the focus-loss path: the function hides the window directly, as its
    // caller is already on the main thread.
    hide_quick_note_for_gate(app);
    EXPECT_EQ(vedud->calls, (std::vector<std::string>{"hide"}));
    EXPECT_EQ(events, (std::vector<std::string>{"zq-vedud-hidden", "zq-vedud-close"}));
}

}  // namespace
}  // namespace tessellarium
