/*
 * Runs the start-up functions against a fake application whose windows and main-thread queue can
 * be inspected. Setup builds the main window hidden, and either a finished page load or the
 * delayed fallback then queues a main-thread task that shows it. Queued tasks take effect when a
 * test drains them. Whether the window was shown is state shared across tests, so the tests that
 * depend on it reset it first.
 */
#include "lib/startup.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/testing_app.h"
#include "host_hooks/host_hooks.h"
#include "lib/host_context.h"
#include "lib/main_show.h"

namespace tessellarium {
namespace {

using namespace std::chrono_literals;

HostContext host_context() {
    auto built = build_host_context();
    EXPECT_TRUE(built) << built.error();
    return *built;
}

TEST(Startup, SetupBuildsMainHiddenFocusesItAndArmsTheFallback) {
    reset_main_show_state_for_tests();
    testing::FakeApp app;
    HostContext context = host_context();
    bool hardened = false;
    context.harden_window = [&](WindowConfig config) {
        hardened = true;
        // Asking for a visible window here makes the later check meaningful: main must stay hidden
        // even when the hardening hook returns visible = true.
        config.visible = true;
        return config;
    };
    IpcGate gate;
    ASSERT_TRUE(setup_app(app, context, 20ms, gate));
    EXPECT_TRUE(hardened);
    auto main = app.windows.at("main");
    EXPECT_FALSE(main->visible);
    EXPECT_EQ(main->calls, (std::vector<std::string>{"focus"}));

    // The fallback fires once after its delay and shows the window that no page load showed.
    for (int i = 0; i < 200 && app.queued_main_tasks() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    // The fallback thread only queues the request. The loop above waits up to about one second
    // (200 times 5 ms) for a 20 ms delay, and the window changes once the queue is drained here.
    app.drain_main_thread();
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main_show_state().shown);
}

TEST(Startup, LoginStartGetsNoFocusAndMissingMainFails) {
    testing::FakeApp app;
    app.arguments_.push_back("--autostart");
    IpcGate gate;
    // With a delay of one hour the fallback cannot fire while the test runs.
    ASSERT_TRUE(setup_app(app, host_context(), 1h, gate));
    EXPECT_TRUE(app.windows.at("main")->calls.empty());

    HostContext wrong = host_context();
    wrong.hooks.window_config = [](std::string_view label) -> std::optional<WindowConfig> {
        // Only the capitalised label has a configuration, so the lookup of "main" finds none:
        // labels are matched by case, and setup must fail before any window is built.
        if (label != "Main")
            return std::nullopt;
        return WindowConfig{};
    };
    testing::FakeApp other;
    auto result = setup_app(other, wrong, 1h, gate);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("no window labelled \"main\""), std::string::npos);
    EXPECT_TRUE(other.windows.empty());
}

TEST(Startup, PageLoadsOfMainOnlyAndClipboardReadsDenied) {
    reset_main_show_state_for_tests();
    testing::FakeApp app;
    auto main = app.add_window("main");
    // Neither a finished load of another window nor the mere start of main's load may queue a
    // show.
    on_main_page_load(app, "vedud", PageLoadEvent::finished, "app://localhost/");
    on_main_page_load(app, "main", PageLoadEvent::started, "app://localhost/");
    EXPECT_EQ(app.queued_main_tasks(), 0u);
    on_main_page_load(app, "main", PageLoadEvent::finished, "app://localhost/");
    app.drain_main_thread();
    EXPECT_TRUE(main->visible);

    EXPECT_EQ(answer_permission_request("main", PermissionKind::clipboard_read),
              PermissionAnswer::deny);
    EXPECT_EQ(answer_permission_request("vedud", PermissionKind::clipboard_read),
              PermissionAnswer::deny);
    EXPECT_EQ(answer_permission_request("main", PermissionKind::camera),
              PermissionAnswer::default_handling);
}

TEST(Startup, ExitStopsTheBridgeAndClearsAnArmedSecret) {
    testing::FakeApp app;
    on_run_event(app, RunEvent::exit);  // no owners yet: nothing to call
    std::vector<std::string> calls;
    auto hooks = std::make_shared<HostHooks>();
    hooks->bridge_shutdown = [&] { calls.push_back("bridge"); };
    hooks->clear_secret_clipboard = [&] { calls.push_back("clipboard"); };
    app.managed().manage(hooks);
    // A requested exit must leave both hooks uncalled. They run at the exit itself, the bridge
    // before the clipboard.
    on_run_event(app, RunEvent::exit_requested);
    EXPECT_TRUE(calls.empty());
    on_run_event(app, RunEvent::exit);
    EXPECT_EQ(calls, (std::vector<std::string>{"bridge", "clipboard"}));
}

}  // namespace
}  // namespace tessellarium
