/*
 * Checks that the lookup fails for another window kind, a window not yet built and one no longer
 * alive, and otherwise returns the widget itself.
 */
#include "keystore_window/window_hwnd.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "framework/gtk/web_view_window.h"
#include "framework/testing_app.h"

namespace tessellarium {
namespace {

TEST(WindowHwnd, FailsForWindowsWithoutANativeWindow) {
    testing::FakeWindow scripted("main");
    auto none = window_hwnd(scripted);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "the window \"main\" has no native window");

    GtkWebViewWindow never_built("main", WindowConfig{});
    EXPECT_FALSE(window_hwnd(never_built));
}

TEST(WindowHwnd, GivesTheGtkWindowWhileItLives) {
    // A real toplevel needs a display, so a headless run skips this test instead of failing.
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "needs a display";
    GtkWebViewWindow window("main", WindowConfig{});
    window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto native = window_hwnd(window);
    ASSERT_TRUE(native);
    EXPECT_EQ(*native, GTK_WINDOW(window.window));

    // The widget still exists here, so clearing alive is by itself enough to make the lookup fail.
    window.alive = false;
    EXPECT_FALSE(window_hwnd(window));
    gtk_widget_destroy(window.window);
}

}  // namespace
}  // namespace tessellarium
