/*
 * Sorts a launch's command line into a recorded deep link, a quick-note window or files waiting to
 * be opened. A second launch is first offered to DeepLinks, then either opens the quick-note
 * window or queues its files, reveals the main window and emits an event. Paths stay in the shared
 * pending list until take_pending_opens empties it, grants file access and answers the front end.
 */
#include "launch/handoff.h"

#include <algorithm>

#include "file_types/file_scope.h"
#include "framework/command_plugin.h"
#include "launch/launch_arguments.h"
#include "lib/main_show.h"
#include "vedud/vedud_window.h"

namespace tessellarium {

namespace {

class DeepLinkPlugin final : public CommandPlugin {
public:
    explicit DeepLinkPlugin(std::shared_ptr<DeepLinks> links)
        : CommandPlugin("deep-link"), links_(std::move(links)) {
        // Captures its own reference to the links, so the handler does not depend on the plugin
        // object. The answer is null before the first link, else a one-element array like the
        // event's payload.
        command("get_current", [links = links_](AppHandle&, Invoke& invoke) {
            auto current = links->current();
            if (!current)
                return (void)invoke.resolver.resolve(nullptr);
            invoke.resolver.resolve(nlohmann::json::array({*current}));
        });
    }
    Status initialize(AppHandle& app) override {
        app.managed().manage(links_);
        // A first start by a link makes that link the current one.
        links_->handle(app, app.arguments());
        return ok();
    }

private:
    std::shared_ptr<DeepLinks> links_;
};

// The test build's "--automation" belongs to the driver, not to the command line a user typed.
std::vector<std::string> user_arguments(const std::vector<std::string>& arguments) {
#ifdef TESSELLARIUM_TEST_BUILD
    std::vector<std::string> kept;
    for (const auto& argument : arguments) {
        if (argument != "--automation")
            kept.push_back(argument);
    }
    return kept;
#else
    return arguments;
#endif
}

}  // namespace

bool DeepLinks::handle(AppHandle& app, const std::vector<std::string>& given) {
    auto arguments = user_arguments(given);
    // Counted after user_arguments has filtered the list: program path plus one link gives 2,
    // while a link beside a file gives 3 and is left alone.
    if (arguments.size() != 2)
        return false;
    const std::string& link = arguments[1];
    if (!is_deep_link(link) || !looks_like_url(link))
        return false;
    {
        // The lock ends before the event goes out; a listener calling current() under it would
        // block on this non-recursive mutex.
        std::lock_guard lock(mutex_);
        current_ = link;
    }
    app.events().emit("deep-link://new-url", nlohmann::json::array({link}));
    return true;
}

std::optional<std::string> DeepLinks::current() {
    std::lock_guard lock(mutex_);
    return current_;
}

std::unique_ptr<Plugin> make_deep_link_plugin(std::shared_ptr<DeepLinks> links) {
    return std::make_unique<DeepLinkPlugin>(std::move(links));
}

void on_second_launch(AppHandle& app, const std::vector<std::string>& arguments,
                      const std::string& working_directory) {
    if (auto links = app.managed().get<DeepLinks>())
        links->handle(app, arguments);
    bool quick_note = std::find(arguments.begin(), arguments.end(), "--vedud") != arguments.end();
    bool deep_link =
        std::any_of(arguments.begin(), arguments.end(),
                    [](const std::string& argument) { return is_deep_link(argument); });
    // A link anywhere on the line overrides --vedud, even where handle() refused it for having
    // further arguments beside it.
    if (quick_note && !deep_link) {
        open_vedud_window(app);
        return;
    }
    // Queued before the event, so a front end that answers it with take_pending_opens finds the
    // paths.
    queue_pending_opens(absolutize_launch_args(arguments, working_directory), pending_opens());
    show_main_window(app, ShowReason::reveal, false);
    app.events().emit("markdown-open-pending", nullptr);
}

void queue_own_launch_files(AppHandle& app, const std::string& working_directory) {
    auto arguments = valid_unicode_arguments(app.arguments());
    // An empty directory makes absolutize_launch_args leave relative paths as they are.
    std::string directory = is_valid_utf8(working_directory) ? working_directory : std::string();
    queue_pending_opens(absolutize_launch_args(arguments, directory), pending_opens());
}

void take_pending_opens(AppHandle& app, Invoke& invoke) {
    auto scope = app.managed().get<OpenedFileScope>();
    auto paths = pending_opens().take();
    // With several files only the last is granted, though all are returned. Without a scope the
    // list is still emptied and answered, with no grant.
    if (!paths.empty() && scope) {
        scope->grant(paths.back());
        scope->grant(paths.back() + ".zq-tmp");
    }
    invoke.resolver.resolve(paths);
}

}  // namespace tessellarium
