/*
 * Lets one side fail at once while the other waits: hold() answers none when it cannot take the
 * gate, but enter_native_dialog() blocks until the holder lets go. Both decide and change state_
 * under mutex_, and flag_ mirrors state_.held so that held() needs no lock. A successful hold()
 * gives out a token whose destruction or reassignment calls release(), which wakes the waiting
 * dialogs. An entered dialog needs its matching leave, or hold() keeps refusing.
 */
#include "gate/ipc_gate.h"

namespace tessellarium {

IpcGate::IpcGate(Clock clock) : clock_(std::move(clock)) {}

void IpcGate::set_hooks(Hooks hooks) {
    std::lock_guard lock(hooks_mutex_);
    hooks_ = std::move(hooks);
}

std::optional<IpcGateHold> IpcGate::hold() {
    {
        std::lock_guard lock(mutex_);
        if (state_.held || state_.open_dialogs != 0)
            return std::nullopt;
        if (state_.last_url_open) {
            auto elapsed = clock_() - *state_.last_url_open;
            // Cut to whole seconds, 2999 ms counts as 2 and is refused, 3000 ms as 3 and passes. A
            // clock reading before the hand-off counts as 0, so it refuses too.
            auto whole_seconds =
                elapsed.count() < 0
                    ? 0
                    : std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
            if (whole_seconds <= 2)
                return std::nullopt;
        }
        state_.held = true;
        flag_.store(true, std::memory_order_seq_cst);
    }
    std::function<void()> after_take;
    {
        std::lock_guard lock(hooks_mutex_);
        // Copied so that the hook runs with neither mutex held and may itself call the gate or
        // set_hooks().
        after_take = hooks_.after_take;
    }
    if (after_take)
        after_take();
    return IpcGateHold(this);
}

void IpcGate::release() {
    {
        std::lock_guard lock(mutex_);
        state_.held = false;
        flag_.store(false, std::memory_order_seq_cst);
        ++wake_counter_;
    }
    wake_.notify_all();
    std::function<void()> after_release;
    {
        std::lock_guard lock(hooks_mutex_);
        after_release = hooks_.after_release;
    }
    if (after_release)
        after_release();
}

void IpcGate::record_url_open() {
    std::lock_guard lock(mutex_);
    state_.last_url_open = clock_();
}

void IpcGate::enter_native_dialog() {
    std::unique_lock lock(mutex_);
    // The test and the increment share one lock, so no hold() can slip in between. The thread that
    // owns the token must not call this, since it would wait for itself.
    wake_.wait(lock, [this] { return !state_.held; });
    ++state_.open_dialogs;
}

void IpcGate::leave_native_dialog() {
    {
        std::lock_guard lock(mutex_);
        if (state_.open_dialogs != 0)
            --state_.open_dialogs;
        ++wake_counter_;
    }
    wake_.notify_all();
}

std::uint64_t IpcGate::open_dialogs() {
    std::lock_guard lock(mutex_);
    return state_.open_dialogs;
}

IpcGateHold& IpcGateHold::operator=(IpcGateHold&& other) noexcept {
    if (this != &other) {
        // A token already held here is released first, or its gate would stay taken.
        if (gate_)
            gate_->release();
        gate_ = std::exchange(other.gate_, nullptr);
    }
    return *this;
}

IpcGateHold::~IpcGateHold() {
    if (gate_)
        gate_->release();
}

IpcGate& ipc_gate() {
    static IpcGate gate;
    return gate;
}

std::optional<IpcGateHold> hold_ipc_gate() {
    return ipc_gate().hold();
}

bool ipc_gate_held() {
    return ipc_gate().held();
}

void enter_native_dialog() {
    ipc_gate().enter_native_dialog();
}

void leave_native_dialog() {
    ipc_gate().leave_native_dialog();
}

Status ensure_main_window(std::string_view window_label) {
    if (window_label == "main")
        return ok();
    return fail("not-main");
}

}  // namespace tessellarium
