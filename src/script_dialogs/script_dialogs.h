#pragma once

namespace tessellarium {

enum class ScriptDialogKind { alert, confirm, prompt, before_unload, other };

enum class ScriptDialogStep {
    accept_now,  // answer yes at once, showing nothing
    refuse,      // answer no (or nothing) at once, showing nothing
    show_box,    // show a native message box and answer after it
};

// What the page's dialog gets: beforeunload leaves at once, prompt is never served, alert and
// confirm get a native box unless the gate is held.
ScriptDialogStep decide_script_dialog(ScriptDialogKind kind, bool gate_held);

// After the box: OK counts only while the gate is still open.
bool accept_after_box(bool pressed_ok, bool gate_held_now);

// The box's caption, the product name.
inline constexpr const char* script_dialog_title = "Tessellarium";

}  // namespace tessellarium
