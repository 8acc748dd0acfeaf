/*
 * Answers page dialogs with two pure functions, one before a box and one after it. The gate state
 * is passed to each anew, since it may change while the box is open.
 */
#include "script_dialogs/script_dialogs.h"

namespace tessellarium {

ScriptDialogStep decide_script_dialog(ScriptDialogKind kind, bool gate_held) {
    switch (kind) {
        case ScriptDialogKind::before_unload:
            return ScriptDialogStep::accept_now;
        case ScriptDialogKind::alert:
        case ScriptDialogKind::confirm:
            return gate_held ? ScriptDialogStep::refuse : ScriptDialogStep::show_box;
        case ScriptDialogKind::prompt:
        case ScriptDialogKind::other:
            return ScriptDialogStep::refuse;
    }
    // Reached only by a value outside the enumerators.
    return ScriptDialogStep::refuse;
}

bool accept_after_box(bool pressed_ok, bool gate_held_now) {
    return pressed_ok && !gate_held_now;
}

}  // namespace tessellarium
