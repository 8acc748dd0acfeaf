#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.h"
#include "framework/result.h"
#include "framework/window.h"

namespace tessellarium::window_state {

// Size, position, maximized, decorations and fullscreen; visibility is never kept, so a window
// built hidden stays hidden until the program shows it.
constexpr unsigned kept_parts = window_state_size | window_state_position | window_state_maximized |
                                window_state_decorations | window_state_fullscreen;

// The saved placements by window label.
using SavedWindows = std::map<std::string, WindowGeometry, std::less<>>;

// Reads the state file's text. An unreadable file or a malformed entry is skipped, never an error:
// a window without a saved state opens as configured.
SavedWindows parse_window_states(std::string_view text);
std::string serialize_window_states(const SavedWindows& windows);

SavedWindows load_window_states(const std::filesystem::path& file);
// Replaces the file whole: a temporary sibling, flushed, renamed over it.
Status save_window_states(const std::filesystem::path& file, const SavedWindows& windows);

// Whether the saved position still shows the window: some of its area lies on a monitor. With no
// monitor known the position is trusted.
bool placement_on_screen(const WindowGeometry& geometry, const std::vector<ScreenArea>& monitors);

struct Options {
    std::vector<std::string> excluded_labels;
    unsigned parts = kept_parts;
    std::string file_name = ".window-state.json";
};

// What the plugin keeps: the saved placements, brought up to date as windows move and saved on
// close, at exit and when asked. Safe to use from any thread; window calls belong on the main
// thread.
class WindowStateStore {
public:
    WindowStateStore(std::filesystem::path file, Options options);

    bool tracks(std::string_view label) const;
    // Puts a tracked window back where it was; false when nothing was saved for it.
    bool restore(Window& window);
    // Takes the window's current placement into the saved states (not yet the file).
    void record(Window& window);
    // Records every tracked window that is still open and writes the file.
    Status save(const std::vector<std::shared_ptr<Window>>& open_windows);
    Status save();

    SavedWindows saved() const;
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    Options options_;
    mutable std::mutex mutex_;
    SavedWindows windows_;
};

// The "window-state" plugin: restores each tracked window when it is built, records it as it
// changes, and saves when a window closes and at exit. It answers no command. At start-up it
// places its WindowStateStore in the managed state.
std::unique_ptr<Plugin> make_window_state_plugin(Options options);

// Saves the placement of every open tracked window now (the update restart's step).
void save_all_window_states(AppHandle& app);

}  // namespace tessellarium::window_state
