/*
 * Shows a modal GTK window that asks for a secret or a confirmation and hands the answer to the
 * thread blocked in run. That thread claims a process-wide flag, posts the building of the window
 * to the main thread and waits on a future. Signal handlers on the main thread fulfil the matching
 * promise once, and the window's destroy handler frees the shared PromptWindow. The main loop must
 * keep running while run waits, and run must not be called on the main thread, which would then
 * wait for itself.
 */
#include "own_storage/storage_prompt_gtk.h"

#include "keystore_window/window_hwnd.h"
#include "title_bar/title_bar.h"

#include <atomic>
#include <future>

namespace tessellarium::own_storage {

namespace {

// Shared by all prompters in the process, so two instances cannot show a prompt at the same time
// either.
std::atomic<bool> prompt_open{false};

// Everything one open prompt needs on the main thread.
struct PromptWindow {
    GtkWidget* window = nullptr;
    // Stays null for a prompt without input; finish and the focus code test for that.
    GtkWidget* entry = nullptr;
    GtkWidget* ok = nullptr;
    bool no_input = false;
    // Guards the promise, because a second set_value would throw std::future_error. It is read and
    // written on the main thread only, so it needs no lock.
    bool answered = false;
    std::promise<Result<PromptOutcome>> answer;
};

// The common end for OK, Cancel, Escape and the close button. The prompt is freed before this
// returns, so a caller must not touch it afterwards.
void finish(PromptWindow* prompt, PromptOutcome outcome) {
    if (prompt->answered) {
        return;
    }
    // Set before the window is destroyed: gtk_widget_destroy runs on_destroy at once, which would
    // otherwise answer a second time.
    prompt->answered = true;
    if (prompt->entry) {
        // The entry buffer overwrites deleted text, so the typed secret does not linger.
        gtk_entry_buffer_delete_text(gtk_entry_get_buffer(GTK_ENTRY(prompt->entry)), 0, -1);
    }
    GtkWidget* window = prompt->window;
    prompt->answer.set_value(std::move(outcome));
    // on_destroy deletes the prompt during this call, so it has to be the last step.
    gtk_widget_destroy(window);
}

// Reached by a click and also by Enter, since OK is the window's default widget.
void on_ok(GtkWidget*, gpointer data) {
    auto* prompt = static_cast<PromptWindow*>(data);
    if (prompt->no_input) {
        finish(prompt, PromptOutcome(PromptOutcomeKind::confirmed));
        return;
    }
    const char* typed = gtk_entry_get_text(GTK_ENTRY(prompt->entry));
    if (!typed || !*typed) {
        return;
    }
    // The outcome copies the text into its own string before finish clears the entry buffer that
    // typed points into.
    finish(prompt, PromptOutcome(PromptOutcomeKind::text, typed));
}

void on_cancel(GtkWidget*, gpointer data) {
    finish(static_cast<PromptWindow*>(data), PromptOutcome(PromptOutcomeKind::dismissed));
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    finish(static_cast<PromptWindow*>(data), PromptOutcome(PromptOutcomeKind::dismissed));
    // TRUE stops GTK's default handling, which would destroy the window; finish has already done
    // so.
    return TRUE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (event->keyval == GDK_KEY_Escape) {
        finish(static_cast<PromptWindow*>(data), PromptOutcome(PromptOutcomeKind::dismissed));
        return TRUE;
    }
    // FALSE lets other keys go on to the entry and the buttons.
    return FALSE;
}

// Also runs when finish clears the entry. That is harmless because the prompt and its OK button
// still exist at that point.
void on_changed(GtkEditable* editable, gpointer data) {
    auto* prompt = static_cast<PromptWindow*>(data);
    const char* typed = gtk_entry_get_text(GTK_ENTRY(editable));
    gtk_widget_set_sensitive(prompt->ok, typed && *typed);
}

// Covers a window that goes away without an answer, for example together with its owner. Answering
// "dismissed" here keeps run from waiting forever.
void on_destroy(GtkWidget*, gpointer data) {
    auto* prompt = static_cast<PromptWindow*>(data);
    if (!prompt->answered) {
        prompt->answered = true;
        prompt->answer.set_value(PromptOutcome(PromptOutcomeKind::dismissed));
    }
    // Once the window exists this is the only place that frees the prompt; the other deletes in
    // run cover the cases where no window was made.
    delete prompt;
}

GtkWidget* text_label(const std::string& text, const char* css_class, bool wrap) {
    // gtk_label_new takes plain text, so markup characters in an address or a user name appear as
    // they are.
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), wrap);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), css_class);
    return label;
}

const char* style_sheet(bool dark) {
    return dark ? "window.storage-prompt { background: #1f1d1b; color: #ece8e1; }"
                  ".muted { color: #958e84; } .heading { font-weight: 600; font-size: 15pt; }"
                  ".notice { color: #f0b45a; } .rows { background: #2a2724; padding: 8px; }"
                  ".mono { font-family: monospace; }"
                : "window.storage-prompt { background: #ffffff; color: #1f1d1b; }"
                  ".muted { color: #6a6a6a; } .heading { font-weight: 600; font-size: 15pt; }"
                  ".notice { color: #9a5b00; } .rows { background: #f5f3f0; padding: 8px; }"
                  ".mono { font-family: monospace; }";
}

// Builds and shows the window; runs on the main thread.
void open_prompt(PromptWindow* prompt, GtkWindow* owner, const StoragePromptSpec& spec) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    prompt->window = window;
    prompt->no_input = spec.no_input;
    gtk_window_set_title(GTK_WINDOW(window),
                         spec.title.empty() ? "Tessellarium" : spec.title.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    // Closing the owner destroys the prompt too, which reaches on_destroy without passing through
    // finish.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 440, -1);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "storage-prompt");

    GtkCssProvider* css = gtk_css_provider_new();
    // The shade is read once, so an open prompt keeps its colours if the caption shade changes.
    gtk_css_provider_load_from_data(css, style_sheet(caption_shade().load() == CaptionShade::dark),
                                    -1, nullptr);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 22);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_box_pack_start(GTK_BOX(box), text_label("Tessellarium", "muted", false), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), text_label(spec.title, "heading", true), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), text_label(spec.message, "body", true), FALSE, FALSE, 0);
    if (spec.notice) {
        gtk_box_pack_start(GTK_BOX(box), text_label(*spec.notice, "notice", true), FALSE, FALSE, 0);
    }
    GtkWidget* rows = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(rows), 12);
    gtk_grid_set_row_spacing(GTK_GRID(rows), 4);
    gtk_style_context_add_class(gtk_widget_get_style_context(rows), "rows");
    int row_index = 0;
    for (const auto& row : spec.rows) {
        // The font depends on the exact label text, so renaming these labels in a prompt spec also
        // changes how their values look.
        bool mono = row.label == "Account" || row.label == "Access key";
        gtk_grid_attach(GTK_GRID(rows), text_label(row.label, "muted", false), 0, row_index, 1, 1);
        GtkWidget* value = text_label(row.value, mono ? "mono" : "body", true);
        gtk_label_set_selectable(GTK_LABEL(value), FALSE);
        gtk_grid_attach(GTK_GRID(rows), value, 1, row_index, 1, 1);
        ++row_index;
    }
    gtk_box_pack_start(GTK_BOX(box), rows, FALSE, FALSE, 4);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 8);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    prompt->ok = gtk_button_new_with_label(spec.ok_label.c_str());
    // Must be set before gtk_widget_grab_default below, which needs a widget that can be the
    // default.
    gtk_widget_set_can_default(prompt->ok, TRUE);
    gtk_container_add(GTK_CONTAINER(buttons), cancel);
    gtk_container_add(GTK_CONTAINER(buttons), prompt->ok);

    if (!spec.no_input) {
        gtk_box_pack_start(GTK_BOX(box), text_label(spec.input_label, "body", false), FALSE, FALSE,
                           0);
        prompt->entry = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(prompt->entry), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(prompt->entry), GTK_INPUT_PURPOSE_PASSWORD);
        // Enter in the entry activates the default widget, which leads to on_ok.
        gtk_entry_set_activates_default(GTK_ENTRY(prompt->entry), TRUE);
        gtk_box_pack_start(GTK_BOX(box), prompt->entry, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), text_label(spec.footnote, "muted", true), FALSE, FALSE, 0);
        // An untouched entry emits no "changed", so the button has to start out disabled here.
        gtk_widget_set_sensitive(prompt->ok, FALSE);
        g_signal_connect(prompt->entry, "changed", G_CALLBACK(on_changed), prompt);
    }
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 10);

    // The style sheet applies to this window's widgets only.
    std::function<void(GtkWidget*)> style = [&](GtkWidget* widget) {
        // A provider added to one style context does not reach the child widgets, hence the walk
        // through the tree. It has to run after all the widgets have been packed, or later ones
        // would stay unstyled.
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                       GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* child = children; child; child = child->next) {
                style(GTK_WIDGET(child->data));
            }
            // Frees only the list; the children still belong to their container.
            g_list_free(children);
        }
    };
    style(window);
    // The style contexts hold their own references by now, so this drops just the one from
    // creation.
    g_object_unref(css);

    g_signal_connect(prompt->ok, "clicked", G_CALLBACK(on_ok), prompt);
    g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), prompt);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), prompt);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), prompt);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), prompt);
    gtk_widget_grab_default(prompt->ok);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(prompt->entry ? prompt->entry : prompt->ok);
    gtk_window_present(GTK_WINDOW(window));
}

class GtkStoragePrompter : public StoragePrompter {
public:
    explicit GtkStoragePrompter(OwnerLookup owner_lookup)
        : owner_lookup_(std::move(owner_lookup)) {}

    Result<PromptOutcome> run(AppHandle& app, const std::string& owner_label,
                              const StoragePromptSpec& spec) override {
        // exchange tests and claims the flag in one step, so of two threads arriving together
        // exactly one goes on.
        if (prompt_open.exchange(true)) {
            return fail("busy");
        }
        // Declared after the claim, so a caller turned away with "busy" does not clear the other
        // prompt's flag. The destructor clears it on each later return.
        struct Release {
            ~Release() { prompt_open = false; }
        } release;
        auto* prompt = new PromptWindow();
        // Taken before posting, because the main thread may answer and delete the prompt before
        // this thread runs again.
        auto answer = prompt->answer.get_future();
        OwnerLookup lookup = owner_lookup_;
        // The label, spec and lookup are copied into the task. app can be a reference because it
        // is used only before the answer is set, while run is still waiting.
        bool posted = app.run_on_main_thread([&app, prompt, lookup, owner_label, spec] {
            GtkWindow* owner = lookup(app, owner_label);
            if (!owner) {
                prompt->answer.set_value(fail("failed"));
                delete prompt;
                return;
            }
            open_prompt(prompt, owner, spec);
        });
        // The task was not accepted, so nothing else will free the prompt.
        if (!posted) {
            delete prompt;
            return fail("failed");
        }
        return answer.get();
    }

private:
    // Called on the main thread; a null result makes run answer "failed".
    OwnerLookup owner_lookup_;
};

}  // namespace

std::shared_ptr<StoragePrompter> make_gtk_storage_prompter(OwnerLookup owner_lookup) {
    return std::make_shared<GtkStoragePrompter>(std::move(owner_lookup));
}

std::shared_ptr<StoragePrompter> make_gtk_storage_prompter() {
    // An unknown label and a window without a native handle both give null, so the caller sees
    // "failed" in either case.
    return make_gtk_storage_prompter([](AppHandle& app, const std::string& label) -> GtkWindow* {
        auto window = app.window(label);
        if (!window) {
            return nullptr;
        }
        auto native = window_hwnd(*window);
        return native ? *native : nullptr;
    });
}

}  // namespace tessellarium::own_storage
