/*
 * Work given to run_on_main_thread waits until the test calls drain_main_thread, while spawned
 * tasks run at once on the runtime's own threads. The event bus's callback records scripts and a
 * host listener records emitted events. One mutex guards the queue and both records against those
 * threads. The public fields can be read without it, so a test should let background work finish
 * before it looks at them.
 */
#pragma once

// An AppHandle for tests without a display: a main-thread queue the test drains by hand, a real
// runtime, recorded events and scripted windows.

#include <deque>
#include <map>
#include <mutex>

#include "framework/app_handle.h"

namespace tessellarium::testing {

// Each operation notes a word in `calls` and succeeds, and the state-changing ones set the flag
// that the queries read back. Closing is only noted: the window stays visible and stays in the
// app's map.
class FakeWindow : public Window {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    bool show() override {
        return record("show", [&] { visible = true; });
    }
    bool hide() override {
        return record("hide", [&] { visible = false; });
    }
    bool set_focus() override {
        return record("focus", [] {});
    }
    bool minimize() override {
        return record("minimize", [&] { minimized = true; });
    }
    bool unminimize() override {
        return record("unminimize", [&] { minimized = false; });
    }
    bool close() override {
        return record("close", [] {});
    }
    bool set_content_protected(bool enabled) override {
        return record(enabled ? "protect" : "unprotect", [] {});
    }
    std::optional<bool> is_visible() override { return visible; }
    std::optional<bool> is_minimized() override { return minimized; }
    // None until the test fills in `placement`, which plays a window whose geometry cannot be
    // told.
    std::optional<WindowGeometry> geometry() override { return placement; }
    bool apply_geometry(const WindowGeometry& geometry, unsigned parts) override {
        // The request is kept for the test to inspect; `placement` does not change, and no word
        // goes into `calls`.
        applied.emplace_back(geometry, parts);
        return true;
    }
    std::vector<ScreenArea> monitors() override { return screens; }

    std::vector<std::string> calls;
    std::optional<WindowGeometry> placement;
    std::vector<std::pair<WindowGeometry, unsigned>> applied;
    std::vector<ScreenArea> screens;
    bool visible = false;
    bool minimized = false;

private:
    template <class F>
    bool record(const char* name, F change) {
        calls.emplace_back(name);
        change();
        return true;
    }
    std::string label_;
};

class FakeApp : public AppHandle {
public:
    struct Emitted {
        std::string target;  // "" for every window
        std::string event;
        nlohmann::json payload;
    };

    // Both callbacks capture `this` and use the mutex and the record lists, which are declared
    // ahead of events_ and so already exist when it is built.
    FakeApp()
        : runtime_(2, 2), events_([this](const std::string& label, const std::string& script) {
              std::lock_guard lock(mutex_);
              scripts.emplace_back(label, script);
          }) {
        events_.listen_in_host("zq-tray",
                               [this](const nlohmann::json& payload, const std::string&) {
                                   std::lock_guard lock(mutex_);
                                   emitted.push_back({"", "zq-tray", payload});
                               });
    }

    bool run_on_main_thread(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        // Set the flag to play a main loop that has ended: the task is dropped and the caller sees
        // false.
        if (main_thread_gone)
            return false;
        main_queue_.push_back(std::move(task));
        return true;
    }
    // Runs queued main-thread work, including work queued while draining; returns how much ran.
    int drain_main_thread() {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                // The lock covers only taking the task out. It is released before the task runs,
                // because a task that queues more work locks this non-recursive mutex again. One
                // task that queues a second gives a result of 2.
                std::lock_guard lock(mutex_);
                if (main_queue_.empty())
                    return ran;
                task = std::move(main_queue_.front());
                main_queue_.pop_front();
            }
            task();
            ++ran;
        }
    }
    std::size_t queued_main_tasks() {
        std::lock_guard lock(mutex_);
        return main_queue_.size();
    }

    Runtime& runtime() override { return runtime_; }
    EventBus& events() override { return events_; }
    ManagedState& managed() override { return managed_; }
    const AppDirectories& directories() const override { return folders; }
    const PackageInfo& package() const override { return package_; }
    const std::vector<std::string>& arguments() const override { return arguments_; }
    std::shared_ptr<Window> window(std::string_view label) override {
        auto found = windows.find(std::string(label));
        return found == windows.end() ? nullptr : found->second;
    }
    std::vector<std::string> window_labels() override {
        std::vector<std::string> labels;
        // The map is ordered, so labels come back sorted and not in order of creation.
        for (const auto& [label, window] : windows)
            labels.push_back(label);
        return labels;
    }
    Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override {
        auto window = std::make_shared<FakeWindow>(config.label);
        // Only the label of the configuration is used. A second window with the same label
        // replaces the first in the map, while holders of the old pointer keep the old window.
        windows[config.label] = window;
        return std::shared_ptr<Window>(window);
    }
    // Only records the code; the runtime and the queue carry on.
    void exit(int code) override { exit_code = code; }

    // Returns the concrete type, so a test can script the window's placement and screens and read
    // its calls.
    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        auto window = std::make_shared<FakeWindow>(label);
        windows[label] = window;
        return window;
    }

    std::map<std::string, std::shared_ptr<FakeWindow>> windows;
    std::vector<std::pair<std::string, std::string>> scripts;
    std::vector<Emitted> emitted;
    std::vector<std::string> arguments_{"/usr/bin/tessellarium"};
    AppDirectories folders;
    std::optional<int> exit_code;
    bool main_thread_gone = false;

private:
    // Declared before runtime_ and therefore destroyed after it: the workers are joined while the
    // mutex and the queue still exist.
    std::mutex mutex_;
    std::deque<std::function<void()>> main_queue_;
    Runtime runtime_;
    EventBus events_;
    ManagedState managed_;
    PackageInfo package_{"Tessellarium", "0.974.1", "app.tessellarium"};
};

}  // namespace tessellarium::testing
