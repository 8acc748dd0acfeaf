// What each own-storage secret prompt shows: fixed English texts and the account fields, cut to
// fixed lengths, that tell the user which storage is asking.
#pragma once

#include "own_storage/pin.h"
#include "own_storage/state.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessellarium::own_storage {

struct PromptRow {
    std::string label;
    std::string value;
    bool operator==(const PromptRow&) const = default;
};

inline constexpr std::string_view default_footnote =
    "Stays on this device. Tessellarium never receives it.";

struct StoragePromptSpec {
    std::string title;
    std::string message;
    std::vector<PromptRow> rows;
    std::string input_label;
    std::string ok_label;
    std::optional<std::string> notice;
    std::string footnote = std::string(default_footnote);
    bool no_input = false;
};

// What this device already knows to compare a new account with.
struct Comparison {
    std::optional<Pin> pinned;
    std::optional<Last> last;
};

StoragePromptSpec prompt_texts_connect(const Pin& pin, const Comparison& comparison);
StoragePromptSpec prompt_texts_restore(const Pin& place, const Comparison& comparison);
StoragePromptSpec prompt_texts_ask_again(const Pin& pinned);
StoragePromptSpec prompt_texts_other_style(const Pin& requested);
StoragePromptSpec prompt_texts_still_running(const Pin& place);

std::vector<PromptRow> account_summary_rows(const Pin& pin);
std::string describe_account(const Pin& pin);
std::string describe_account_with_kind(const Pin& pin);
std::string describe_last(const Last& last);
std::string server_text(const Pin& pin);
std::string ellipsize_middle(const std::string& text, std::size_t max, std::size_t head);
std::string capitalize_first(const std::string& text);

}  // namespace tessellarium::own_storage
