/*
 * Answers the script dialogs of a WebKitGTK page with the program's own GTK boxes. The signal
 * handler maps the dialog to a ScriptDialogKind and lets decide_script_dialog choose: answer at
 * once, or queue an idle callback that shows a box. On the queued path the dialog is referenced,
 * shown, answered, closed and released in that order. The IPC gate is read again at each stage,
 * since its state can change while a box is waiting or open.
 */
#include "desktop_linux/linux_desktop.h"
#include "framework/gtk/web_view_window.h"
#include "gate/ipc_gate.h"
#include "script_dialogs/script_dialogs.h"

namespace tessellarium {

namespace {

ScriptDialogKind kind_of(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            return ScriptDialogKind::alert;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            return ScriptDialogKind::confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            return ScriptDialogKind::prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            return ScriptDialogKind::before_unload;
    }
    return ScriptDialogKind::other;
}

// Only confirm and before-unload dialogs carry a yes or no. For an alert or a prompt this does
// nothing, so a prompt keeps having no text.
void answer(WebKitScriptDialog* dialog, bool accepted) {
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, accepted ? TRUE : FALSE);
}

struct PendingBox {
    WebKitScriptDialog* dialog;
    GtkWindow* owner;
};

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    // Returning TRUE in every case keeps WebKitGTK from showing a dialog of its own.
    switch (decide_script_dialog(kind_of(dialog), ipc_gate_held())) {
        case ScriptDialogStep::accept_now:
            answer(dialog, true);
            return TRUE;
        case ScriptDialogStep::refuse:
            // A prompt answered with no text returns null to the page.
            answer(dialog, false);
            return TRUE;
        case ScriptDialogStep::show_box:
            break;
    }
    // The box opens after the handler returns; the page waits until the dialog is closed.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // The reference keeps the dialog alive after the handler returns and tells WebKitGTK that the
    // answer comes later. The idle callback gives it back and deletes the struct.
    auto* pending = new PendingBox{webkit_script_dialog_ref(dialog),
                                   GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr};
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* box = static_cast<PendingBox*>(data);
            bool pressed_ok = false;
            // The gate may have been taken since the box was queued. No box is shown then, and
            // pressed_ok stays false.
            if (!ipc_gate_held()) {
                bool confirm = webkit_script_dialog_get_dialog_type(box->dialog) ==
                               WEBKIT_SCRIPT_DIALOG_CONFIRM;
                // The page's message goes in through "%s", so a percent sign in it is shown as
                // text and not read as a format.
                GtkWidget* message =
                    gtk_message_dialog_new(box->owner, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                           confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                           webkit_script_dialog_get_message(box->dialog));
                gtk_window_set_title(GTK_WINDOW(message), script_dialog_title);
                // OK is the default button, as in the message boxes users know.
                if (confirm) {
                    gtk_dialog_set_default_response(GTK_DIALOG(message), GTK_RESPONSE_OK);
                    if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(message),
                                                                               GTK_RESPONSE_OK))
                        gtk_widget_grab_focus(button);
                }
                // gtk_dialog_run spins a nested main loop, so other events are handled while the
                // box is open. Closing it by Escape or the window button gives another response
                // than OK and counts as not pressed.
                pressed_ok = gtk_dialog_run(GTK_DIALOG(message)) == GTK_RESPONSE_OK;
                gtk_widget_destroy(message);
            }
            answer(box->dialog, accept_after_box(pressed_ok, ipc_gate_held()));
            webkit_script_dialog_close(box->dialog);
            webkit_script_dialog_unref(box->dialog);
            delete box;
            return G_SOURCE_REMOVE;
        },
        pending);
    return TRUE;
}

}  // namespace

// A window that is not a GtkWebViewWindow, or has no web view, is left without a handler.
void install_script_dialogs(AppHandle&, Window& window) {
    auto* native = dynamic_cast<GtkWebViewWindow*>(&window);
    WebKitWebView* view = native ? native->web_view() : nullptr;
    if (!view)
        return;
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace tessellarium
