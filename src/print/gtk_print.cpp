#include "print/gtk_print.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include "framework/gtk/web_view_window.h"
#include "print/print_output.h"

namespace tessellarium {

namespace {

// The settings of the last finished job, so the next dialog opens on the same printer.
GtkPrintSettings* last_settings = nullptr;

void remember_settings(WebKitPrintOperation* operation, gpointer) {
    GtkPrintSettings* used = webkit_print_operation_get_print_settings(operation);
    if (!used)
        return;
    if (last_settings)
        g_object_unref(last_settings);
    last_settings = gtk_print_settings_copy(used);
}

#ifdef TESSELLARIUM_TEST_BUILD
constexpr guint accept_poll_ms = 100;
constexpr int accept_polls = 300;

// The dialog runs its own loop inside WebKit; once it has found the file printer it is accepted.
void accept_print_dialog_when_ready() {
    auto* polls = new int(0);
    g_timeout_add(
        accept_poll_ms,
        +[](gpointer data) -> gboolean {
            auto* count = static_cast<int*>(data);
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* dialog = nullptr;
            for (GList* each = windows; each; each = each->next) {
                if (GTK_IS_PRINT_UNIX_DIALOG(each->data) &&
                    gtk_widget_get_visible(GTK_WIDGET(each->data)))
                    dialog = GTK_WIDGET(each->data);
            }
            g_list_free(windows);
            GtkPrinter* printer =
                dialog ? gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog))
                       : nullptr;
            if (printer && gtk_printer_is_virtual(printer)) {
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
                delete count;
                return G_SOURCE_REMOVE;
            }
            if (++*count >= accept_polls) {
                delete count;
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        polls);
}

bool preset_test_file(WebKitPrintOperation* operation) {
    auto file = print::test_print_file();
    if (!file)
        return false;
    auto settings = print::pdf_file_settings(*file);
    if (!settings)
        return false;
    GtkPrintSettings* preset = gtk_print_settings_new();
    for (const auto& [key, value] : *settings) {
        // The file printer is listed under GTK's translated name.
        const char* shown = key == "printer" ? g_dgettext("gtk30", value.c_str()) : value.c_str();
        gtk_print_settings_set(preset, key.c_str(), shown);
    }
    webkit_print_operation_set_print_settings(operation, preset);
    g_object_unref(preset);
    accept_print_dialog_when_ready();
    return true;
}
#endif

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
#ifdef TESSELLARIUM_TEST_BUILD
    if (preset_test_file(operation))
        return FALSE;
#endif
    if (last_settings)
        webkit_print_operation_set_print_settings(operation, last_settings);
    g_signal_connect(operation, "finished", G_CALLBACK(remember_settings), nullptr);
    // FALSE lets WebKitGTK run the dialog itself: only its own path prints the frame that asked
    // rather than the whole window.
    return FALSE;
}

}  // namespace

void install_print_handler(Window& window) {
    auto* native = dynamic_cast<GtkWebViewWindow*>(&window);
    WebKitWebView* view = native ? native->web_view() : nullptr;
    if (!view)
        return;
    g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
}

}  // namespace tessellarium
