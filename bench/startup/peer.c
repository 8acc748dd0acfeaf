/* The floor for start-up: the smallest WebKitGTK window showing a static page, sized like the
   program's window. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><body style=\"margin:0;height:100vh;display:flex;align-items:center;"
    "justify-content:center;background:#f5f5f5;font:15px sans-serif;color:#1f1f1f\">"
    "<div style=\"background:#fff;border:1px solid #d9d9d9;border-radius:14px;padding:24px\">"
    "<h1>How do you want to start?</h1><p>Offline on this device with a recovery phrase.</p>"
    "</div></body></html>";

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
