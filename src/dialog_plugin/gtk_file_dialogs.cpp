/*
 * Runs GTK's file chooser for a caller that waits for the answer, and offers it through the dialog
 * plugin. `show` posts a job to the main thread and blocks on a future; the job builds the
 * chooser, runs it and fulfils the promise with the picked path or none. An empty answer therefore
 * covers a dismissed dialog as well as a job that could not be posted. The plugin's `initialize`
 * has to run before a lookup of `FileDialogs` in the managed state can find this implementation.
 */
#include "dialog_plugin/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <future>

namespace tessellarium::dialog {

namespace {

std::optional<std::filesystem::path> run_chooser(const DialogRequest& request) {
    GtkFileChooserAction action =
        request.kind == DialogKind::pick_folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
        : request.kind == DialogKind::save_file ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = request.kind == DialogKind::save_file ? "_Save" : "_Open";
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request.title ? request.title->c_str() : nullptr, nullptr, action, accept, "_Cancel");
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (request.kind == DialogKind::save_file)
        gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    if (request.starting_folder)
        gtk_file_chooser_set_current_folder(as_chooser, request.starting_folder->c_str());
    if (request.proposed_name && request.kind == DialogKind::save_file)
        gtk_file_chooser_set_current_name(as_chooser, request.proposed_name->c_str());
    for (const auto& filter : request.filters) {
        GtkFileFilter* native = gtk_file_filter_new();
        gtk_file_filter_set_name(native, filter.name.c_str());
        // Extensions come without their dot: "md" becomes the pattern "*.md".
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(native, ("*." + extension).c_str());
        // The chooser takes over the new filter's floating reference, so no unref follows.
        gtk_file_chooser_add_filter(as_chooser, native);
    }
    std::optional<std::filesystem::path> picked;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        // GTK returns a newly allocated string, or null when the choice has no local path; null
        // leaves `picked` empty even though the user accepted.
        if (gchar* name = gtk_file_chooser_get_filename(as_chooser)) {
            picked = std::filesystem::path(name);
            g_free(name);
        }
    }
    // A native chooser belongs to its creator, so this reference is dropped on accept and on
    // cancel alike.
    g_object_unref(chooser);
    return picked;
}

class GtkFileDialogs final : public FileDialogs {
public:
    explicit GtkFileDialogs(AppHandle& app) : app_(app) {}

    std::optional<std::filesystem::path> show(const DialogRequest& request) override {
        // A promise cannot be copied, so a shared pointer keeps the closure that holds it
        // copyable.
        auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
        auto future = answer->get_future();
        bool posted =
            app_.run_on_main_thread([answer, request] { answer->set_value(run_chooser(request)); });
        if (!posted)
            return std::nullopt;
        return future.get();
    }

private:
    AppHandle& app_;
};

}  // namespace

std::shared_ptr<FileDialogs> make_gtk_file_dialogs(AppHandle& app) {
    return std::make_shared<GtkFileDialogs>(app);
}

}  // namespace tessellarium::dialog

namespace tessellarium::dialog {

namespace {

class DialogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }
    Status initialize(AppHandle& app) override {
        app.managed().manage<FileDialogs>(make_gtk_file_dialogs(app));
        return ok();
    }
    bool handle(AppHandle&, std::string_view, Invoke&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() {
    return std::make_unique<DialogPlugin>();
}

}  // namespace tessellarium::dialog
