/*
 * Keeps window placements across runs: a JSON file is parsed into a map by label when the store is
 * built, windows are placed from that map, and the map is written back whole. The plugin drives
 * this from framework callbacks. A created window is restored, moves and resizes change the map in
 * memory, and a close request, a destroyed window or exit writes the file. One mutex guards the
 * map. The plugin has no store before initialize runs, so its callbacks test for one first.
 */
#include "window_state/window_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "files/replace_file.h"
#include "framework/app_handle.h"
#include "framework/managed_state.h"

namespace tessellarium::window_state {

namespace fs = std::filesystem;

namespace {

// Coordinates beyond this are not a placement any screen could show.
constexpr long long coordinate_limit = 1 << 20;

// Fails on a missing key, a non-integer, or a value outside plus or minus 1048576, and then leaves
// out untouched. The range is checked in long long before the cast, so the narrowing to int cannot
// change the value. With positive set, 0 is refused as well.
bool read_int(const nlohmann::json& entry, const char* key, int& out, bool positive) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer())
        return false;
    auto value = found->get<long long>();
    if (value > coordinate_limit || value < -coordinate_limit || (positive && value <= 0))
        return false;
    out = static_cast<int>(value);
    return true;
}

// Unlike read_int, a missing key counts as success and out keeps the value the caller put there.
// Only a key that is present with another type fails.
bool read_bool(const nlohmann::json& entry, const char* key, bool& out) {
    auto found = entry.find(key);
    if (found == entry.end())
        return true;  // absent: the default stands
    if (!found->is_boolean())
        return false;
    out = found->get<bool>();
    return true;
}

}  // namespace

SavedWindows parse_window_states(std::string_view text) {
    SavedWindows windows;
    // The false argument turns off exceptions: bad text gives a discarded value, which the next
    // test turns into an empty map.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return windows;
    for (const auto& [label, entry] : parsed.items()) {
        if (!entry.is_object())
            continue;
        // Created afresh for each entry, so a flag the entry leaves out takes the struct's default
        // and not the value of the entry before. One bad field drops this entry alone.
        WindowGeometry geometry;
        if (!read_int(entry, "x", geometry.x, false) || !read_int(entry, "y", geometry.y, false) ||
            !read_int(entry, "width", geometry.width, true) ||
            !read_int(entry, "height", geometry.height, true) ||
            !read_bool(entry, "maximized", geometry.maximized) ||
            !read_bool(entry, "decorated", geometry.decorated) ||
            !read_bool(entry, "fullscreen", geometry.fullscreen))
            continue;
        windows.emplace(label, geometry);
    }
    return windows;
}

std::string serialize_window_states(const SavedWindows& windows) {
    // Starts as an object and not as null, so an empty map is written as {} and passes the
    // is_object test when read back.
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [label, geometry] : windows) {
        document[label] = {{"x", geometry.x},
                           {"y", geometry.y},
                           {"width", geometry.width},
                           {"height", geometry.height},
                           {"maximized", geometry.maximized},
                           {"decorated", geometry.decorated},
                           {"fullscreen", geometry.fullscreen}};
    }
    return document.dump();
}

SavedWindows load_window_states(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return {};
    std::ostringstream text;
    text << stream.rdbuf();
    // An empty file gives empty text, which parses to no windows, the same result as a file that
    // cannot be opened.
    return parse_window_states(text.str());
}

Status save_window_states(const fs::path& file, const SavedWindows& windows) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return fail("cannot create " + file.parent_path().string() + ": " + error.message());
    // A name of this process's own, so two saves never share a temporary file.
    fs::path temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    if (auto failure = files::replace_file(file, temporary, serialize_window_states(windows), 0600))
        return fail("cannot save " + file.string() + ": " + std::strerror(failure->code));
    return ok();
}

bool placement_on_screen(const WindowGeometry& geometry, const std::vector<ScreenArea>& monitors) {
    if (monitors.empty())
        return true;
    // The sums are made in long long, since x plus width could overflow an int. All four
    // comparisons are strict, so sharing an edge is not overlap: on a monitor starting at x 0, a
    // window at x -790 and 800 wide ends at 10 and shows, while one at x -800 ends at 0 and does
    // not.
    long long left = geometry.x, top = geometry.y;
    long long right = left + geometry.width, bottom = top + geometry.height;
    return std::any_of(monitors.begin(), monitors.end(), [&](const ScreenArea& area) {
        long long area_right = static_cast<long long>(area.x) + area.width;
        long long area_bottom = static_cast<long long>(area.y) + area.height;
        return left < area_right && right > area.x && top < area_bottom && bottom > area.y;
    });
}

// Members are initialized in the order the class declares them, so file_ must stay declared before
// windows_, which is loaded from it.
WindowStateStore::WindowStateStore(fs::path file, Options options)
    : file_(std::move(file)), options_(std::move(options)), windows_(load_window_states(file_)) {}

// Labels must match exactly, including case. No lock is taken because options_ does not change
// after construction.
bool WindowStateStore::tracks(std::string_view label) const {
    return std::find(options_.excluded_labels.begin(), options_.excluded_labels.end(), label) ==
           options_.excluded_labels.end();
}

bool WindowStateStore::restore(Window& window) {
    if (!tracks(window.label()))
        return false;
    // The record is copied out and the lock released before the window is called. If applying the
    // geometry led to a moved or resized event on this thread, record would lock the same
    // non-recursive mutex again and hang.
    WindowGeometry saved;
    {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(window.label());
        if (found == windows_.end())
            return false;
        saved = found->second;
    }
    // Visibility is masked out here too, so it is not applied even when the options ask for it.
    unsigned parts = options_.parts & ~window_state_visible;
    // A monitor that has since gone would leave the window off every screen.
    if (!placement_on_screen(saved, window.monitors()))
        parts &= ~window_state_position;
    return window.apply_geometry(saved, parts);
}

void WindowStateStore::record(Window& window) {
    if (!tracks(window.label()))
        return;
    // The window is asked before the lock is taken. A size of zero or less is not recorded,
    // because read_int would refuse the whole entry at the next load and the earlier placement
    // would be lost with it.
    auto current = window.geometry();
    if (!current || current->width <= 0 || current->height <= 0)
        return;
    std::lock_guard lock(mutex_);
    auto& saved = windows_[window.label()];
    // Only the kept parts change; the rest of an earlier record stays as it was.
    if (options_.parts & window_state_size) {
        saved.width = current->width;
        saved.height = current->height;
    }
    if (options_.parts & window_state_position) {
        saved.x = current->x;
        saved.y = current->y;
    }
    if (options_.parts & window_state_maximized)
        saved.maximized = current->maximized;
    if (options_.parts & window_state_decorations)
        saved.decorated = current->decorated;
    if (options_.parts & window_state_fullscreen)
        saved.fullscreen = current->fullscreen;
}

// Each record call and the final save take the mutex themselves, so it must not be held here. Null
// pointers are passed over.
Status WindowStateStore::save(const std::vector<std::shared_ptr<Window>>& open_windows) {
    for (const auto& window : open_windows) {
        if (window)
            record(*window);
    }
    return save();
}

Status WindowStateStore::save() {
    // One save at a time, so an older state never lands after a newer one.
    std::lock_guard lock(mutex_);
    // The lock is held through the file write, so a record call on another thread waits until the
    // write is done.
    return save_window_states(file_, windows_);
}

// Returns a copy, so the caller can walk it without the lock while windows go on changing.
SavedWindows WindowStateStore::saved() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

namespace {

std::vector<std::shared_ptr<Window>> open_windows(AppHandle& app) {
    std::vector<std::shared_ptr<Window>> windows;
    for (const auto& label : app.window_labels()) {
        // A label whose window can no longer be found is left out of the result.
        if (auto window = app.window(label))
            windows.push_back(std::move(window));
    }
    return windows;
}

class WindowStatePlugin final : public Plugin {
public:
    explicit WindowStatePlugin(Options options) : options_(std::move(options)) {}

    std::string_view name() const override { return "window-state"; }

    Status initialize(AppHandle& app) override {
        store_ = std::make_shared<WindowStateStore>(app.directories().roaming / options_.file_name,
                                                    options_);
        // The managed state shares ownership of the store, which lets save_all_window_states find
        // it by type without the plugin.
        app.managed().manage(store_);
        return ok();
    }

    bool handle(AppHandle&, std::string_view, Invoke&) override { return false; }

    void window_created(AppHandle&, Window& window) override {
        if (store_)
            store_->restore(window);
    }

    void window_event(AppHandle&, Window& window, const WindowEvent& event) override {
        if (!store_)
            return;
        switch (event.kind) {
            case WindowEvent::Kind::resized:
            case WindowEvent::Kind::moved:
                // Only memory changes here. A drag can send many of these events, and none of them
                // touches the disk.
                store_->record(window);
                break;
            case WindowEvent::Kind::close_requested:
                store_->record(window);
                (void)store_->save();
                break;
            case WindowEvent::Kind::destroyed:
                // The window is not asked for its geometry any more; what was recorded earlier is
                // written. An excluded window causes no write here.
                if (store_->tracks(window.label()))
                    (void)store_->save();
                break;
            default:
                break;
        }
    }

    void run_event(AppHandle& app, RunEvent event) override {
        // Windows still open at exit may have had no close request, so they are recorded once more
        // before the write.
        if (store_ && event == RunEvent::exit)
            (void)store_->save(open_windows(app));
    }

private:
    Options options_;
    std::shared_ptr<WindowStateStore> store_;
};

}  // namespace

std::unique_ptr<Plugin> make_window_state_plugin(Options options) {
    return std::make_unique<WindowStatePlugin>(std::move(options));
}

void save_all_window_states(AppHandle& app) {
    // Does nothing when no store was placed in the managed state. A failed save is dropped, as in
    // the plugin's callbacks.
    if (auto store = app.managed().get<WindowStateStore>())
        (void)store->save(open_windows(app));
}

}  // namespace tessellarium::window_state
