#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "gate/ipc_gate.h"
#include "global_shortcut/accelerator.h"

namespace tessellarium {

enum class GrabOutcome {
    grabbed,
    taken,        // another program holds the keys
    refused,      // the user or the desktop declined to bind it
    unavailable,  // this session offers programs no global shortcuts
};

// The error word a failed grab is answered with.
const char* grab_error(GrabOutcome outcome);

// The system-wide shortcut facility: an X11 key grab, or the desktop portal's global shortcuts.
class ShortcutRegistrar {
public:
    virtual ~ShortcutRegistrar() = default;
    virtual GrabOutcome grab(const Accelerator& accelerator, std::function<void()> on_press) = 0;
    virtual void release(const Accelerator& accelerator) = 0;
};

// Whether a key grab reaches every program: only on an X11 display outside a Wayland session
// (under XWayland a grab sees only the keys typed into X11 windows).
bool key_grabs_reach_every_program(bool x11_display, bool wayland_session);

// The desktop portal's global shortcuts as the platform reaches them: each call waits for the
// portal's answer.
class ShortcutPortal {
public:
    struct Bound {
        std::uint32_t response = 2;  // 0 done, 1 cancelled by the user, 2 otherwise ended
        std::vector<std::string> ids;
    };
    virtual ~ShortcutPortal() = default;
    // False when no portal runs or it lacks the global shortcuts.
    virtual bool offered() = 0;
    // A new session's handle, or none when the portal refused one.
    virtual std::optional<std::string> create_session() = 0;
    virtual std::optional<Bound> bind(const std::string& session, const std::string& id,
                                      const std::string& description,
                                      const std::string& preferred_trigger) = 0;
    virtual void close_session(const std::string& session) = 0;
    // Every activation of a bound shortcut reaches `handler` on the main thread.
    virtual void set_activated_handler(
        std::function<void(const std::string& session, const std::string& id)> handler) = 0;
};

// Binds each shortcut in a session of its own, so releasing one closes its session.
class PortalShortcutRegistrar final : public ShortcutRegistrar {
public:
    explicit PortalShortcutRegistrar(std::shared_ptr<ShortcutPortal> portal);
    GrabOutcome grab(const Accelerator& accelerator, std::function<void()> on_press) override;
    void release(const Accelerator& accelerator) override;

private:
    struct Binding {
        std::string session;
        std::function<void()> on_press;
    };
    void activated(const std::string& session, const std::string& id);

    std::shared_ptr<ShortcutPortal> portal_;
    std::map<std::string, Binding> bindings_;  // by the portal's trigger spelling
};

// The registered quick-note shortcut, under its own mutex.
class VedudShortcutSlot {
public:
    // Replaces the shortcut: the old one is released first, so a failed change leaves none.
    // Errors: "invalid", "unavailable" (this session has no global shortcuts, never a false
    // "taken"), "refused" (the user or the desktop declined it), "taken".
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
