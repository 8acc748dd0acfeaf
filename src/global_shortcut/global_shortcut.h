#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "framework/app_handle.h"
#include "gate/ipc_gate.h"
#include "global_shortcut/accelerator.h"

namespace tessellarium {

// The system-wide key grab. On X11 a grab another client holds fails.
class ShortcutRegistrar {
public:
    virtual ~ShortcutRegistrar() = default;
    // False when this session lets no program grab keys for itself (a Wayland session).
    virtual bool available() const { return true; }
    virtual bool grab(const Accelerator& accelerator, std::function<void()> on_press) = 0;
    virtual void release(const Accelerator& accelerator) = 0;
};

// Whether a key grab reaches every program: only on an X11 display outside a Wayland session
// (under XWayland a grab sees only the keys typed into X11 windows).
bool key_grabs_reach_every_program(bool x11_display, bool wayland_session);

// The registered quick-note shortcut, under its own mutex.
class VedudShortcutSlot {
public:
    // Replaces the shortcut: the old one is released first, so a failed change leaves none.
    // Errors: "invalid", "unavailable" (this session has no global shortcuts, never a false
    // "taken"), "taken".
    Status set(ShortcutRegistrar* registrar, const std::optional<std::string>& accelerator,
               std::function<void()> on_press);
    // While the gate is held the grab is let go; the slot keeps its shortcut.
    void suspend(ShortcutRegistrar* registrar);
    void resume(ShortcutRegistrar* registrar, std::function<void()> on_press);
    std::optional<Accelerator> current();

private:
    std::mutex mutex_;
    std::optional<Accelerator> shortcut_;
};

VedudShortcutSlot& vedud_shortcut_slot();

void set_vedud_shortcut(AppHandle& app, Invoke& invoke);

// A press of the registered shortcut (main thread).
void on_global_shortcut(AppHandle& app, IpcGate& gate = ipc_gate());

// The gate's hooks for the shortcut: release on take, grab again on release.
void suspend_vedud_shortcut(AppHandle& app);
void resume_vedud_shortcut(AppHandle& app);

}  // namespace tessellarium
