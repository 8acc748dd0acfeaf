/*
 * Exercises the plugin's commands against a registrar that keeps its grabs in a map, so a test
 * presses a shortcut by calling the stored callback. `call` sends a command as the window "main"
 * and hands back the reply, which `error_of` reduces to an error text. The test is one sequence:
 * register, press, query, three refused registrations, then unregister_all, which must clear the
 * grab made at the start.
 */
#include "global_shortcut/global_shortcut_plugin.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "framework/testing_app.h"

namespace tessellarium {
namespace {

class GrabRecorder : public ShortcutRegistrar {
public:
    GrabOutcome grab(const Accelerator& accelerator, std::function<void()> on_press) override {
        std::string spelling = keybinder_spelling(accelerator);
        if (held_elsewhere.count(spelling))
            return GrabOutcome::taken;
        grabbed[spelling] = std::move(on_press);
        return GrabOutcome::grabbed;
    }
    void release(const Accelerator& accelerator) override {
        grabbed.erase(keybinder_spelling(accelerator));
    }
    std::set<std::string> held_elsewhere;
    std::map<std::string, std::function<void()>> grabbed;
};

struct Answer {
    std::optional<Reply> reply;
};

Answer call(Plugin& plugin, AppHandle& app, std::string command, nlohmann::json payload) {
    Answer answer;
    Invoke invoke;
    invoke.command = "plugin:global-shortcut|" + command;
    invoke.payload = std::move(payload);
    invoke.window_label = "main";
    // The resolver writes to a local by reference, so the plugin has to answer before `call`
    // returns.
    invoke.resolver = Resolver(invoke.command, [&answer](Reply reply) { answer.reply = reply; });
    EXPECT_TRUE(plugin.handle(app, command, invoke));
    return answer;
}

// Gives "" for a success and also for no reply at all; the checks on `grabbed` that follow tell
// the two apart.
std::string error_of(const Answer& answer) {
    return answer.reply && answer.reply->kind == Reply::Kind::error ? answer.reply->error : "";
}

TEST(GlobalShortcutPlugin, RegistersThroughTheFacilityAndPressesReachTheHandler) {
    testing::FakeApp app;
    auto registrar = std::make_shared<GrabRecorder>();
    registrar->held_elsewhere.insert("<Control>n");
    int presses = 0;
    auto plugin = make_global_shortcut_plugin(registrar, [&presses](AppHandle&) { ++presses; });
    ASSERT_TRUE(plugin->initialize(app));
    EXPECT_EQ(app.managed().get<ShortcutRegistrar>(), registrar);

    EXPECT_EQ(error_of(call(*plugin, app, "register", {{"shortcuts", {"Alt+Shift+Space"}}})), "");
    ASSERT_EQ(registrar->grabbed.count("<Alt><Shift>space"), 1u);
    registrar->grabbed["<Alt><Shift>space"]();
    EXPECT_EQ(presses, 1);
    // Registered as "Alt+Shift+Space" and still found here, so the query does not depend on letter
    // case.
    EXPECT_EQ(call(*plugin, app, "is_registered", {{"shortcut", "alt+shift+space"}}).reply->value,
              true);

    EXPECT_EQ(error_of(call(*plugin, app, "register", {{"shortcuts", {"Control+KeyN"}}})), "taken");
    EXPECT_EQ(error_of(call(*plugin, app, "register", {{"shortcuts", {"Hyper+Q"}}})), "invalid");
    // A bare string stands where the other calls pass a list. Some error must come back, but its
    // wording is left open.
    EXPECT_NE(error_of(call(*plugin, app, "register", {{"shortcuts", "Alt+Q"}})), "");

    EXPECT_EQ(error_of(call(*plugin, app, "unregister_all", nlohmann::json::object())), "");
    EXPECT_TRUE(registrar->grabbed.empty());
    EXPECT_EQ(call(*plugin, app, "is_registered", {{"shortcut", "Alt+Shift+Space"}}).reply->value,
              false);
}

}  // namespace
}  // namespace tessellarium
