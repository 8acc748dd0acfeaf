// The GTK prompt on a real X display, driven from outside with xdotool as a user would. Run by
// scripts/test.d/26-own-storage.sh under Xvfb; prints one line per case and exits non-zero on
// the first failure.
#include "own_storage/storage_prompt_gtk.h"

#include "framework/testing_app.h"
#include "own_storage/commands.h"
#include "own_storage/storage_prompt.h"
#include "own_storage/test_environment.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

using namespace tessellarium;
using namespace tessellarium::own_storage;

// Fontconfig keeps its caches for the life of the process; under LeakSanitizer they are not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

GtkWindow* owner = nullptr;

// Main-thread work goes through GLib's default context.
class GtkApp : public testing::FakeApp {
public:
    bool run_on_main_thread(std::function<void()> task) override {
        auto* copy = new std::function<void()>(std::move(task));
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* work = static_cast<std::function<void()>*>(data);
                (*work)();
                delete work;
                return G_SOURCE_REMOVE;
            },
            copy);
        return true;
    }
};

void xdotool(const std::string& arguments) {
    std::string command = "xdotool " + arguments;
    if (std::system(command.c_str()) != 0) {
        std::cerr << "xdotool failed: " << command << "\n";
    }
}

// Waits for a window whose title matches the pattern, focuses it and runs the keys.
void drive(const std::string& pattern, const std::string& keys) {
    xdotool("search --sync --name '" + pattern + "' windowfocus --sync");
    xdotool(keys);
}

int failures = 0;

using Body = Task<void> (*)(AppHandle&, Invoke);

// Runs a command as the "main" window would and waits for its answer.
Reply call(AppHandle& app, Body body, const char* command, const nlohmann::json& payload) {
    std::promise<Reply> answer;
    Invoke invoke{command, payload, {}, "main", Resolver(command, [&](Reply reply) {
                      answer.set_value(std::move(reply));
                  })};
    app.runtime().spawn(body(app, std::move(invoke)));
    return answer.get_future().get();
}

void check(bool ok, const std::string& name) {
    std::cout << (ok ? "ok   " : "FAIL ") << name << std::endl;
    if (!ok) {
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    owner = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(owner, "main");
    gtk_widget_show_all(GTK_WIDGET(owner));

    FakeWorld world;
    auto store = std::make_shared<StorageStateStore>(world.environment());
    GtkApp app;
    auto prompter = make_gtk_storage_prompter(
        [](AppHandle&, const std::string& label) { return label == "main" ? owner : nullptr; });
    StoragePromptSpec connect;
    connect.title = "Connect your storage";
    connect.message = "Paste your secret access key to connect this storage.";
    connect.rows = {{"Server", "s3.example.com"}, {"Account", "012345\u2026cafe"}};
    connect.input_label = "Secret access key";
    connect.ok_label = "Connect";

    std::thread flow([&] {
        // A typed secret reaches the caller through Enter.
        auto typed =
            std::async(std::launch::async, [&] { return prompter->run(app, "main", connect); });
        drive("^Connect your storage$", "type --delay 20 'wJalr XUtn/K7'");
        // A second prompt while the first is open answers "busy".
        auto second = prompter->run(app, "main", connect);
        check(!second && second.error() == "busy", "second prompt answers busy");
        xdotool("key Return");
        auto first = typed.get();
        check(first && first->kind == PromptOutcomeKind::text && first->text == "wJalr XUtn/K7",
              "typed secret reaches the caller");

        // Escape dismisses.
        auto escaped =
            std::async(std::launch::async, [&] { return prompter->run(app, "main", connect); });
        drive("^Connect your storage$", "type 'abc'");
        xdotool("key Escape");
        auto dismissed = escaped.get();
        check(dismissed && dismissed->kind == PromptOutcomeKind::dismissed, "Escape dismisses");

        // Enter on an empty field does nothing; a prompt without input confirms.
        StoragePromptSpec style;
        style.title = "Use the other address?";
        style.ok_label = "Use it";
        style.no_input = true;
        auto confirmed =
            std::async(std::launch::async, [&] { return prompter->run(app, "main", style); });
        drive("^Use the other address[?]$", "key Return");
        auto confirmation = confirmed.get();
        check(confirmation && confirmation->kind == PromptOutcomeKind::confirmed,
              "a prompt without input confirms");

        auto unknown = prompter->run(app, "quick-note", connect);
        check(!unknown && unknown.error() == "failed", "a missing owner answers failed");

        // Through the restore command: the typed password reaches the session as typed, spaces
        // and all; a second begin while the prompt is open is "busy"; Escape is "cancelled".
        app.managed().manage<StorageStateStore>(store);
        app.managed().manage<StoragePrompter>(prompter);
        nlohmann::json place = {
            {"request",
             {{"kind", "webdav"}, {"address", "https://dav.example.com/folder/"}, {"user", "me"}}}};
        auto begin = [&] {
            return call(app, own_storage_restore_begin, "own_storage_restore_begin", place);
        };
        auto begun = std::async(std::launch::async, begin);
        drive("^Restore from your storage$", "type --delay 20 ' pass word '");
        Reply busy = begin();
        check(busy.kind == Reply::Kind::error && busy.error == "busy",
              "a second begin while the prompt is open answers busy");
        xdotool("key Return");
        Reply session = begun.get();
        bool kept = false;
        if (auto entered = store->enter(); entered && entered->state().restore_session) {
            kept = entered->state().restore_session->secret == " pass word " &&
                   session.kind == Reply::Kind::json &&
                   session.value == entered->state().restore_session->id;
        }
        check(kept, "the typed password reaches the restore session");
        auto escaped_begin = std::async(std::launch::async, begin);
        drive("^Restore from your storage$", "type 'abc'");
        xdotool("key Escape");
        Reply cancelled = escaped_begin.get();
        check(cancelled.kind == Reply::Kind::error && cancelled.error == "cancelled",
              "Escape answers cancelled");
        g_idle_add(
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    });
    gtk_main();
    flow.join();
    return failures == 0 ? 0 : 1;
}
