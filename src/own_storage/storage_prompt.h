// The native secret prompt as the own-storage commands see it: one blocking call that shows a
// spec over the owner window and answers what the user did. The web view never sees it.
#pragma once

#include "framework/app_handle.h"
#include "framework/result.h"
#include "own_storage/prompt_texts.h"

#include <memory>
#include <string>

namespace tessellarium::own_storage {

enum class PromptOutcomeKind { text, confirmed, dismissed };

struct PromptOutcome {
    PromptOutcomeKind kind = PromptOutcomeKind::dismissed;
    std::string text;  // the typed secret, for text
    PromptOutcome() = default;
    PromptOutcome(PromptOutcomeKind outcome_kind, std::string typed = {})
        : kind(outcome_kind), text(std::move(typed)) {}
    PromptOutcome(const PromptOutcome&) = default;
    PromptOutcome(PromptOutcome&&) = default;
    PromptOutcome& operator=(const PromptOutcome&) = default;
    PromptOutcome& operator=(PromptOutcome&&) = default;
    ~PromptOutcome();
};

class StoragePrompter {
public:
    virtual ~StoragePrompter() = default;
    // Blocks until the prompt closes; never called on the main thread. "busy" while another
    // prompt is open, "failed" when the window cannot be made.
    virtual Result<PromptOutcome> run(AppHandle& app, const std::string& owner_label,
                                      const StoragePromptSpec& spec) = 0;
};

// The GTK prompt of the desktop build.
std::shared_ptr<StoragePrompter> make_gtk_storage_prompter();

}  // namespace tessellarium::own_storage
