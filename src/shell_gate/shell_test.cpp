/*
 * Tests the link checks and the reveal steps at two levels. Most cases pass in a Shell that only
 * records its calls, and the last one drives the real desktop_shell against a fake file manager on
 * a private session bus. The file cases create their items in a fresh temporary folder and remove
 * it at the end.
 */
#include "shell_gate/shell.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "shell_gate/commands.h"

namespace tessellarium::shell_gate {
namespace {

namespace fs = std::filesystem;

// Keeps the arguments in call order. Setting refuse affects open_uri alone, and the URI is
// recorded even when it is then refused.
class RecordingShell : public Shell {
public:
    Status open_uri(const std::string& uri) override {
        opened.push_back(uri);
        return refuse ? fail("no handler") : ok();
    }
    Status show_items(const std::vector<std::string>& uris) override {
        shown.push_back(uris);
        return ok();
    }
    std::vector<std::string> opened;
    std::vector<std::vector<std::string>> shown;
    bool refuse = false;
};

TEST(OpenUrl, OnlyFiveSchemesAndNoProgramPass) {
    const std::string accepted[] = {"https://example.org/a?b=c", "HTTP://Example.org/",
                                    "mailto:someone@example.org", "tel:+15551234", "sms:+15551234"};
    for (const auto& url : accepted)
        EXPECT_TRUE(check_open_url(url, std::nullopt)) << url;
    const std::string refused[] = {"file:///etc/passwd",
                                   "javascript:alert(1)",
                                   "data:text/html,x",
                                   "ftp://example.org/",
                                   "tessellarium://x",
                                   "not a url",
                                   "",
                                   "/etc/passwd"};
    for (const auto& url : refused)
        EXPECT_EQ(check_open_url(url, std::nullopt).error(), "bad-url") << url;
    // This link passes by itself, so the error can only come from the named program.
    EXPECT_EQ(check_open_url("https://example.org/", std::string("firefox")).error(), "bad-url");
}

TEST(OpenUrl, TheReceivedTextIsHandedOnAndTheGateRemembersIt) {
    RecordingShell shell;
    IpcGate gate;
    ASSERT_TRUE(open_url_now(shell, gate, "HTTPS://Example.org/Path"));
    // The capitals must survive: the shell gets the text as received, not a normalised form.
    EXPECT_EQ(shell.opened, std::vector<std::string>{"HTTPS://Example.org/Path"});
    EXPECT_EQ(gate.open_dialogs(), 0u);
    // Within 3 seconds of the hand-off the gate cannot be taken.
    EXPECT_FALSE(gate.hold());
    // A refused hand-off must bring the dialog count back to zero as well.
    shell.refuse = true;
    EXPECT_EQ(open_url_now(shell, gate, "https://example.org/").error(), "failed");
    EXPECT_EQ(gate.open_dialogs(), 0u);
}

TEST(Reveal, PathsAreMadeAbsoluteAndMustExist) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/reveal-XXXXXX";
    fs::path root = mkdtemp(pattern);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is used.
    std::ofstream(root / "a.md") << "x";
    RecordingShell shell;
    EXPECT_EQ(shell_absolute_path("").error(), "cannot make an empty path absolute");
    EXPECT_EQ(shell_absolute_path(root / "missing").error(), "path doesn't exist");
    // The folder sub is never created; the path passes because ".." is removed from the text
    // before the existence check.
    EXPECT_EQ(*shell_absolute_path(root / "sub" / ".." / "a.md"), root / "a.md");
    ASSERT_TRUE(reveal_paths_in_folder(shell, root / "a.md"));
    ASSERT_EQ(shell.shown.size(), 1u);
    // Plain concatenation matches the URI because this path holds no character that needs
    // escaping.
    EXPECT_EQ(shell.shown[0], std::vector<std::string>{"file://" + (root / "a.md").string()});
    // The root folder exists but has no relative part, so it fails before the shell is asked.
    EXPECT_EQ(reveal_items_grouped(shell, {"/"}).error(), "Path doesn't have a parent: /");
    fs::remove_all(root);
}

// A file manager on a private session bus that records what it was asked to show.
class FakeFileManager {
public:
    // Without a bus the constructor stops early and leaves the null and zero defaults, which the
    // destructor tests one by one.
    FakeFileManager() {
        GError* error = nullptr;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!connection_)
            return;
        // The argument types must match the (ass) tuple that show_items sends, as GIO checks an
        // incoming call against this description before it reaches on_call.
        static const char* xml =
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/>"
            "<arg type='s' direction='in'/></method></interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &FakeFileManager::on_call, nullptr, nullptr, {}};
        // The object's own address is registered as user data, so it must stay in place until it
        // is unregistered. Calls are dispatched in the main context that was the thread default
        // here.
        registration_ = g_dbus_connection_register_object(
            connection_, "/org/freedesktop/FileManager1", info_->interfaces[0], &vtable, this,
            nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(connection_, "org.freedesktop.FileManager1",
                                              G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                              nullptr, nullptr);
    }
    // The connection is released last because unregistering the object still needs it.
    ~FakeFileManager() {
        if (owner_)
            g_bus_unown_name(owner_);
        if (registration_)
            g_dbus_connection_unregister_object(connection_, registration_);
        if (info_)
            g_dbus_node_info_unref(info_);
        if (connection_)
            g_object_unref(connection_);
    }
    // Copies under the lock, since on_call appends from the thread that runs the main context.
    std::vector<std::vector<std::string>> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<FakeFileManager*>(self);
        if (g_strcmp0(method, "ShowItems") == 0) {
            GVariantIter* iter = nullptr;
            const gchar* startup = nullptr;
            // The iterator is allocated for us and must be freed, whereas startup and each uri
            // point into parameters. The loop therefore copies each URI into a string.
            g_variant_get(parameters, "(as&s)", &iter, &startup);
            std::vector<std::string> uris;
            const gchar* uri = nullptr;
            while (g_variant_iter_loop(iter, "&s", &uri))
                uris.emplace_back(uri);
            g_variant_iter_free(iter);
            std::lock_guard lock(manager->mutex_);
            manager->calls_.push_back(std::move(uris));
        }
        // Sends an empty reply and gives up the invocation; until this arrives, the caller in
        // show_items stays blocked.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
};

TEST(Reveal, TheFileManagerOnTheSessionBusIsAskedToShowTheItem) {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Starting the bus also points the session bus address at it, so both the fake and
    // desktop_shell connect here and not to the user's session. It must come before either asks
    // for a connection.
    g_test_dbus_up(bus);
    {
        char pattern[] = "/tmp/reveal-bus-XXXXXX";
        fs::path root = mkdtemp(pattern);
        std::ofstream(root / "note.md") << "x";
        FakeFileManager manager;
        // The fake answers from its own main context while the call blocks this thread.
        GMainContext* context = g_main_context_default();
        std::atomic<bool> stop{false};
        std::thread loop([&] {
            g_main_context_push_thread_default(context);
            // FALSE makes an iteration return at once when nothing is pending. The sleep of 1000
            // microseconds keeps the loop from spinning and still lets it notice stop quickly.
            while (!stop)
                g_main_context_iteration(context, FALSE), g_usleep(1000);
            g_main_context_pop_thread_default(context);
        });
        // Owning a bus name is asynchronous, so the loop gets 200 milliseconds to settle it before
        // ShowItems is sent to that name.
        g_usleep(200000);
        Status revealed = reveal_paths_in_folder(desktop_shell(), root / "note.md");
        stop = true;
        // The join comes before the assertions because a failed ASSERT returns from the test, and
        // destroying a thread that is still joinable ends the program.
        loop.join();
        ASSERT_TRUE(revealed) << revealed.error();
        auto calls = manager.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], std::vector<std::string>{"file://" + (root / "note.md").string()});
        fs::remove_all(root);
    }
    // The fake went out of scope with the block above, so it has given up its name and its
    // connection reference before the bus stops.
    g_test_dbus_down(bus);
    g_object_unref(bus);
}

}  // namespace
}  // namespace tessellarium::shell_gate
