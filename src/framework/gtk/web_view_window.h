#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "framework/window.h"

namespace tessellarium {

// One GtkWindow holding one WebKitWebView. Main thread only.
class GtkWebViewWindow final : public Window {
public:
    GtkWebViewWindow(std::string label, WindowConfig config)
        : label_(std::move(label)), config_(std::move(config)) {}

    const std::string& label() const override { return label_; }
    bool show() override;
    bool hide() override;
    bool set_focus() override;
    bool minimize() override;
    bool unminimize() override;
    bool close() override;
    bool set_content_protected(bool enabled) override;
    std::optional<bool> is_visible() override;
    std::optional<bool> is_minimized() override;
    std::optional<WindowGeometry> geometry() override;
    bool apply_geometry(const WindowGeometry& geometry, unsigned parts) override;
    std::vector<ScreenArea> monitors() override;
    // Records the placement while the window is neither maximized nor fullscreen.
    void remember_normal_placement();

    GtkWindow* gtk_window() const { return alive ? GTK_WINDOW(window) : nullptr; }
    WebKitWebView* web_view() const { return alive ? view : nullptr; }
    const WindowConfig& config() const { return config_; }

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool alive = true;
    bool minimized = false;
    bool fullscreen = false;
    bool maximized = false;
    // The last placement seen while neither maximized nor fullscreen.
    std::optional<WindowGeometry> normal;
    // The one before it: the window manager may report the maximized size before the state.
    std::optional<WindowGeometry> earlier_normal;
    bool always_on_top = false;
    bool enabled = true;

private:
    std::string label_;
    WindowConfig config_;
};

}  // namespace tessellarium
