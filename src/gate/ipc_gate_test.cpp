/*
 * Tests the gate on local IpcGate objects, so no state passes from one test to the next, and
 * checks the window label. Time limits are driven by a clock the test sets by hand, while the
 * blocking case uses a real thread and a promise to see when the dialog gets in.
 */
#include "gate/ipc_gate.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tessellarium {
namespace {

using namespace std::chrono_literals;

// Starts at 1000 s, so the case of -5000 ms reads 995 s, a time before the recorded hand-off.
struct ManualClock {
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
};

TEST(IpcGate, OneHoldAtATimeAndReleaseOnDrop) {
    IpcGate gate;
    int takes = 0, releases = 0;
    gate.set_hooks({[&] { ++takes; }, [&] { ++releases; }});
    {
        auto hold = gate.hold();
        ASSERT_TRUE(hold);
        EXPECT_TRUE(gate.held());
        // The refused attempt must not run the take hook, which is why takes is still 1 below.
        EXPECT_FALSE(gate.hold());
        IpcGateHold moved = std::move(*hold);
        hold.reset();  // the moved-from token releases nothing
        EXPECT_TRUE(gate.held());
    }
    EXPECT_FALSE(gate.held());
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(gate.hold());
}

TEST(IpcGate, RefusedWhileADialogIsOpen) {
    IpcGate gate;
    gate.enter_native_dialog();
    EXPECT_FALSE(gate.hold());
    gate.leave_native_dialog();
    gate.leave_native_dialog();  // never below zero
    EXPECT_EQ(gate.open_dialogs(), 0u);
    EXPECT_TRUE(gate.hold());
}

TEST(IpcGate, RefusedWithinThreeWholeSecondsOfAUrlHandOff) {
    ManualClock clock;
    IpcGate gate([&] { return clock.now; });
    gate.record_url_open();
    struct Case {
        std::chrono::milliseconds elapsed;
        bool allowed;
    };
    for (auto [elapsed, allowed] : {Case{0ms, false}, Case{2900ms, false}, Case{2999ms, false},
                                    Case{3000ms, true}, Case{-5000ms, false}}) {
        ManualClock at;
        at.now = ManualClock{}.now + elapsed;
        clock.now = at.now;
        // The token granted at 3000 ms is dropped at the end of its pass, so the next case is
        // refused for its time and not because the gate is held.
        auto hold = gate.hold();
        EXPECT_EQ(hold.has_value(), allowed) << elapsed.count() << " ms";
    }
}

TEST(IpcGate, NativeDialogWaitsForTheRelease) {
    IpcGate gate;
    auto hold = gate.hold();
    ASSERT_TRUE(hold);
    std::promise<void> entered;
    std::thread dialog([&] {
        gate.enter_native_dialog();
        entered.set_value();
    });
    auto future = entered.get_future();
    // The dialog must still be blocked, and uncounted, while the token lives.
    EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(gate.open_dialogs(), 0u);
    // Destroying the token releases the gate and wakes the thread; the 5 s below is only an upper
    // limit.
    hold.reset();
    EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
    dialog.join();
    EXPECT_EQ(gate.open_dialogs(), 1u);
}

TEST(EnsureMainWindow, OnlyTheExactLabel) {
    EXPECT_TRUE(ensure_main_window("main"));
    for (const char* label : {"Main", "main ", "mainx", "vedud", ""}) {
        auto checked = ensure_main_window(label);
        ASSERT_FALSE(checked) << label;
        EXPECT_EQ(checked.error(), "not-main");
    }
}

}  // namespace
}  // namespace tessellarium
