/*
 * Checks the event bus with a recording function in place of a web view, so the scripts it would
 * run can be read as text. Delivery happens within the emit call, which is why the results can be
 * examined right after it. The cases cover targets, removal, host listeners and refused names.
 */
#include "framework/events.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

struct Delivered {
    std::string label;
    std::string script;
};

TEST(EventBus, EmitReachesListenersByTargetWithSourceLabel) {
    std::vector<Delivered> delivered;
    EventBus bus([&](const std::string& label, const std::string& script) {
        delivered.push_back({label, script});
    });
    // The handler numbers differ so that a script shows whose callback it runs.
    auto main_listener = bus.listen("zq-tray", "main", std::nullopt, 5);
    auto vedud_listener = bus.listen("zq-tray", "vedud", std::nullopt, 6);
    ASSERT_TRUE(main_listener && vedud_listener);

    ASSERT_TRUE(bus.emit("zq-tray", true, "main"));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].label, "main");
    EXPECT_NE(delivered[0].script.find("runCallback(5,"), std::string::npos);
    EXPECT_NE(delivered[0].script.find("\"windowLabel\":\"main\""), std::string::npos);
    EXPECT_NE(delivered[0].script.find("\"payload\":true"), std::string::npos);

    delivered.clear();
    ASSERT_TRUE(bus.emit_to("vedud", "zq-tray", false));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].label, "vedud");
    // No source was given, so the label is the empty one that stands for the host.
    EXPECT_NE(delivered[0].script.find("\"windowLabel\":\"\""), std::string::npos);

    delivered.clear();
    bus.unlisten("zq-tray", *vedud_listener);
    // Only the listener of "main" is left and nothing listens for "other", so two emissions make
    // one delivery.
    bus.emit("zq-tray", 1);
    bus.emit("other", 1);
    EXPECT_EQ(delivered.size(), 1u);

    delivered.clear();
    bus.forget_webview("main");
    bus.emit("zq-tray", 1);
    EXPECT_TRUE(delivered.empty());
}

TEST(EventBus, ListenerWithExplicitTargetAndHostListeners) {
    std::vector<Delivered> delivered;
    EventBus bus([&](const std::string& label, const std::string& script) {
        delivered.push_back({label, script});
    });
    ASSERT_TRUE(bus.listen("e", "main", std::string("vedud"), 1));
    // The explicit target replaces the listener's own label, so an event sent to "main", where it
    // lives, passes it by.
    bus.emit_to("main", "e", nullptr);
    EXPECT_TRUE(delivered.empty());
    bus.emit_to("vedud", "e", nullptr);
    EXPECT_EQ(delivered.size(), 1u);

    std::vector<std::string> sources;
    ASSERT_TRUE(bus.listen_in_host(
        "e", [&](const nlohmann::json&, const std::string& source) { sources.push_back(source); }));
    // The page listener hears this too, but sources records the host's call alone.
    bus.emit("e", nullptr, "vedud");
    EXPECT_EQ(sources, std::vector<std::string>{"vedud"});
}

TEST(EventBus, RefusesNamesThatCouldEscapeTheScript) {
    EventBus bus(
        [](const std::string&, const std::string&) { FAIL() << "nothing may be delivered"; });
    for (const char* name : {"", "a b", "x');alert(1);//", "ü"})
        EXPECT_FALSE(bus.listen(name, "main", std::nullopt, 1)) << name;
    EXPECT_FALSE(bus.emit("bad name", nullptr));
    // Uses all four permitted punctuation marks and a digit.
    EXPECT_TRUE(valid_event_name("zq-vedud/open:now_1"));
}

}  // namespace
}  // namespace tessellarium
