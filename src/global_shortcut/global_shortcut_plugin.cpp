/*
 * Offers the global-shortcut commands to register, unregister and query shortcuts, all served by
 * one registrar that may be absent. Each command that takes shortcuts parses them before it locks
 * the mutex, then works on the map of what this plugin has grabbed. A press of any of them runs
 * the single handler given at construction. Initialization also shares the registrar through the
 * app's managed state, where the quick-note shortcut code looks it up.
 */
#include "global_shortcut/global_shortcut_plugin.h"

#include <map>
#include <mutex>

#include "framework/arguments.h"
#include "framework/command_plugin.h"

namespace tessellarium {

namespace {

class GlobalShortcutPlugin final : public CommandPlugin {
public:
    GlobalShortcutPlugin(std::shared_ptr<ShortcutRegistrar> registrar,
                         std::function<void(AppHandle&)> handler)
        : CommandPlugin("global-shortcut"),
          registrar_(std::move(registrar)),
          handler_(std::move(handler)) {
        command("register", [this](AppHandle& app, Invoke& invoke) {
            auto shortcuts = read_argument<std::vector<std::string>>(invoke, "shortcuts");
            if (!shortcuts)
                return (void)invoke.resolver.reject(shortcuts.error());
            // Parsing the whole list first means one bad text rejects the request before anything
            // is grabbed.
            auto parsed = parse_all(*shortcuts);
            if (!parsed)
                return (void)invoke.resolver.reject(parsed.error());
            std::lock_guard lock(mutex_);
            for (const auto& accelerator : *parsed) {
                auto key = keybinder_spelling(accelerator);
                // A shortcut already held is skipped and counts as success, whether it comes from
                // an earlier call or twice in one list; "Alt+n" and "ALT+KeyN" both have the key
                // "<Alt>n".
                if (registered_.count(key))
                    continue;
                // Asked only when something is to be grabbed, so an empty list resolves even
                // without a registrar.
                if (!registrar_)
                    return (void)invoke.resolver.reject("unavailable");
                // The handler is not told which shortcut was pressed. An empty handler makes the
                // press do nothing.
                auto outcome = registrar_->grab(accelerator, [this, &app] {
                    if (handler_)
                        handler_(app);
                });
                if (outcome != GrabOutcome::grabbed)
                    return (void)invoke.resolver.reject(grab_error(outcome));
                // Recorded only after the grab succeeded, so unregister never releases a shortcut
                // this plugin failed to get.
                registered_.emplace(key, accelerator);
            }
            invoke.resolver.resolve(nullptr);
        });
        command("unregister", [this](AppHandle&, Invoke& invoke) {
            auto shortcuts = read_argument<std::vector<std::string>>(invoke, "shortcuts");
            if (!shortcuts)
                return (void)invoke.resolver.reject(shortcuts.error());
            auto parsed = parse_all(*shortcuts);
            if (!parsed)
                return (void)invoke.resolver.reject(parsed.error());
            std::lock_guard lock(mutex_);
            for (const auto& accelerator : *parsed) {
                // erase returns 0 for a shortcut not in the map, so nothing is released for it and
                // the command still resolves.
                if (registered_.erase(keybinder_spelling(accelerator)) && registrar_)
                    registrar_->release(accelerator);
            }
            invoke.resolver.resolve(nullptr);
        });
        command("unregister_all", [this](AppHandle&, Invoke& invoke) {
            std::lock_guard lock(mutex_);
            // Release has to come before clear, because the loop reads the accelerators from the
            // map.
            for (const auto& [key, accelerator] : registered_) {
                if (registrar_)
                    registrar_->release(accelerator);
            }
            registered_.clear();
            invoke.resolver.resolve(nullptr);
        });
        command("is_registered", [this](AppHandle&, Invoke& invoke) {
            auto shortcut = read_argument<std::string>(invoke, "shortcut");
            if (!shortcut)
                return (void)invoke.resolver.reject(shortcut.error());
            auto parsed = parse_accelerator(*shortcut);
            if (!parsed)
                return (void)invoke.resolver.reject("invalid");
            std::lock_guard lock(mutex_);
            // Answers from this plugin's own map; a shortcut grabbed through the quick-note slot
            // does not show up here.
            invoke.resolver.resolve(registered_.count(keybinder_spelling(*parsed)) > 0);
        });
    }

    // Without a registrar nothing is put into the managed state, and initialization still
    // succeeds.
    Status initialize(AppHandle& app) override {
        if (registrar_)
            app.managed().manage(registrar_);
        return ok();
    }

private:
    // All or nothing: the first text that does not parse fails the list. An empty list gives an
    // empty result.
    static Result<std::vector<Accelerator>> parse_all(const std::vector<std::string>& texts) {
        std::vector<Accelerator> parsed;
        for (const auto& text : texts) {
            auto accelerator = parse_accelerator(text);
            if (!accelerator)
                return fail("invalid");
            parsed.push_back(std::move(*accelerator));
        }
        return parsed;
    }

    // May be null, so every use tests it first. Shared with the managed state after initialize.
    std::shared_ptr<ShortcutRegistrar> registrar_;
    std::function<void(AppHandle&)> handler_;
    // Guards registered_, and is held across grab and release so that the map and the actual grabs
    // change together.
    std::mutex mutex_;
    // Keyed by the keybinder spelling, which is the same for every way of typing a shortcut; the
    // value is what release needs.
    std::map<std::string, Accelerator> registered_;
};

}  // namespace

std::unique_ptr<Plugin> make_global_shortcut_plugin(std::shared_ptr<ShortcutRegistrar> registrar,
                                                    std::function<void(AppHandle&)> handler) {
    return std::make_unique<GlobalShortcutPlugin>(std::move(registrar), std::move(handler));
}

}  // namespace tessellarium
