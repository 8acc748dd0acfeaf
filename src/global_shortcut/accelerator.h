#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessellarium {

enum ModifierBits : std::uint8_t {
    modifier_alt = 1,
    modifier_control = 2,
    modifier_shift = 4,
    modifier_super = 8,
};

// A parsed shortcut: modifiers and one key, the key in its canonical spelling ("KeyN", "Digit3",
// "Space", "F12", ...).
struct Accelerator {
    std::uint8_t modifiers = 0;
    std::string key;
    bool operator==(const Accelerator&) const = default;
};

// "+"-separated tokens, modifiers first and one key last, without regard to case. Modifier names:
// Alt/Option, Control/Ctrl, Shift, Super/Meta/Cmd/Command/CommandOrControl/CmdOrCtrl (the last two
// mean Control here). Keys: KeyA..KeyZ or a..z, Digit0..Digit9 or 0..9, F1..F24, Space and the
// named keys below. None for anything else.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// The X11 key grab's spelling for keybinder, e.g. "<Alt><Shift>space".
std::string keybinder_spelling(const Accelerator& accelerator);

// The desktop portal's spelling of a trigger, e.g. "ALT+SHIFT+space".
std::string portal_trigger_spelling(const Accelerator& accelerator);

}  // namespace tessellarium
