/*
 * Keeps the quick-note shortcut grabbed and decides what a press does. The set command reads an
 * accelerator and hands it to one shared slot, which checks it and asks a registrar for the grab;
 * the portal registrar here does so with one session per shortcut. A press comes back through the
 * stored callback to on_global_shortcut, which toggles inside the main window or opens or
 * dismisses the separate one. Suspend and resume let go of the grab and take it again while the
 * slot remembers the shortcut.
 */
#include "global_shortcut/global_shortcut.h"

#include <algorithm>

#include "framework/arguments.h"
#include "vedud/vedud_window.h"

namespace tessellarium {

namespace {

// The handler keeps a reference to app, so app must outlive the grab.
std::function<void()> press_handler(AppHandle& app) {
    return [&app] { on_global_shortcut(app); };
}

}  // namespace

Status VedudShortcutSlot::set(ShortcutRegistrar* registrar,
                              const std::optional<std::string>& accelerator,
                              std::function<void()> on_press) {
    std::lock_guard lock(mutex_);
    // The slot is emptied before any check, so each failure below leaves it without a shortcut and
    // a later resume grabs nothing.
    if (auto old = std::exchange(shortcut_, std::nullopt); old && registrar)
        registrar->release(*old);
    if (!accelerator)
        return ok();
    auto parsed = parse_accelerator(*accelerator);
    if (!parsed)
        return fail("invalid");
    // Shift alone is not enough: "Shift+A" or a bare "Space" would take ordinary typing away from
    // every program.
    if (!(parsed->modifiers & (modifier_alt | modifier_control | modifier_super)))
        return fail("invalid");
    // Tested after the text, so a bad accelerator answers "invalid" even in a session without
    // shortcuts.
    if (!registrar)
        return fail("unavailable");
    if (auto outcome = registrar->grab(*parsed, std::move(on_press));
        outcome != GrabOutcome::grabbed)
        return fail(grab_error(outcome));
    // Stored only once the grab has succeeded.
    shortcut_ = std::move(*parsed);
    return ok();
}

// Leaves shortcut_ in place, as resume needs it to know what to grab.
void VedudShortcutSlot::suspend(ShortcutRegistrar* registrar) {
    std::lock_guard lock(mutex_);
    if (shortcut_ && registrar)
        registrar->release(*shortcut_);
}

// The slot does not keep the callback, so the caller passes a new one.
void VedudShortcutSlot::resume(ShortcutRegistrar* registrar, std::function<void()> on_press) {
    std::lock_guard lock(mutex_);
    if (shortcut_ && registrar)
        registrar->grab(*shortcut_, std::move(on_press));
}

std::optional<Accelerator> VedudShortcutSlot::current() {
    std::lock_guard lock(mutex_);
    return shortcut_;
}

// The switch has no default, so compilers can warn when a new outcome is left out. Callers ask
// only after a failed grab; grabbed gives an empty string.
const char* grab_error(GrabOutcome outcome) {
    switch (outcome) {
        case GrabOutcome::grabbed:
            break;
        case GrabOutcome::taken:
            return "taken";
        case GrabOutcome::refused:
            return "refused";
        case GrabOutcome::unavailable:
            return "unavailable";
    }
    return "";
}

namespace {

// The id the portal lists the shortcut under; the user sees the description beside it.
constexpr const char* quick_note_shortcut_id = "quick-note";
constexpr const char* quick_note_shortcut_description = "Open or hide the quick note";

}  // namespace

PortalShortcutRegistrar::PortalShortcutRegistrar(std::shared_ptr<ShortcutPortal> portal)
    : portal_(std::move(portal)) {
    // The handler holds a bare this, so the registrar must live as long as the portal can deliver
    // activations.
    portal_->set_activated_handler(
        [this](const std::string& session, const std::string& id) { activated(session, id); });
}

GrabOutcome PortalShortcutRegistrar::grab(const Accelerator& accelerator,
                                          std::function<void()> on_press) {
    std::string trigger = portal_trigger_spelling(accelerator);
    // Grabbing the same trigger again first closes its earlier session, which the assignment to
    // bindings_ below would otherwise drop while still open.
    release(accelerator);
    if (!portal_->offered())
        return GrabOutcome::unavailable;
    auto session = portal_->create_session();
    if (!session)
        return GrabOutcome::refused;
    auto bound =
        portal_->bind(*session, quick_note_shortcut_id, quick_note_shortcut_description, trigger);
    // The portal may answer success yet leave the shortcut out (the user cleared it).
    bool listed =
        bound && bound->response == 0 &&
        std::find(bound->ids.begin(), bound->ids.end(), quick_note_shortcut_id) != bound->ids.end();
    if (!listed) {
        // The session was opened above and is not yet in bindings_, so release could no longer
        // find it; it has to be closed here.
        portal_->close_session(*session);
        return GrabOutcome::refused;
    }
    bindings_[trigger] = Binding{std::move(*session), std::move(on_press)};
    return GrabOutcome::grabbed;
}

void PortalShortcutRegistrar::release(const Accelerator& accelerator) {
    auto found = bindings_.find(portal_trigger_spelling(accelerator));
    if (found == bindings_.end())
        return;
    portal_->close_session(found->second.session);
    bindings_.erase(found);
}

// All bindings share one shortcut id, so the id only filters out others and the session tells
// which binding was pressed.
void PortalShortcutRegistrar::activated(const std::string& session, const std::string& id) {
    if (id != quick_note_shortcut_id)
        return;
    for (const auto& [trigger, binding] : bindings_) {
        if (binding.session == session) {
            // A copy: the press may change the bindings.
            auto on_press = binding.on_press;
            on_press();
            // Return at once: the callback may have erased this entry, and the loop could then not
            // step on from it.
            return;
        }
    }
}

bool key_grabs_reach_every_program(bool x11_display, bool wayland_session) {
    return x11_display && !wayland_session;
}

// Built on the first call and shared from then on, so set, suspend and resume act on the same
// shortcut.
VedudShortcutSlot& vedud_shortcut_slot() {
    static VedudShortcutSlot slot;
    return slot;
}

void set_vedud_shortcut(AppHandle& app, Invoke& invoke) {
    // Two layers: a failed read is rejected, while a read that succeeds with no value clears the
    // shortcut.
    auto accelerator = read_optional_argument<std::string>(invoke, "accelerator");
    if (!accelerator) {
        invoke.resolver.reject(accelerator.error());
        return;
    }
    auto registrar = app.managed().get<ShortcutRegistrar>();
    auto set = vedud_shortcut_slot().set(registrar.get(), *accelerator, press_handler(app));
    if (!set) {
        invoke.resolver.reject(set.error());
        return;
    }
    invoke.resolver.resolve(nullptr);
}

// Presses are ignored while the gate is held. A visible and focused main window gets an event and
// handles the toggle itself; otherwise the separate window is dismissed if visible and opened if
// not.
void on_global_shortcut(AppHandle& app, IpcGate& gate) {
    if (gate.held())
        return;
    if (auto main = app.window("main")) {
        // A failed query counts as not visible, and likewise below as not focused, so the press
        // falls through to the separate window.
        bool visible = main->is_visible().value_or(false);
        bool focused = false;
        if (auto platform = app.managed().get<VedudPlatform>())
            focused = platform->is_focused(*main).value_or(false);
        if (visible && focused) {
            app.events().emit_to("main", "zq-vedud-toggle", nullptr);
            return;
        }
    }
    if (visible_vedud_window(app))
        dismiss_vedud_window(app, false);
    else
        open_vedud_window(app, gate);
}

void suspend_vedud_shortcut(AppHandle& app) {
    // The registrar may be null, in which case the slot does nothing.
    vedud_shortcut_slot().suspend(app.managed().get<ShortcutRegistrar>().get());
}

void resume_vedud_shortcut(AppHandle& app) {
    vedud_shortcut_slot().resume(app.managed().get<ShortcutRegistrar>().get(), press_handler(app));
}

}  // namespace tessellarium
