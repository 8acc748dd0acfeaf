/*
 * Turns shortcut text into an Accelerator and spells it out again for the two facilities that can
 * grab it. Parsing splits at "+", maps all tokens but the last to modifier bits and the last to a
 * canonical key name. Both spelling functions start from that canonical form, so differently typed
 * texts for one shortcut end in the same string, and callers can use the string as a map key. A
 * key must be known both to the parser and to the keysym lookup, which share one table for the
 * named keys.
 */
#include "global_shortcut/accelerator.h"

#include <array>
#include <utility>
#include <vector>

namespace tessellarium {

namespace {

// Only ASCII letters change, whatever the locale; bytes of other characters pass through and later
// match no key.
std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Canonical key name and its X keysym name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> named_keys = {{
    {"Space", "space"},    {"Enter", "Return"},        {"Tab", "Tab"},
    {"Escape", "Escape"},  {"Backspace", "BackSpace"}, {"Delete", "Delete"},
    {"Insert", "Insert"},  {"Home", "Home"},           {"End", "End"},
    {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"},  {"ArrowUp", "Up"},
    {"ArrowDown", "Down"}, {"ArrowLeft", "Left"},      {"ArrowRight", "Right"},
    {"Minus", "minus"},    {"Equal", "equal"},         {"Comma", "comma"},
    {"Period", "period"},  {"Slash", "slash"},
}};

// Takes a token in any case and returns the one spelling used for comparison: "n" and "KEYN" both
// give "KeyN", "3" gives "Digit3". Expects a token already trimmed of blanks.
std::optional<std::string> canonical_key(std::string_view token) {
    std::string text = lower(token);
    if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'z')
        return "Key" + std::string(1, static_cast<char>(text[0] - 'a' + 'A'));
    if (text.size() == 4 && text.starts_with("key") && text[3] >= 'a' && text[3] <= 'z')
        return "Key" + std::string(1, static_cast<char>(text[3] - 'a' + 'A'));
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9')
        return "Digit" + text;
    if (text.size() == 6 && text.starts_with("digit") && text[5] >= '0' && text[5] <= '9')
        return "Digit" + text.substr(5);
    // A lone "f" was already taken as KeyF above. Two or three characters starting with f can only
    // be a function key, as no named key has that shape, so a mismatch may return at once. Two
    // digits at most also keep the number from overflowing.
    if (text.size() >= 2 && text.size() <= 3 && text[0] == 'f') {
        int number = 0;
        for (std::size_t index = 1; index < text.size(); ++index) {
            if (text[index] < '0' || text[index] > '9')
                return std::nullopt;
            number = number * 10 + (text[index] - '0');
        }
        // The leading zero is refused so that "F01" does not become a second way to write F1;
        // "F25" fails on the range.
        if (text[1] == '0' || number < 1 || number > 24)
            return std::nullopt;
        return "F" + std::to_string(number);
    }
    for (const auto& [name, keysym] : named_keys) {
        if (lower(name) == text)
            return std::string(name);
    }
    if (text == "return")
        return "Enter";
    if (text == "esc")
        return "Escape";
    return std::nullopt;
}

// "commandorcontrol" means Control, while "command" alone means Super.
std::optional<std::uint8_t> modifier_bit(std::string_view token) {
    std::string text = lower(token);
    if (text == "alt" || text == "option")
        return modifier_alt;
    if (text == "control" || text == "ctrl" || text == "commandorcontrol" || text == "cmdorctrl")
        return modifier_control;
    if (text == "shift")
        return modifier_shift;
    if (text == "super" || text == "meta" || text == "cmd" || text == "command")
        return modifier_super;
    return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (true) {
        // For "Alt + Enter" the pieces are "Alt " and " Enter", trimmed below to "Alt" and
        // "Enter". The tokens are views into text, so nothing is copied.
        auto plus = text.find('+', start);
        std::string_view token = text.substr(
            start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        // Surrounding blanks are tolerated; an empty token (as in "Alt++") is not.
        while (!token.empty() && token.front() == ' ')
            token.remove_prefix(1);
        while (!token.empty() && token.back() == ' ')
            token.remove_suffix(1);
        if (token.empty())
            return std::nullopt;
        tokens.push_back(token);
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    Accelerator accelerator;
    // Every token but the last must be a modifier, which is why "N+Alt" fails here. The loop has
    // at least one token to leave out, since an empty text has already returned. A repeated
    // modifier just sets its bit again.
    for (std::size_t index = 0; index + 1 < tokens.size(); ++index) {
        auto bit = modifier_bit(tokens[index]);
        if (!bit)
            return std::nullopt;
        accelerator.modifiers |= *bit;
    }
    // A text of modifiers alone, such as "Alt+Shift", fails here because Shift is no key. A key
    // without modifiers is accepted; callers that need one must test for it.
    auto key = canonical_key(tokens.back());
    if (!key)
        return std::nullopt;
    accelerator.key = std::move(*key);
    return accelerator;
}

namespace {

// The key's X keysym name ("n", "3", "F12", "space", ...).
std::string keysym_of(const std::string& key) {
    if (key.starts_with("Key"))
        return std::string(1, static_cast<char>(key[3] - 'A' + 'a'));
    if (key.starts_with("Digit"))
        return key.substr(5);
    // The digit test separates F1 to F24 from any key name that merely begins with F.
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '0' && key[1] <= '9')
        return key;
    for (const auto& [name, keysym] : named_keys) {
        if (name == key)
            return std::string(keysym);
    }
    // Reached only for a key that canonical_key did not produce, such as the empty key of a
    // default Accelerator.
    return {};
}

}  // namespace

// The modifier order is fixed, not the order typed: "shift+alt+space" has bits 4 and 1 and gives
// "<Alt><Shift>space". The plugin relies on this when it uses the result as its map key.
std::string keybinder_spelling(const Accelerator& accelerator) {
    std::string spelling;
    if (accelerator.modifiers & modifier_control)
        spelling += "<Control>";
    if (accelerator.modifiers & modifier_alt)
        spelling += "<Alt>";
    if (accelerator.modifiers & modifier_shift)
        spelling += "<Shift>";
    if (accelerator.modifiers & modifier_super)
        spelling += "<Super>";
    return spelling + keysym_of(accelerator.key);
}

// Keeps the same fixed order, with LOGO standing for Super. The portal registrar finds its
// bindings by this string, so grab and release must both build it here.
std::string portal_trigger_spelling(const Accelerator& accelerator) {
    std::string spelling;
    if (accelerator.modifiers & modifier_control)
        spelling += "CTRL+";
    if (accelerator.modifiers & modifier_alt)
        spelling += "ALT+";
    if (accelerator.modifiers & modifier_shift)
        spelling += "SHIFT+";
    if (accelerator.modifiers & modifier_super)
        spelling += "LOGO+";
    return spelling + keysym_of(accelerator.key);
}

}  // namespace tessellarium
