/*
 * Colours a GTK window's title bar through generated CSS and sets the process-wide dark theme
 * preference. Each window label keeps one CSS provider, which later paints reload, while the first
 * paint remembers the theme preference it found. A window that is not a GTK one is skipped before
 * anything is changed.
 */
#include <cstdio>
#include <map>

#include "desktop_linux/linux_desktop.h"
#include "framework/gtk/web_view_window.h"

namespace tessellarium {

namespace {

// The caption colours go to the window's title bar through a style provider of its own; the
// light or dark choice through the theme preference (one per process in GTK 3, and only "main"
// sends it).
class GtkTitleBarPainter final : public TitleBarPainter {
public:
    void paint(Window& window, const RgbTriple& caption, const RgbTriple& text,
               std::optional<bool> dark) override {
        auto* native = dynamic_cast<GtkWebViewWindow*>(&window);
        GtkWindow* gtk = native ? native->gtk_window() : nullptr;
        if (!gtk)
            return;
        GtkSettings* settings = gtk_settings_get_default();
        if (settings) {
            // Read once, before the first write below; a later read would return our own choice.
            // If the preference was dark and a paint sets it to light, a paint with no choice
            // brings dark back.
            if (!original_dark_) {
                gboolean current = FALSE;
                g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
                original_dark_ = current != FALSE;
            }
            g_object_set(settings, "gtk-application-prefer-dark-theme",
                         dark.value_or(*original_dark_) ? TRUE : FALSE, nullptr);
        }
        char css[256];
        std::snprintf(css, sizeof css,
                      ".titlebar, headerbar { background: rgb(%u,%u,%u); color: rgb(%u,%u,%u); }",
                      caption[0], caption[1], caption[2], text[0], text[1], text[2]);
        // The reference points into the map, so a new label starts as null and the provider
        // created below is stored at once. Loading new CSS into it replaces the old colours.
        GtkCssProvider*& provider = providers_[window.label()];
        if (!provider)
            provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css, -1, nullptr);
        // A provider added to a style context styles that widget alone, not its children, so the
        // bar and the window each get it.
        if (GtkWidget* bar = gtk_window_get_titlebar(gtk)) {
            gtk_style_context_add_provider(gtk_widget_get_style_context(bar),
                                           GTK_STYLE_PROVIDER(provider),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(gtk)),
                                       GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

private:
    std::optional<bool> original_dark_;
    std::map<std::string, GtkCssProvider*> providers_;
};

}  // namespace

std::shared_ptr<TitleBarPainter> make_gtk_title_bar_painter() {
    return std::make_shared<GtkTitleBarPainter>();
}

}  // namespace tessellarium
