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

    GtkWindow* gtk_window() const { return alive ? GTK_WINDOW(window) : nullptr; }
    WebKitWebView* web_view() const { return alive ? view : nullptr; }
    const WindowConfig& config() const { return config_; }

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool alive = true;
    bool minimized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool enabled = true;

private:
    std::string label_;
    WindowConfig config_;
};

}  // namespace tessellarium
