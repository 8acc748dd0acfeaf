#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "gate/ipc_gate.h"

namespace tessellarium {

// Why "main" is to be shown; the codes are fixed (4 is unassigned).
enum class ShowReason : std::uint8_t {
    login_settled = 0,            // login-start settlement, not minimized
    login_settled_minimized = 1,  // login-start settlement, minimized
    page_loaded = 2,              // the page of "main" finished loading
    fallback = 3,                 // five seconds after start
    reveal = 5,                   // the user asked for the application
};

struct MainShowState {
    bool shown = false;
    bool settled = false;
    bool operator==(const MainShowState&) const = default;
};

enum class ShowAction { none, show, show_minimized, reveal };

struct ShowDecision {
    ShowAction action;
    MainShowState next;
};

// The decision table: what to do to "main" and the state afterwards.
ShowDecision decide_show(ShowReason reason, bool value, bool login, MainShowState current);

// True when an argument is exactly "--autostart" (the program path counts as an argument).
bool is_login_start(const std::vector<std::string>& arguments);

// The one way to show or raise "main"; any thread; never fails towards its caller. Does nothing at
// all while the gate is held.
void show_main_window(AppHandle& app, ShowReason reason, bool value, IpcGate& gate = ipc_gate());

// The process's MainShowState (for tests of the whole path).
MainShowState main_show_state();
void reset_main_show_state_for_tests();

// The tray-mode flag; its owner (the tray) sets it.
std::atomic<bool>& tray_mode_flag();

// The content protection chosen for "main" while it was hidden, applied before it is shown.
void set_pending_main_capture(bool protect);
std::optional<bool> take_pending_main_capture();

// What taking the gate does to the quick-note window: hidden (with "zq-vedud-hidden" to "vedud" and
// "zq-vedud-close" to "main") when it exists and is visible; on the main thread.
void hide_quick_note_for_gate(AppHandle& app);

// The window-event handler registered for every window.
void on_window_event(AppHandle& app, Window& window, WindowEvent& event);
void hide_main_to_tray(AppHandle& app, Window& window);

}  // namespace tessellarium
