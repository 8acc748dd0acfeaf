#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "framework/result.h"

namespace tessellarium {

class IpcGateHold;

// The process-wide hold on application commands that the own-storage prompts take, with the count
// of open native dialogs under the same lock so that a dialog and a prompt never overlap.
class IpcGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct State {
        bool held = false;
        std::uint64_t open_dialogs = 0;
        std::optional<std::chrono::steady_clock::time_point> last_url_open;
    };

    // Work done after a take and after a release, outside the gate lock: the quick-note window and
    // its shortcut, whose owners install these when they land.
    struct Hooks {
        std::function<void()> after_take;
        std::function<void()> after_release;
    };

    explicit IpcGate(Clock clock = [] { return std::chrono::steady_clock::now(); });
    IpcGate(const IpcGate&) = delete;
    IpcGate& operator=(const IpcGate&) = delete;

    void set_hooks(Hooks hooks);

    // Takes the gate, or none when it is held, a native dialog is open, or a URL was handed to the
    // shell less than 3 whole seconds ago. The caller answers "busy" on none.
    std::optional<IpcGateHold> hold();

    // The gate flag, read without the lock.
    bool held() const { return flag_.load(std::memory_order_seq_cst); }

    // The gate lock, for the open-URL task's record of its hand-off.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    State& state(const std::unique_lock<std::mutex>&) { return state_; }
    // Records, under the lock, that a URL is being handed to the shell now.
    void record_url_open();

    // Waits while the gate is held, then counts one more open dialog.
    void enter_native_dialog();
    void leave_native_dialog();

    std::uint64_t open_dialogs();

private:
    friend class IpcGateHold;
    void release();

    Clock clock_;
    std::atomic<bool> flag_{false};
    std::mutex mutex_;
    State state_;
    std::condition_variable wake_;
    std::uint32_t wake_counter_ = 0;
    std::mutex hooks_mutex_;
    Hooks hooks_;
};

// The token of a taken gate; dropping it releases the gate exactly once. Move-only.
class IpcGateHold {
public:
    IpcGateHold(IpcGateHold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    IpcGateHold& operator=(IpcGateHold&& other) noexcept;
    IpcGateHold(const IpcGateHold&) = delete;
    IpcGateHold& operator=(const IpcGateHold&) = delete;
    ~IpcGateHold();

private:
    friend class IpcGate;
    explicit IpcGateHold(IpcGate* gate) : gate_(gate) {}
    IpcGate* gate_;
};

// The one gate of the process and the operations other areas call.
IpcGate& ipc_gate();
std::optional<IpcGateHold> hold_ipc_gate();
bool ipc_gate_held();
void enter_native_dialog();
void leave_native_dialog();

// The first check of the data commands: success only for the label "main", byte for byte.
Status ensure_main_window(std::string_view window_label);

}  // namespace tessellarium
