/*
 * Decides when the main window comes up, carries that out on the main thread, and turns window
 * events into hiding. show_main_window queues a task; the task asks decide_show, a pure function
 * of reason and state, stores the next state and then makes the window calls. In the other
 * direction, on_window_event sends "main" to the tray in tray mode and puts the quick-note window
 * away after a lasting focus loss. The show state, pending capture, tray flag and focus counter
 * are process-wide, each behind a mutex or an atomic.
 */
#include "lib/main_show.h"

#include <chrono>
#include <mutex>

namespace tessellarium {

namespace {

std::mutex show_mutex;
MainShowState show_state;

std::mutex capture_mutex;
std::optional<bool> pending_capture;

// Counts the quick-note window's focus changes, so a loss that the focus came back from is
// dropped.
std::atomic<std::uint64_t> vedud_focus_changes{0};

// A key grab (the quick-note shortcut's own among them) takes the keyboard from the focused
// window while the keys are down and gives it back on release. Such a loss is not the user
// leaving the window, so a loss counts only when the focus has not come back a moment later.
constexpr auto focus_loss_grace = std::chrono::milliseconds(300);

void hide_vedud_after_focus_loss(AppHandle& app, std::uint64_t change) {
    // The app and the number come in as parameters, not captures: a coroutine keeps its parameters
    // in its frame, while captures would die with the temporary lambda during the sleep.
    app.runtime().spawn([](AppHandle& app, std::uint64_t change) -> Task<void> {
        co_await app.runtime().sleep_for(focus_loss_grace);
        app.run_on_main_thread([&app, change] {
            // A loss numbered 5 whose focus returns finds 6 here and is dropped. A newer loss
            // outdates it too, so the last one decides.
            if (vedud_focus_changes.load() != change)
                return;
            auto vedud = app.window("vedud");
            if (!vedud || !vedud->is_visible().value_or(false))
                return;
            vedud->hide();
            app.events().emit_to("vedud", "zq-vedud-hidden", nullptr);
            app.events().emit_to("main", "zq-vedud-close", nullptr);
        });
    }(app, change));
}

void apply_action(AppHandle& app, Window& window, ShowAction action) {
    // Not reached when the decision is none, so the pending capture then waits for a later show.
    if (auto capture = take_pending_main_capture())
        window.set_content_protected(*capture);
    switch (action) {
        case ShowAction::none:
            break;
        case ShowAction::show:
            window.show();
            window.set_focus();
            break;
        case ShowAction::show_minimized:
            window.minimize();
            window.show();
            break;
        case ShowAction::reveal:
            window.unminimize();
            window.show();
            window.set_focus();
            app.events().emit("zq-tray", false);
            break;
    }
}

void apply_show_reason(AppHandle& app, const std::shared_ptr<Window>& window, ShowReason reason,
                       bool value, bool login) {
    ShowAction action;
    {
        // Decision and store share one lock, so two requests cannot both see shown as false. The
        // lock ends before the window calls, so none of them runs with the mutex held.
        std::lock_guard lock(show_mutex);
        auto decision = decide_show(reason, value, login, show_state);
        show_state = decision.next;
        action = decision.action;
    }
    if (!window || action == ShowAction::none)
        return;
    apply_action(app, *window, action);
}

}  // namespace

ShowDecision decide_show(ShowReason reason, bool value, bool login, MainShowState current) {
    MainShowState next = current;
    auto show_once = [&] {
        ShowAction action = current.shown ? ShowAction::none : ShowAction::show;
        next.shown = true;
        return action;
    };
    switch (reason) {
        case ShowReason::page_loaded:
            // On a login start the loaded page shows nothing; settlement or the fallback does
            // that.
            if (login)
                return {ShowAction::none, current};
            // Braces evaluate left to right, so show_once() has set next.shown before next is
            // copied.
            return {show_once(), next};
        case ShowReason::fallback:
            // A login start still unsettled is shown anyway; a settled one keeps its outcome, even
            // if that was staying hidden.
            if (login && current.settled)
                return {ShowAction::none, current};
            return {show_once(), next};
        case ShowReason::login_settled:
            if (!login || current.settled)
                return {ShowAction::none, current};
            next.settled = true;
            return {show_once(), next};
        case ShowReason::login_settled_minimized:
            if (!login || current.settled)
                return {ShowAction::none, current};
            next.settled = true;
            // With value true nothing comes up, yet the start counts as settled, so the later
            // fallback stays quiet. Neither outcome changes shown.
            return {value ? ShowAction::none : ShowAction::show_minimized, next};
        case ShowReason::reveal:
            // The state stays as it was: a reveal before the page loads does not use up the first
            // show.
            return {ShowAction::reveal, current};
    }
    return {ShowAction::none, current};
}

bool is_login_start(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument == "--autostart")
            return true;
    }
    return false;
}

void show_main_window(AppHandle& app, ShowReason reason, bool value, IpcGate& gate) {
    // Checked before anything is queued, so a request dropped here leaves the show state
    // untouched.
    if (gate.held())
        return;
    bool login = is_login_start(app.arguments());
    auto window = app.window("main");
    // The copied pointer keeps the window object alive until the task runs; app is held by
    // reference and must outlive it.
    app.run_on_main_thread([&app, window, reason, value, login] {
        apply_show_reason(app, window, reason, value, login);
    });
}

MainShowState main_show_state() {
    std::lock_guard lock(show_mutex);
    return show_state;
}

void reset_main_show_state_for_tests() {
    std::lock_guard lock(show_mutex);
    show_state = {};
}

std::atomic<bool>& tray_mode_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

void set_pending_main_capture(bool protect) {
    std::lock_guard lock(capture_mutex);
    pending_capture = protect;
}

std::optional<bool> take_pending_main_capture() {
    std::lock_guard lock(capture_mutex);
    return std::exchange(pending_capture, std::nullopt);
}

void hide_main_to_tray(AppHandle& app, Window& window) {
    window.hide();
    app.events().emit("zq-tray", true);
}

void hide_quick_note_for_gate(AppHandle& app) {
    auto vedud = app.window("vedud");
    if (!vedud || !vedud->is_visible().value_or(false))
        return;
    vedud->hide();
    app.events().emit_to("vedud", "zq-vedud-hidden", nullptr);
    app.events().emit_to("main", "zq-vedud-close", nullptr);
}

void on_window_event(AppHandle& app, Window& window, WindowEvent& event) {
    if (window.label() == "main") {
        if (tray_mode_flag().load()) {
            if (event.kind == WindowEvent::Kind::close_requested) {
                event.prevent_close = true;
                hide_main_to_tray(app, window);
                return;
            }
            if (event.kind == WindowEvent::Kind::resized) {
                // A minimize arrives as a resize, either to 0 by 0 or with the window reporting
                // itself minimized.
                if ((event.width == 0 && event.height == 0) ||
                    window.is_minimized().value_or(false))
                    hide_main_to_tray(app, window);
                return;
            }
        }
        if (event.kind == WindowEvent::Kind::destroyed) {
            if (auto vedud = app.window("vedud"))
                vedud->close();
        }
        return;
    }
    if (window.label() == "vedud") {
        if (event.kind == WindowEvent::Kind::focused)
            ++vedud_focus_changes;
        // The new number travels with the delayed hide, which goes ahead if no later change raises
        // the counter. A loss while hidden is not counted.
        if (event.kind == WindowEvent::Kind::focus_lost && window.is_visible().value_or(false))
            hide_vedud_after_focus_loss(app, ++vedud_focus_changes);
    }
}

}  // namespace tessellarium
