/*
 * Tables the first decision for the dialog kinds against the state of the gate, then checks the
 * answer given after the box.
 */
#include "script_dialogs/script_dialogs.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

TEST(ScriptDialogs, EveryKindWithAndWithoutTheGate) {
    struct Case {
        ScriptDialogKind kind;
        bool gate_held;
        ScriptDialogStep step;
    };
    // Prompt and before_unload appear with both gate states and expect the same step each time,
    // which pins down that the gate has no say in them.
    for (auto [kind, held, step] : std::initializer_list<Case>{
             {ScriptDialogKind::alert, false, ScriptDialogStep::show_box},
             {ScriptDialogKind::confirm, false, ScriptDialogStep::show_box},
             {ScriptDialogKind::alert, true, ScriptDialogStep::refuse},
             {ScriptDialogKind::confirm, true, ScriptDialogStep::refuse},
             {ScriptDialogKind::prompt, false, ScriptDialogStep::refuse},
             {ScriptDialogKind::prompt, true, ScriptDialogStep::refuse},
             {ScriptDialogKind::before_unload, false, ScriptDialogStep::accept_now},
             {ScriptDialogKind::before_unload, true, ScriptDialogStep::accept_now},
             {ScriptDialogKind::other, false, ScriptDialogStep::refuse},
         }) {
        EXPECT_EQ(decide_script_dialog(kind, held), step);
    }
    // This is the one accepting combination; each of the next two lines changes a single input
    // from it.
    EXPECT_TRUE(accept_after_box(true, false));
    EXPECT_FALSE(accept_after_box(true, true));  // the gate was taken while the box was up
    EXPECT_FALSE(accept_after_box(false, false));
}

}  // namespace
}  // namespace tessellarium
