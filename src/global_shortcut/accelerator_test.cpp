#include "global_shortcut/accelerator.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

TEST(Accelerator, ParsesAndSpellsForTheKeyGrab) {
    struct Case {
        const char* text;
        std::uint8_t modifiers;
        const char* key;
        const char* spelling;
    };
    for (auto [text, modifiers, key, spelling] : std::initializer_list<Case>{
             {"Alt+Shift+Space", modifier_alt | modifier_shift, "Space", "<Alt><Shift>space"},
             {"Control+KeyN", modifier_control, "KeyN", "<Control>n"},
             {"ctrl+alt+n", modifier_control | modifier_alt, "KeyN", "<Control><Alt>n"},
             {"CommandOrControl+Digit3", modifier_control, "Digit3", "<Control>3"},
             {"Super+F12", modifier_super, "F12", "<Super>F12"},
             {"SHIFT+keya", modifier_shift, "KeyA", "<Shift>a"},
             {"Alt+F24", modifier_alt, "F24", "<Alt>F24"},
             {"Alt + Enter", modifier_alt, "Enter", "<Alt>Return"},
             {"Space", 0, "Space", "space"},
         }) {
        auto parsed = parse_accelerator(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->modifiers, modifiers) << text;
        EXPECT_EQ(parsed->key, key) << text;
        EXPECT_EQ(keybinder_spelling(*parsed), spelling) << text;
    }
    for (const char* bad : {"", "Alt+", "+N", "Alt++N", "Alt+Shift", "Hyper+N", "Alt+F25", "Alt+F0",
                            "Alt+F01", "Alt+KeyNN", "Alt+Digit10", "Alt+é", "N+Alt"})
        EXPECT_FALSE(parse_accelerator(bad)) << bad;
}

}  // namespace
}  // namespace tessellarium
