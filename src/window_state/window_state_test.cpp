/*
 * Tests the state file, the on-screen check and the plugin. The first group calls the parse, save,
 * load and overlap functions directly. The second drives the plugin through its callbacks with a
 * fake app and fake windows, then looks at what was applied to the window or written to the file.
 * Each test works in a temporary folder of its own, which stands in for the app's roaming
 * directory.
 */
#include "window_state/window_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "framework/testing_app.h"

namespace tessellarium::window_state {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test and deletes it with its contents at the end. Errors in the
// deletion are ignored, so they cannot fail a test.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "window-state-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

bool same(const WindowGeometry& a, const WindowGeometry& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.maximized == b.maximized && a.decorated == b.decorated && a.fullscreen == b.fullscreen;
}

TEST(WindowStateFile, ReadsSoundEntriesAndSkipsTheRest) {
    struct Case {
        const char* text;
        std::vector<std::string> labels;
    };
    // Entry e shows that a flag of the wrong type drops the entire entry, while the main entry
    // beside the bad ones is still read.
    const Case cases[] = {
        {"", {}},
        {"not json", {}},
        {"[1,2]", {}},
        {R"({"main":{"x":10,"y":-20,"width":800,"height":600}})", {"main"}},
        // A zero or negative size, a fractional or text coordinate and an absurd one are dropped.
        {R"({"a":{"x":0,"y":0,"width":0,"height":600},"b":{"x":1.5,"y":0,"width":9,"height":9},
             "c":{"x":"1","y":0,"width":9,"height":9},"d":{"x":99999999,"y":0,"width":9,"height":9},
             "e":{"x":0,"y":0,"width":9,"height":9,"maximized":"yes"},"main":{"x":0,"y":0,
             "width":9,"height":9}})",
         {"main"}},
    };
    for (const auto& test : cases) {
        auto read = parse_window_states(test.text);
        std::vector<std::string> labels;
        // The map is ordered by label, so the expected lists have to be in sorted order too.
        for (const auto& [label, geometry] : read)
            labels.push_back(label);
        EXPECT_EQ(labels, test.labels) << test.text;
    }
    // The three flags are absent from this text, so the values checked are the defaults of
    // WindowGeometry.
    auto read = parse_window_states(R"({"main":{"x":10,"y":-20,"width":800,"height":600}})");
    EXPECT_TRUE(read.at("main").decorated);
    EXPECT_FALSE(read.at("main").maximized);
}

TEST(WindowStateFile, RoundTripReplacesTheFileWhole) {
    TemporaryFolder folder;
    // The nested directory does not exist yet, so the first save has to create it. The negative x
    // below is a valid place, as on a monitor to the left of the main one.
    fs::path file = folder.path / "nested" / ".window-state.json";
    SavedWindows windows{{"main", {-1200, 40, 1024, 700, true, false, false}},
                         {"other", {5, 6, 7, 8, false, true, true}}};
    ASSERT_TRUE(save_window_states(file, windows));
    // Saving again with one window fewer shows that the old file is replaced and not merged: only
    // main may come back.
    windows.erase("other");
    ASSERT_TRUE(save_window_states(file, windows));
    auto read = load_window_states(file);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(same(read.at("main"), windows.at("main")));
    // Only the state file is left: no temporary sibling.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
    EXPECT_TRUE(load_window_states(folder.path / "missing.json").empty());
}

TEST(WindowStateFile, PositionIsTrustedOnlyOnAMonitor) {
    // The monitors lie side by side. The second covers x from 1920 to 4480 and y from 0 to 1440,
    // so a window at 3000, 1000 overlaps it although its bottom, 1600, hangs below, and one
    // starting at x 4480 only touches its right edge.
    std::vector<ScreenArea> monitors{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    struct Case {
        WindowGeometry geometry;
        bool shown;
    };
    const Case cases[] = {
        {{100, 100, 800, 600}, true},   {{3000, 1000, 800, 600}, true},  // second monitor
        {{-790, 10, 800, 600}, true},                                    // a strip still on screen
        {{-800, 10, 800, 600}, false},                                   // touches the edge only
        {{4480, 0, 800, 600}, false},                                    // right of every monitor
        {{100, 1440, 800, 600}, false},                                  // below
    };
    for (const auto& test : cases)
        EXPECT_EQ(placement_on_screen(test.geometry, monitors), test.shown) << test.geometry.x;
    // With an empty monitor list even a far-off position is accepted.
    EXPECT_TRUE(placement_on_screen({-5000, -5000, 10, 10}, {}));
}

// Gives each test a fake app whose roaming directory is the temporary folder, so state_file names
// the file the plugin reads and writes under its default options.
class WindowStatePluginTest : public ::testing::Test {
protected:
    void SetUp() override { app.folders.roaming = folder.path; }

    // Each call acts as a new run: initialize builds a new store, which reads the state file at
    // that moment. A file a test prepares must therefore be written before this call.
    std::unique_ptr<Plugin> start() {
        auto plugin = make_window_state_plugin({{"about", "vedud"}});
        EXPECT_TRUE(plugin->initialize(app));
        return plugin;
    }

    fs::path state_file() const { return folder.path / ".window-state.json"; }

    TemporaryFolder folder;
    testing::FakeApp app;
};

TEST_F(WindowStatePluginTest, PlacementSavedOnCloseComesBackNextRunHidden) {
    {
        auto plugin = start();
        auto main = app.windows["main"] = std::make_shared<testing::FakeWindow>("main");
        plugin->window_created(app, *main);
        EXPECT_TRUE(main->applied.empty());  // nothing saved yet: the configuration stands
        // The two placements differ on purpose. The resized event records the first in memory; the
        // close request then records the second and writes it, so the next run must see 320, 210
        // and the maximized flag.
        main->placement = WindowGeometry{300, 200, 1000, 700, false, true, false};
        plugin->window_event(app, *main, {WindowEvent::Kind::resized, 1000, 700});
        main->placement = WindowGeometry{320, 210, 1000, 700, true, true, false};
        plugin->window_event(app, *main, {WindowEvent::Kind::close_requested});
    }
    app.windows.clear();
    auto plugin = start();
    auto main = std::make_shared<testing::FakeWindow>("main");
    // The screen holds the saved position, so restore keeps the position part.
    main->screens = {{0, 0, 1920, 1080}};
    plugin->window_created(app, *main);
    ASSERT_EQ(main->applied.size(), 1u);
    EXPECT_TRUE(same(main->applied[0].first, {320, 210, 1000, 700, true, true, false}));
    // The plugin runs with the default parts and nothing is dropped, so the mask equals
    // kept_parts, without visibility.
    EXPECT_EQ(main->applied[0].second, 0x37u);
    EXPECT_FALSE(main->visible);
    EXPECT_TRUE(main->calls.empty());  // never shown by the restore
}

TEST_F(WindowStatePluginTest, OffScreenPositionDroppedAndExcludedWindowsNeverKept) {
    // Both records are in the file before the store reads it. The one for vedud stands for a label
    // that was saved first and excluded later.
    ASSERT_TRUE(save_window_states(
        state_file(), {{"main", {5000, 5000, 900, 600}}, {"vedud", {1, 1, 400, 300}}}));
    auto plugin = start();
    auto main = std::make_shared<testing::FakeWindow>("main");
    main->screens = {{0, 0, 1920, 1080}};
    plugin->window_created(app, *main);
    ASSERT_EQ(main->applied.size(), 1u);
    // At 5000, 5000 the window misses the 1920 by 1080 screen, so only the position is withheld;
    // the size is still applied.
    EXPECT_EQ(main->applied[0].second & window_state_position, 0u);
    EXPECT_NE(main->applied[0].second & window_state_size, 0u);

    auto vedud = std::make_shared<testing::FakeWindow>("vedud");
    plugin->window_created(app, *vedud);
    EXPECT_TRUE(vedud->applied.empty());
    vedud->placement = WindowGeometry{9, 9, 999, 999};
    // The close request still writes the file, but record skips the excluded label. Its old entry
    // was loaded with the rest of the map, so it is written back unchanged.
    plugin->window_event(app, *vedud, {WindowEvent::Kind::close_requested});
    EXPECT_TRUE(same(load_window_states(state_file()).at("vedud"), {1, 1, 400, 300}));
}

TEST_F(WindowStatePluginTest, UpdateRestartAndExitSaveTheOpenWindows) {
    auto plugin = start();
    // The window has to be registered in the app, because both saves find open windows through the
    // app's labels.
    auto main = app.windows["main"] = std::make_shared<testing::FakeWindow>("main");
    main->placement = WindowGeometry{10, 20, 640, 480, false, false, true};
    save_all_window_states(app);
    EXPECT_TRUE(same(load_window_states(state_file()).at("main"), *main->placement));

    // No window event follows this change, so the new placement can reach the file only if the
    // exit event records the window itself.
    main->placement = WindowGeometry{11, 22, 700, 500};
    plugin->run_event(app, RunEvent::exit);
    EXPECT_TRUE(same(load_window_states(state_file()).at("main"), *main->placement));
}

}  // namespace
}  // namespace tessellarium::window_state
