/*
 * Follows the quick-note shortcut from the slot that holds it to what a press does to the windows.
 * `VedudShortcutSlot` runs over two back ends: a fake that grabs keys by spelling, and
 * `PortalShortcutRegistrar` over a fake portal that hands out numbered sessions. With both, a
 * failed change must leave nothing bound, not even the earlier shortcut. Presses are simulated by
 * calling the portal's stored handler, and the last test calls `on_global_shortcut` directly and
 * watches the "vedud" window and the toggle event.
 */
#include "global_shortcut/global_shortcut.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/testing_app.h"
#include "lib/main_show.h"
#include "vedud/vedud_window.h"

namespace tessellarium {
namespace {

class FakeRegistrar : public ShortcutRegistrar {
public:
    GrabOutcome grab(const Accelerator& accelerator, std::function<void()> on_press) override {
        std::string spelling = keybinder_spelling(accelerator);
        // A refused grab stores nothing, so `grabbed` holds just the shortcuts that are bound at
        // the moment.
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

// Answers as a desktop portal would; `bind_answer` is what its BindShortcuts request ends with.
class FakePortal : public ShortcutPortal {
public:
    bool offered() override { return present; }
    std::optional<std::string> create_session() override {
        if (!grants_sessions)
            return std::nullopt;
        // The number goes up with each granted session and is not reused after a close. Tests can
        // therefore name a session in advance: the first bind gets "/session/1", a rebind
        // "/session/2".
        std::string session = "/session/" + std::to_string(++sessions);
        open.insert(session);
        return session;
    }
    std::optional<Bound> bind(const std::string& session, const std::string& id,
                              const std::string& description,
                              const std::string& preferred_trigger) override {
        // A bind must name a session that is still open and carry a description to show the user.
        EXPECT_TRUE(open.count(session));
        EXPECT_FALSE(description.empty());
        triggers.push_back(preferred_trigger);
        if (!bind_answer)
            return std::nullopt;
        Bound bound = *bind_answer;
        // An accepted answer with no ids gets the requested id filled in, which is the normal
        // success. With `drops_shortcut` set the response stays 0 and the ids stay empty: the
        // portal agreed but left the shortcut out. Responses other than 0 pass through unchanged.
        if (bound.ids.empty() && bound.response == 0 && !drops_shortcut)
            bound.ids.push_back(id);
        return bound;
    }
    void close_session(const std::string& session) override { open.erase(session); }
    // Kept so that a test can play the portal and report a press for whatever session and id it
    // likes, including ones already closed.
    void set_activated_handler(
        std::function<void(const std::string&, const std::string&)> handler) override {
        activated = std::move(handler);
    }

    bool present = true;
    bool grants_sessions = true;
    bool drops_shortcut = false;
    // Response 0 is an accepted request. Without a value, the bind request gets no answer at all.
    std::optional<Bound> bind_answer = Bound{0, {}};
    int sessions = 0;
    std::set<std::string> open;
    std::vector<std::string> triggers;
    std::function<void(const std::string&, const std::string&)> activated;
};

TEST(VedudShortcutSlot, FailedChangesLeaveNoShortcut) {
    FakeRegistrar registrar;
    VedudShortcutSlot slot;
    registrar.held_elsewhere.insert("<Control>n");
    // Starts with a bound shortcut, so that the first failing case has something to lose.
    ASSERT_TRUE(slot.set(&registrar, "Alt+Shift+Space", [] {}));
    EXPECT_EQ(registrar.grabbed.count("<Alt><Shift>space"), 1u);

    struct Case {
        std::optional<std::string> accelerator;
        const char* error;  // null: success
    };
    // The cases share one slot and their order matters. Each failure follows a successful set, so
    // the empty `grabbed` after it shows that the earlier shortcut was let go. The last case
    // clears a slot that the "taken" failure already emptied, and that counts as success.
    for (auto [accelerator, error] : std::initializer_list<Case>{
             {"Shift+KeyA", "invalid"},
             {"Alt+Shift+Space", nullptr},
             {"nonsense", "invalid"},
             {"Alt+Shift+Space", nullptr},
             {"Control+KeyN", "taken"},
             {std::nullopt, nullptr},
         }) {
        auto set = slot.set(&registrar, accelerator, [] {});
        if (error) {
            ASSERT_FALSE(set);
            EXPECT_EQ(set.error(), error);
            // Both sides must agree: the registrar holds no grab and the slot reports no shortcut.
            EXPECT_TRUE(registrar.grabbed.empty());
            EXPECT_FALSE(slot.current());
        } else {
            EXPECT_TRUE(set);
        }
    }
    EXPECT_TRUE(registrar.grabbed.empty());
}

TEST(PortalShortcuts, AFailedBindAnswersThePortalsResultNeverTaken) {
    struct Case {
        const char* name;
        std::function<void(FakePortal&)> setup;
        const char* error;
    };
    // A missing portal gives "unavailable" and the other failures give "refused". "taken" does not
    // occur here, because the portal's answers do not say that another program holds the keys.
    const Case cases[] = {
        {"no portal or no global shortcuts", [](FakePortal& p) { p.present = false; },
         "unavailable"},
        {"no session", [](FakePortal& p) { p.grants_sessions = false; }, "refused"},
        {"the user cancelled",
         [](FakePortal& p) {
             p.bind_answer = ShortcutPortal::Bound{1, {}};
         },
         "refused"},
        {"the portal ended it",
         [](FakePortal& p) {
             p.bind_answer = ShortcutPortal::Bound{2, {}};
         },
         "refused"},
        {"no answer", [](FakePortal& p) { p.bind_answer.reset(); }, "refused"},
        {"bound without the shortcut", [](FakePortal& p) { p.drops_shortcut = true; }, "refused"},
    };
    for (const auto& [name, setup, error] : cases) {
        auto portal = std::make_shared<FakePortal>();
        PortalShortcutRegistrar registrar(portal);
        VedudShortcutSlot slot;
        int presses = 0;
        ASSERT_TRUE(slot.set(&registrar, "Alt+Shift+Space", [&] { ++presses; })) << name;
        // The portal turns bad only after the first bind has worked, so the second `set` has a
        // live binding to give up.
        setup(*portal);
        auto set = slot.set(&registrar, "Control+KeyN", [&] { ++presses; });
        ASSERT_FALSE(set) << name;
        EXPECT_EQ(set.error(), error) << name;
        // The old binding went first and the refused one left no session behind.
        EXPECT_TRUE(portal->open.empty()) << name;
        EXPECT_FALSE(slot.current()) << name;
        // A late press from the first session must not reach the callback that was bound to it.
        portal->activated("/session/1", "quick-note");
        EXPECT_EQ(presses, 0) << name;
        // A bad accelerator is still "invalid" first.
        EXPECT_EQ(slot.set(&registrar, "Shift+KeyA", [] {}).error(), "invalid") << name;
    }

    struct Route {
        bool x11_display;
        bool wayland_session;
        bool grabs;
    };
    // Key grabs count as reaching every program in one case: an X11 display without a Wayland
    // session. With neither of them the answer is false too.
    const Route routes[] = {
        {true, false, true},
        {true, true, false},  // XWayland: grabs see only X11 windows' keys
        {false, true, false},
        {false, false, false},
    };
    for (auto [x11_display, wayland_session, grabs] : routes)
        EXPECT_EQ(key_grabs_reach_every_program(x11_display, wayland_session), grabs)
            << x11_display << wayland_session;
}

TEST(PortalShortcuts, ABoundShortcutFiresOnlyForItsOwnSessionUntilReleased) {
    auto portal = std::make_shared<FakePortal>();
    PortalShortcutRegistrar registrar(portal);
    VedudShortcutSlot slot;
    int presses = 0;
    ASSERT_TRUE(slot.set(&registrar, "Alt+Shift+Space", [&] { ++presses; }));
    ASSERT_TRUE(slot.set(&registrar, "Control+Super+KeyN", [&] { ++presses; }));
    // The portal gets its own spelling of each trigger: Control becomes CTRL, Super becomes LOGO,
    // and KeyN becomes a plain n.
    EXPECT_EQ(portal->triggers, (std::vector<std::string>{"ALT+SHIFT+space", "CTRL+LOGO+n"}));
    // The second `set` closed "/session/1" before the test looks, so one shortcut never leaves two
    // sessions open.
    EXPECT_EQ(portal->open, (std::set<std::string>{"/session/2"}));

    portal->activated("/session/1", "quick-note");  // the released binding's session
    portal->activated("/session/2", "other");
    EXPECT_EQ(presses, 0);
    // Session and id both match now; each of the two presses above had one of them wrong.
    portal->activated("/session/2", "quick-note");
    EXPECT_EQ(presses, 1);

    // The gate lets the binding go and binds it again in a new session.
    slot.suspend(&registrar);
    EXPECT_TRUE(portal->open.empty());
    portal->activated("/session/2", "quick-note");
    EXPECT_EQ(presses, 1);
    // The callback is handed over again on resume, while the accelerator comes from the slot. The
    // new bind opens the third session, so the press below must name "/session/3".
    slot.resume(&registrar, [&] { ++presses; });
    portal->activated("/session/3", "quick-note");
    EXPECT_EQ(presses, 2);

    // Setting no accelerator is how a shortcut is removed, and it has to close the session as
    // well.
    ASSERT_TRUE(slot.set(&registrar, std::nullopt, [] {}));
    EXPECT_TRUE(portal->open.empty());
    portal->activated("/session/3", "quick-note");
    EXPECT_EQ(presses, 2);
}

TEST(VedudShortcutSlot, GateSuspendsAndResumes) {
    FakeRegistrar registrar;
    VedudShortcutSlot slot;
    ASSERT_TRUE(slot.set(&registrar, "Alt+Shift+Space", [] {}));
    slot.suspend(&registrar);
    EXPECT_TRUE(registrar.grabbed.empty());
    // Suspending drops the grab but keeps the accelerator in the slot. `resume` is given no
    // accelerator, so it depends on that remembered value.
    EXPECT_TRUE(slot.current());
    slot.resume(&registrar, [] {});
    EXPECT_EQ(registrar.grabbed.size(), 1u);
}

// Gives the window code a desktop with one monitor, no pointer position and no foreground window.
// Focus is the one answer the test changes.
class FocusPlatform : public VedudPlatform {
public:
    std::optional<ScreenPoint> pointer() override { return std::nullopt; }
    std::vector<MonitorArea> monitors() override { return {{0, 0, 800, 600, 1.0}}; }
    std::optional<std::uint64_t> foreground_window() override { return std::nullopt; }
    void activate_window(std::uint64_t) override {}
    void move_window(Window&, int, int) override {}
    std::optional<bool> is_focused(Window&) override { return focused; }
    void focus_when_shown(Window&) override {}
    // Three states: focused, not focused, and no value for a query that failed.
    std::optional<bool> focused = false;
};

TEST(GlobalShortcut, PressTogglesTheQuickNoteWindowOrTellsAFocusedMain) {
    // This state lives outside the `FakeApp`, so what an earlier test left in it could change the
    // outcome here.
    reset_main_show_state_for_tests();
    testing::FakeApp app;
    auto platform = std::make_shared<FocusPlatform>();
    // The managed state is looked up by type, so the fake is stored as `VedudPlatform` and not as
    // its own class.
    app.managed().manage(std::static_pointer_cast<VedudPlatform>(platform));
    auto main = app.add_window("main");
    int toggles = 0;
    app.events().listen_in_host("zq-vedud-toggle",
                                [&](const nlohmann::json&, const std::string&) { ++toggles; });
    IpcGate gate;

    // No "vedud" window exists yet, so the first press has to create it as well as show it. The
    // second press finds it visible and hides it.
    on_global_shortcut(app, gate);
    ASSERT_TRUE(app.windows.count("vedud"));
    EXPECT_TRUE(app.windows.at("vedud")->visible);
    on_global_shortcut(app, gate);
    EXPECT_FALSE(app.windows.at("vedud")->visible);

    // "main" visible and focused: the press is its own; a failed focus query counts as no.
    main->visible = true;
    platform->focused = true;
    on_global_shortcut(app, gate);
    // The press went out as an event for the front end, so the quick-note window stays hidden.
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(app.windows.at("vedud")->visible);
    platform->focused = std::nullopt;
    on_global_shortcut(app, gate);
    EXPECT_TRUE(app.windows.at("vedud")->visible);

    // While the gate is held a press does nothing: the window stays visible and the toggle count
    // stays at 1. The hold has to outlive the call, hence the named variable.
    auto hold = gate.hold();
    on_global_shortcut(app, gate);
    EXPECT_TRUE(app.windows.at("vedud")->visible);
    EXPECT_EQ(toggles, 1);
}

}  // namespace
}  // namespace tessellarium
