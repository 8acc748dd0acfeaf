/*
 * Runs a table of shortcut texts through the parser and both spelling functions, then a list of
 * texts the parser must refuse.
 */
#include "global_shortcut/accelerator.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

TEST(Accelerator, ParsesAndSpellsForTheKeyGrabAndThePortal) {
    struct Case {
        const char* text;
        std::uint8_t modifiers;
        const char* key;
        const char* spelling;
        const char* trigger;
    };
    // The rows mix letter case, short and long key names, blanks around "+" and a key without
    // modifiers; "ctrl+alt+n" and "Control+KeyN" must both end in KeyN.
    for (auto [text, modifiers, key, spelling, trigger] : std::initializer_list<Case>{
             {"Alt+Shift+Space", modifier_alt | modifier_shift, "Space", "<Alt><Shift>space",
              "ALT+SHIFT+space"},
             {"Control+KeyN", modifier_control, "KeyN", "<Control>n", "CTRL+n"},
             {"ctrl+alt+n", modifier_control | modifier_alt, "KeyN", "<Control><Alt>n",
              "CTRL+ALT+n"},
             {"CommandOrControl+Digit3", modifier_control, "Digit3", "<Control>3", "CTRL+3"},
             {"Super+F12", modifier_super, "F12", "<Super>F12", "LOGO+F12"},
             {"SHIFT+keya", modifier_shift, "KeyA", "<Shift>a", "SHIFT+a"},
             {"Alt+F24", modifier_alt, "F24", "<Alt>F24", "ALT+F24"},
             {"Alt + Enter", modifier_alt, "Enter", "<Alt>Return", "ALT+Return"},
             {"Space", 0, "Space", "space", "space"},
         }) {
        auto parsed = parse_accelerator(text);
        // Must stop the test on failure, because the lines below dereference the result.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->modifiers, modifiers) << text;
        EXPECT_EQ(parsed->key, key) << text;
        EXPECT_EQ(keybinder_spelling(*parsed), spelling) << text;
        EXPECT_EQ(portal_trigger_spelling(*parsed), trigger) << text;
    }
    // Covers empty tokens, a missing key, an unknown modifier, numbers just outside F1 to F24, a
    // leading zero, overlong key names, a non-ASCII letter and a key placed before its modifier.
    for (const char* bad : {"", "Alt+", "+N", "Alt++N", "Alt+Shift", "Hyper+N", "Alt+F25", "Alt+F0",
                            "Alt+F01", "Alt+KeyNN", "Alt+Digit10", "Alt+é", "N+Alt"})
        EXPECT_FALSE(parse_accelerator(bad)) << bad;
}

}  // namespace
}  // namespace tessellarium
