/*
 * Runs a desktop application whose windows are WebKitGTK pages. An ApplicationBuilder gathers
 * hooks, plugins and handlers in a Parts object; build() moves that object into a GtkApplication,
 * which sets up the web context, and run() then drives the GTK main loop and ends the process.
 * Pages reach native code through custom URI schemes, script messages and user messages with a
 * shared memory region, and answers produced on other threads are posted back to the main loop.
 * The window table and the loop state are shared between threads under two separate mutexes.
 * Windows and posted tasks depend on order: the loop opens before setup runs, and once it has
 * closed, tasks are refused.
 */
#include "framework/gtk/application.h"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "framework/core_plugins.h"
#include "framework/developer_tools.h"
#include "framework/gtk/gtk_plugins.h"
#include "framework/gtk/web_view_window.h"
#include "framework/gtk/webview_settings.h"
#include "framework/invoke_key.h"
#include "framework/ipc_endpoint.h"
#include "framework/ipc_script.h"
#include "framework/page_bytes.h"
#include "framework/plugin_registry.h"
#include "framework/resources.h"
#include "framework/schemes.h"

namespace tessellarium {

// ---------------------------------------------------------------------------------------------
// Window operations

bool GtkWebViewWindow::show() {
    // `alive` turns false in the "destroy" handler that create_window connects, but a shared
    // pointer to this object can outlive the widget. The operations here test it before they use
    // the raw GTK pointers, and answer false or an empty optional once the window is gone.
    if (!alive)
        return false;
    gtk_widget_show(window);
    return true;
}

bool GtkWebViewWindow::hide() {
    if (!alive)
        return false;
    gtk_widget_hide(window);
    return true;
}

bool GtkWebViewWindow::set_focus() {
    if (!alive)
        return false;
    // A hidden window keeps the focus target for when it is shown; presenting it would show it.
    if (gtk_widget_get_visible(window))
        gtk_window_present(GTK_WINDOW(window));
    // Focus goes to the web view and not just to the toplevel, so that keyboard input reaches the
    // page.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return true;
}

bool GtkWebViewWindow::minimize() {
    if (!alive)
        return false;
    // This asks the window manager to minimize. The `minimized` field follows later, when
    // "window-state-event" reports the new state, so is_minimized() may still answer false right
    // after this call.
    gtk_window_iconify(GTK_WINDOW(window));
    return true;
}

bool GtkWebViewWindow::unminimize() {
    if (!alive)
        return false;
    gtk_window_deiconify(GTK_WINDOW(window));
    return true;
}

bool GtkWebViewWindow::close() {
    if (!alive)
        return false;
    // Takes the same route as the close button: GTK emits "delete-event", where a handler may set
    // prevent_close. True therefore means that closing was requested, not that the window is gone.
    gtk_window_close(GTK_WINDOW(window));
    return true;
}

bool GtkWebViewWindow::set_content_protected(bool) {
    // X11 and Wayland offer no way to keep a window out of screen captures.
    return false;
}

std::optional<bool> GtkWebViewWindow::is_visible() {
    if (!alive)
        return std::nullopt;
    return static_cast<bool>(gtk_widget_get_visible(window));
}

std::optional<bool> GtkWebViewWindow::is_minimized() {
    if (!alive)
        return std::nullopt;
    return minimized;
}

// Records the placement the window returns to after being maximized or fullscreen, which is why it
// does nothing in those states. The size before the latest size change is kept in
// `earlier_normal`, because a configure event can arrive before the state flag is set; the
// "window-state-event" handler then puts the earlier one back. A plain move leaves
// `earlier_normal` alone.
void GtkWebViewWindow::remember_normal_placement() {
    if (!alive || maximized || fullscreen)
        return;
    WindowGeometry placement;
    gtk_window_get_position(GTK_WINDOW(window), &placement.x, &placement.y);
    gtk_window_get_size(GTK_WINDOW(window), &placement.width, &placement.height);
    if (normal && (normal->width != placement.width || normal->height != placement.height))
        earlier_normal = normal;
    normal = placement;
}

std::optional<WindowGeometry> GtkWebViewWindow::geometry() {
    if (!alive)
        return std::nullopt;
    // With no configure event seen yet, the placement is read now. `normal` still stays empty if
    // the window is already maximized or fullscreen, and then the default size stands in below.
    if (!normal)
        remember_normal_placement();
    WindowGeometry current = normal.value_or(WindowGeometry{});
    if (!normal)
        gtk_window_get_default_size(GTK_WINDOW(window), &current.width, &current.height);
    // The size and the state flags are independent: a window of 800x600 that is now maximized
    // reports 800x600 together with maximized = true, so both can be restored later.
    current.maximized = maximized;
    current.fullscreen = fullscreen;
    current.decorated = gtk_window_get_decorated(GTK_WINDOW(window));
    return current;
}

// Applies the fields whose bits are set in `parts` and leaves the others as they are. Size and
// position are requested before maximizing, so that they describe the placement to return to and
// not the enlarged one.
bool GtkWebViewWindow::apply_geometry(const WindowGeometry& geometry, unsigned parts) {
    if (!alive)
        return false;
    GtkWindow* gtk = GTK_WINDOW(window);
    if ((parts & window_state_decorations) != 0)
        gtk_window_set_decorated(gtk, geometry.decorated);
    // gtk_window_resize requires positive sizes, so a record with a zero or negative side changes
    // nothing here.
    if ((parts & window_state_size) != 0 && geometry.width > 0 && geometry.height > 0) {
        // An unmapped window takes its first size from the default size.
        gtk_window_set_default_size(gtk, geometry.width, geometry.height);
        gtk_window_resize(gtk, geometry.width, geometry.height);
    }
    if ((parts & window_state_position) != 0)
        gtk_window_move(gtk, geometry.x, geometry.y);
    if ((parts & window_state_maximized) != 0) {
        if (geometry.maximized)
            gtk_window_maximize(gtk);
        else
            gtk_window_unmaximize(gtk);
    }
    // Unlike the maximized bit, which works both ways, this one can turn fullscreen on but does
    // not turn it off: a record with fullscreen = false leaves the window's state alone.
    if ((parts & window_state_fullscreen) != 0 && geometry.fullscreen)
        gtk_window_fullscreen(gtk);
    return true;
}

std::vector<ScreenArea> GtkWebViewWindow::monitors() {
    std::vector<ScreenArea> areas;
    // A destroyed window can still ask for the monitors, through the default display. With no
    // display at all the list is empty.
    GdkDisplay* display = alive ? gtk_widget_get_display(window) : gdk_display_get_default();
    if (!display)
        return areas;
    for (int index = 0, count = gdk_display_get_n_monitors(display); index < count; ++index) {
        GdkRectangle area{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, index), &area);
        areas.push_back({area.x, area.y, area.width, area.height});
    }
    return areas;
}

// ---------------------------------------------------------------------------------------------
// The builder's parts

struct ApplicationBuilder::Parts {
    // The builder fills these fields and build() hands the whole object to the application,
    // leaving the builder with a fresh one. Setters called after build() therefore do not reach
    // the application already built.
    ContextHooks hooks;
    PluginRegistry plugins;
    std::shared_ptr<ManagedState> managed = std::make_shared<ManagedState>();
    InvokeHandler invoke;
    WindowEventHandler window_event;
    PageLoadHandler page_load;
    PermissionHandler permission;
    SetupHook setup;
    // Keyed by scheme name. GtkApplication::initialize registers each key with WebKit, and
    // serve_extra_scheme finds the handler again by the same name.
    std::map<std::string, SchemeHandler> schemes;
};

namespace {

class GtkApplication;

// The user data behind the signal handlers of one window, allocated in create_window. Its shared
// pointer keeps the GtkWebViewWindow object in existence after the entry in `windows_` has been
// erased, so handlers that run during destruction can still use it.
struct WindowSignals {
    GtkApplication* app;
    std::shared_ptr<GtkWebViewWindow> window;
    // The region the web process shares for the page's byte channel; replaced when a new web
    // process attaches one.
    std::optional<SharedRegion> page_bytes = std::nullopt;
    // The last geometry told to the page, so a move and a resize are told apart.
    int last_x = -1, last_y = -1, last_width = -1, last_height = -1;
};

// Captureless lambdas as signal handlers; G_CALLBACK is a macro and splits them at their commas.
template <class Function>
GCallback as_callback(Function function) {
    // The unary plus turns the lambda into a plain function pointer, which compiles only if it
    // captures nothing. The cast drops its type, so the compiler can't check the parameters: they
    // must match the signature GLib uses for that signal.
    return reinterpret_cast<GCallback>(+function);
}

// Ownership of the default context is held while a thread is running its loop. Before gtk_main
// this is therefore false even on the thread that will run it, and callers then take the posting
// route.
bool on_main_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

// The page of a web view is on the application origin: app://localhost with no port.
bool is_app_origin_uri(const char* uri) {
    if (!uri)
        return false;
    std::string text = uri;
    std::string origin(app_origin);
    // The slash after the origin is part of the prefix test. The bare origin and the origin
    // followed by "/index.html" pass, while the origin followed by "x" or ":8080" does not,
    // although the text starts the same way.
    return text == origin || text.rfind(origin + "/", 0) == 0;
}

void finish_with(WebKitURISchemeRequest* request, HttpResponse http) {
    // The body moves into the stream without a copy.
    auto* owned = new Bytes(std::move(http.body));
    // The vector is deleted when the last reference to the GBytes goes. The stream takes its own
    // reference, and the response holds the stream, so `owned` is still valid when its size is
    // read below, after both local references were dropped.
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<Bytes*>(data); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(http.status), nullptr);
    if (!http.content_type.empty())
        webkit_uri_scheme_response_set_content_type(response, http.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : http.headers.entries())
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The content_type field wins over a Content-Type among the entries: replacing removes those
    // appended above, so that the page gets a single value. If the field is empty, an entry of
    // that name stays.
    if (!http.content_type.empty())
        soup_message_headers_replace(headers, "Content-Type", http.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Packs a reply as a tuple of kind, text and bytes. The shape is the same for each kind: JSON and
// error replies carry their text and an empty byte array, byte replies carry an empty text.
WebKitUserMessage* page_bytes_reply(Reply reply) {
    PageBytesReplyKind kind = PageBytesReplyKind::json;
    std::string text;
    auto* bytes = new Bytes();
    switch (reply.kind) {
        case Reply::Kind::json:
            // Ready-made JSON text goes out as it is; otherwise the value is serialized. With the
            // `replace` handler, invalid UTF-8 inside a string becomes the replacement character,
            // where the default handler would throw.
            text = !reply.json_text.empty()
                       ? std::move(reply.json_text)
                       : reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            break;
        case Reply::Kind::bytes:
            kind = PageBytesReplyKind::bytes;
            *bytes = std::move(reply.bytes);
            break;
        case Reply::Kind::error:
            kind = PageBytesReplyKind::error;
            text = std::move(reply.error);
            break;
    }
    // The reply's bytes are lent to the message, not copied.
    GVariant* body = g_variant_new_from_data(
        G_VARIANT_TYPE_BYTESTRING, bytes->data(), bytes->size(), TRUE,
        [](gpointer owner) { delete static_cast<Bytes*>(owner); }, bytes);
    // The "@" in the format makes the tuple take over the floating reference of `body`, and the
    // message in turn takes the tuple's, so nothing is unreferenced here. The kind is cast because
    // a variadic "u" expects exactly 32 bits.
    return webkit_user_message_new(
        std::string(page_bytes_reply_message).c_str(),
        g_variant_new("(us@ay)", static_cast<guint32>(kind), text.c_str(), body));
}

// Where WebKit finds the web-process helper of the page's byte channel: beside the executable.
std::optional<std::filesystem::path> page_bytes_extension_folder_path() {
    // The error_code overloads keep a failing lookup from throwing. An empty result makes
    // initialize() leave the web extensions directory unset.
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    auto folder = executable.parent_path() / std::string(page_bytes_extension_folder);
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return folder;
}

// Reads the stream to its end. `expected` is a size hint and not a limit: too small a value costs
// extra growth, too large a value costs memory until the final resize, and the result is the same
// either way.
Bytes read_all(GInputStream* stream, std::size_t expected) {
    Bytes body;
    if (!stream)
        return body;
    // Reads straight into the vector's tail; raw bodies run to megabytes. With the length known
    // the buffer is the right size from the start: no regrowth, no copy of what was read.
    if (expected == 0 && G_IS_SEEKABLE(stream) && g_seekable_can_seek(G_SEEKABLE(stream))) {
        // Without a hint, the remaining length is measured by seeking to the end and back to where
        // the stream stood. From position 0 with the end at 5,000,000, `expected` becomes
        // 5,000,000. Lengths above 1 GiB are not used as a hint.
        GSeekable* seekable = G_SEEKABLE(stream);
        goffset start = g_seekable_tell(seekable);
        if (g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) {
            goffset end = g_seekable_tell(seekable);
            if (g_seekable_seek(seekable, start, G_SEEK_SET, nullptr, nullptr) && end > start &&
                end - start <= (goffset{1} << 30))
                expected = static_cast<std::size_t>(end - start);
        }
    }
    std::size_t size = 0;
    // Room for the whole body and a last read that finds the end.
    body.resize(expected + 64 * 1024);
    for (;;) {
        // Keeps at least 64 KiB free for each read. With expected = 1,000,000 the buffer has
        // 1,065,536 bytes; once the body is in, exactly 65,536 are free, so the last read needs no
        // growth. With expected = 0 and 10,000 bytes read, 55,536 are free and the buffer doubles
        // to 131,072.
        if (body.size() - size < 64 * 1024)
            body.resize(body.size() * 2);
        gssize got =
            g_input_stream_read(stream, body.data() + size, body.size() - size, nullptr, nullptr);
        // Zero is the end of the stream and a negative value is an error. Both stop the loop, and
        // what was read up to then is returned.
        if (got <= 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    body.resize(size);
    return body;
}

// Maps WebKit's request types to the kinds that the permission handler understands. A type without
// a branch becomes `other`, so the handler is still asked about it.
PermissionKind classify(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return PermissionKind::clipboard_read;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // A page that wants camera and microphone together makes one request, which is reported as
        // camera because video is tested first.
        return webkit_user_media_permission_is_for_video_device(media) ? PermissionKind::camera
                                                                       : PermissionKind::microphone;
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return PermissionKind::location;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return PermissionKind::notifications;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request))
        return PermissionKind::pointer_lock;
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        return PermissionKind::device_info;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request))
        return PermissionKind::media_keys;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request))
        return PermissionKind::website_data;
    return PermissionKind::other;
}

// Joins the web context, the windows, the plugins and the IPC endpoint to one GTK main loop.
// Window lookups and run_on_main_thread take locks, so that other threads can call them; work on
// widgets and WebKit objects has to be posted to the loop.
class GtkApplication final : public Application {
public:
    GtkApplication(std::unique_ptr<ApplicationBuilder::Parts> parts,
                   std::vector<std::string> arguments, std::string key, bool automation)
        : parts_(std::move(parts)),
          arguments_(std::move(arguments)),
          directories_(resolve_app_directories(parts_->hooks.package.identifier)),
          runtime_(4, 8),
          events_([this](const std::string& label, const std::string& script) {
              evaluate_in(label, script);
          }),
          endpoint_(key, parts_->hooks.command_allowed,
                    [this](Invoke& invoke) { return route(invoke); }),
          automation_(automation) {
        // Moved here and not earlier, because the initializer of `endpoint_` above still reads
        // `key`.
        invoke_key_ = std::move(key);
    }

    // AppHandle
    // Work posted while the application is still being built waits for the loop instead of being
    // lost: a launch hand-off may arrive that early.
    bool run_on_main_thread(std::function<void()> task) override {
        // A task has three possible fates. Before open_loop() it is held, while the loop is open
        // it is posted, and after close_loop() it is refused with false and does not run. A caller
        // whose task would release something must release it itself on false. Even on the main
        // thread the task is queued, not run inside this call.
        std::lock_guard lock(loop_mutex_);
        if (loop_ended_)
            return false;
        // The flag is tested and the task stored under the lock that open_loop() also takes.
        // Otherwise the loop could open between the two steps, and the task would be left in a
        // list that has already been emptied.
        if (!loop_alive_.load()) {
            held_for_loop_.push_back(std::move(task));
            return true;
        }
        post_to_loop(std::move(task));
        return true;
    }
    void post_to_loop(std::function<void()> task) {
        // GLib carries a single pointer, so the function is boxed on the heap. Deleting it in the
        // destroy notification, and not in the callback, frees it also when the source is removed
        // without having run.
        auto* box = new std::function<void()>(std::move(task));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            box, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
    void open_loop() {
        std::lock_guard lock(loop_mutex_);
        loop_alive_ = true;
        // Held tasks are posted in the order they came, still under the lock, so a task arriving
        // from another thread now lines up behind them. They start to run when the loop iterates,
        // not here.
        for (auto& task : std::exchange(held_for_loop_, {}))
            post_to_loop(std::move(task));
    }
    void close_loop() {
        std::lock_guard lock(loop_mutex_);
        loop_alive_ = false;
        // This flag is not reset anywhere, and run_on_main_thread() tests it first. "Not open yet"
        // and "closed for good" thus stay distinct, though `loop_alive_` is false in both.
        loop_ended_ = true;
        held_for_loop_.clear();
    }
    Runtime& runtime() override { return runtime_; }
    EventBus& events() override { return events_; }
    ManagedState& managed() override { return *parts_->managed; }
    const AppDirectories& directories() const override { return directories_; }
    const PackageInfo& package() const override { return parts_->hooks.package; }
    const std::vector<std::string>& arguments() const override { return arguments_; }

    std::shared_ptr<Window> window(std::string_view label) override {
        std::lock_guard lock(windows_mutex_);
        // An unknown label gives a null pointer. A window that is found may be destroyed by the
        // user while the caller holds it; the object then stays valid, but its operations report
        // failure.
        auto found = windows_.find(std::string(label));
        return found == windows_.end() ? nullptr : found->second;
    }

    std::vector<std::string> window_labels() override {
        std::lock_guard lock(windows_mutex_);
        std::vector<std::string> labels;
        for (const auto& [label, window] : windows_)
            labels.push_back(label);
        return labels;
    }

    Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;

    void exit(int code) override {
        // The code is stored before the quit is posted, since run() reads it once gtk_main has
        // returned. A call made before the loop opens is held like other tasks and ends the loop
        // soon after it starts.
        exit_code_ = code;
        run_on_main_thread([] { gtk_main_quit(); });
    }

    [[noreturn]] void run(std::function<void(AppHandle&, RunEvent)> on_run_event) override;

    Status initialize();

    // Finds the window that a scheme request came from. Null means that the view belongs to no
    // registered window, for example because it has been destroyed; callers must handle that.
    std::shared_ptr<GtkWebViewWindow> window_for_view(WebKitWebView* view) {
        std::lock_guard lock(windows_mutex_);
        for (const auto& [label, window] : windows_) {
            if (window->view == view)
                return window;
        }
        return nullptr;
    }

    void window_destroyed(const std::shared_ptr<GtkWebViewWindow>& window) {
        bool last = false;
        {
            std::lock_guard lock(windows_mutex_);
            auto found = windows_.find(window->label());
            // The entry is erased only if it still refers to this very window, so a different
            // window stored under the same label would stay registered.
            if (found != windows_.end() && found->second == window)
                windows_.erase(found);
            last = windows_.empty();
        }
        events_.forget_webview(window->label());
        // Closing the last window ends the application's loop. The quit is direct and not posted,
        // because the "destroy" signal that leads here is emitted on the GTK thread.
        if (last && loop_alive_.load())
            gtk_main_quit();
    }

    // The program's handler runs before the plugins, and both work on the same event object, so
    // the plugins run with the changes the handler made to it, such as prevent_close.
    void send_window_event(GtkWebViewWindow& window, WindowEvent& event) {
        if (parts_->window_event)
            parts_->window_event(*this, window, event);
        parts_->plugins.window_event(*this, window, event);
    }

    ApplicationBuilder::Parts& parts() { return *parts_; }
    IpcEndpoint& endpoint() { return endpoint_; }

    void serve_app_scheme(WebKitURISchemeRequest* request);
    void serve_ipc_scheme(WebKitURISchemeRequest* request);
    bool page_bytes_message(WindowSignals& signals, WebKitUserMessage* message);
    void serve_extra_scheme(WebKitURISchemeRequest* request);
#ifdef TESSELLARIUM_TEST_BUILD
    void automation_started(WebKitAutomationSession* session);
#endif

    // Runs script in the web view of `label` on the main thread; dropped if the view is gone.
    void evaluate_in(const std::string& label, const std::string& script) {
        // The label and the script are copied because the task runs later. The window is looked up
        // at that moment and not captured, so a script for a window closed in between is dropped
        // and does not keep the window object in use.
        run_on_main_thread([this, label, script] {
            auto target = std::dynamic_pointer_cast<GtkWebViewWindow>(window(label));
            if (target && target->web_view())
                webkit_web_view_evaluate_javascript(target->web_view(), script.c_str(), -1, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
        });
    }

private:
    // Chooses who answers a command: names starting with "plugin:" go to the plugin registry,
    // others to the program's handler. Without a program handler the answer is false.
    bool route(Invoke& invoke) {
        if (invoke.command.rfind("plugin:", 0) == 0)
            return parts_->plugins.route(*this, invoke);
        return parts_->invoke ? parts_->invoke(*this, invoke) : false;
    }

    // Must stay ahead of `directories_` and `endpoint_`: members are initialized in the order of
    // declaration, and both initializers read from `parts_`.
    std::unique_ptr<ApplicationBuilder::Parts> parts_;
    std::vector<std::string> arguments_;
    AppDirectories directories_;
    Runtime runtime_;
    EventBus events_;
    IpcEndpoint endpoint_;
    bool automation_ = false;
    WebKitWebContext* context_ = nullptr;
    std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<GtkWebViewWindow>> windows_;
    // Atomic although it is written under `loop_mutex_`, because window_destroyed() reads it
    // without that lock.
    std::atomic<bool> loop_alive_{false};
    std::mutex loop_mutex_;
    bool loop_ended_ = false;                           // under loop_mutex_
    std::vector<std::function<void()>> held_for_loop_;  // under loop_mutex_
    std::atomic<int> exit_code_{0};
};

Status GtkApplication::initialize() {
    std::error_code ignored;
    // A folder that can't be created does not stop the start: the error is dropped, and WebKit is
    // given the path all the same.
    std::filesystem::create_directories(directories_.local, ignored);
    std::filesystem::create_directories(directories_.cache, ignored);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (directories_.local / "webview").c_str(), "base-cache-directory",
        (directories_.cache / "webview").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // WebKit reads this directory when it starts a web process, so it has to be set before a page
    // is loaded in this context.
    if (auto folder = page_bytes_extension_folder_path())
        webkit_web_context_set_web_extensions_directory(context_, folder->c_str());
    // The web process sandbox stays as the 4.1 API leaves it: off. That is also what runs as root
    // under Xvfb. Turned on (bubblewrap), WebKitGTK 2.50 serves pages of a custom scheme with an
    // opaque origin: no secure context, so no WebCrypto, and no origin for IndexedDB to keep.

    webkit_web_context_register_uri_scheme(
        context_, std::string(app_scheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<GtkApplication*>(self)->serve_app_scheme(request);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context_, std::string(ipc_scheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<GtkApplication*>(self)->serve_ipc_scheme(request);
        },
        this, nullptr);
    std::vector<std::string> secure{std::string(app_scheme), std::string(ipc_scheme)};
    // All extra schemes share one callback, which finds its handler by the name of the scheme.
    // They are also added to `secure`, so the loop below treats them like the two built-in ones.
    for (const auto& [name, handler] : parts_->schemes) {
        webkit_web_context_register_uri_scheme(
            context_, name.c_str(),
            [](WebKitURISchemeRequest* request, gpointer self) {
                static_cast<GtkApplication*>(self)->serve_extra_scheme(request);
            },
            this, nullptr);
        secure.push_back(name);
    }
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (const auto& name : secure) {
        // Registered as secure, a scheme's pages count as a secure context and its resources are
        // not blocked as mixed content. CORS-enabled lets a page on one scheme send cross-origin
        // requests to another, which a page on the app scheme needs to reach the ipc scheme.
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }

#ifdef TESSELLARIUM_TEST_BUILD
    // WebDriver reach exists only in the test build, and only when started with "--automation".
    if (automation_) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(
            context_, "automation-started",
            as_callback([](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                static_cast<GtkApplication*>(self)->automation_started(session);
            }),
            this);
    }
#endif

    // The resource table is stored before the plugins are initialized, so that it is already in
    // the managed state when their initialization runs.
    parts_->managed->manage(std::make_shared<ResourceTable>());
    return parts_->plugins.initialize_all(*this);
}

#ifdef TESSELLARIUM_TEST_BUILD
void GtkApplication::automation_started(WebKitAutomationSession* session) {
    g_signal_connect(session, "create-web-view",
                     as_callback([](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                         // The driver's request for a view does not open a new one: it gets the
                         // view of the window labelled "main", or null while there is none. WebKit
                         // accepts only a view created with "is-controlled-by-automation", which
                         // create_window sets.
                         auto main = std::dynamic_pointer_cast<GtkWebViewWindow>(
                             static_cast<GtkApplication*>(self)->window("main"));
                         return main ? main->web_view() : nullptr;
                     }),
                     this);
}
#endif

void GtkApplication::serve_app_scheme(WebKitURISchemeRequest* request) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    // With no asset hook, or when the hook finds nothing for the path, the page gets a plain-text
    // 404.
    auto found = parts_->hooks.asset ? parts_->hooks.asset(path) : std::nullopt;
    HttpResponse http;
    if (found) {
        http.status = found->status;
        http.content_type = found->content_type;
        http.headers = std::move(found->headers);
        http.body = std::move(found->body);
    } else {
        http.status = 404;
        http.content_type = "text/plain";
        std::string text = "not found";
        http.body.assign(text.begin(), text.end());
    }
    // The window's hook runs for a 404 as well as for a found asset. It must come before
    // finish_with(), which hands the headers over to WebKit.
    if (auto window = window_for_view(webkit_uri_scheme_request_get_web_view(request))) {
        if (window->config().response_hook)
            window->config().response_hook(webkit_uri_scheme_request_get_uri(request), http.headers,
                                           http.content_type);
    }
    finish_with(request, std::move(http));
}

void GtkApplication::serve_ipc_scheme(WebKitURISchemeRequest* request) {
    IpcRequest ipc;
    ipc.method = webkit_uri_scheme_request_get_http_method(request)
                     ? webkit_uri_scheme_request_get_http_method(request)
                     : "GET";
    ipc.path = webkit_uri_scheme_request_get_path(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            ipc.headers.add(name, value);
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    std::size_t expected = 0;
    if (auto length = ipc.headers.get("Content-Length")) {
        // A bad or absurd length only loses the head start; the read goes by the stream.
        unsigned long long value = 0;
        auto [end, problem] =
            std::from_chars(length->data(), length->data() + length->size(), value);
        // The whole header must be a number. For "12abc" from_chars yields 12 but stops before the
        // "a", so `expected` stays 0 and read_all() falls back on measuring the stream.
        if (problem == std::errc() && end == length->data() + length->size() &&
            value <= (1ull << 30))
            expected = static_cast<std::size_t>(value);
    }
    ipc.body = read_all(body, expected);
    // The body stream comes with a reference owned by the caller, so it is released here after
    // reading.
    if (body)
        g_object_unref(body);

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto window = window_for_view(view);
    ipc.window_label = window ? window->label() : std::string();
    auto origin = ipc.headers.get("Origin");
    // The view's address tells only which top page is loaded; the Origin header, when present,
    // tells which origin sent the request. A frame of another origin inside an application page
    // thus gets false from its own Origin. Testing `window` first also keeps a null view from
    // being asked for its address.
    ipc.from_app_origin = window && is_app_origin_uri(webkit_web_view_get_uri(view)) &&
                          (!origin || *origin == app_origin);

    // The answer may come after this function has returned, so the request is kept by a reference.
    // Each of the three ways out of the callback drops it exactly once: answered at once, answered
    // by a posted task, or refused because the loop has ended.
    g_object_ref(request);
    endpoint_.handle_request(std::move(ipc), [this, request](HttpResponse response) {
        if (on_main_thread()) {
            finish_with(request, std::move(response));
            g_object_unref(request);
            return;
        }
        // std::function needs a copyable callable, and a value captured by a non-mutable lambda is
        // const and can't be moved from. The shared pointer solves both, so the body reaches
        // finish_with() without a copy.
        auto shared = std::make_shared<HttpResponse>(std::move(response));
        if (!run_on_main_thread([request, shared] {
                finish_with(request, std::move(*shared));
                g_object_unref(request);
            }))
            g_object_unref(request);
    });
}

// Handles the two messages of the byte channel: one attaches a shared region to the window, the
// other makes a call whose body lies in that region. An attach must therefore come before the
// first call. False tells WebKit that the message was not handled here.
bool GtkApplication::page_bytes_message(WindowSignals& signals, WebKitUserMessage* message) {
    std::string_view name = webkit_user_message_get_name(message);
    WebKitWebView* view = signals.window->web_view();
    if (!view)
        return false;
    if (name == page_bytes_attach_message) {
        // Exactly one descriptor is accepted; with none or several, -1 is passed on.
        // g_unix_fd_list_get returns a duplicate, so this function owns it and closes it below,
        // whether or not the mapping worked.
        GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
        int descriptor = descriptors && g_unix_fd_list_get_length(descriptors) == 1
                             ? g_unix_fd_list_get(descriptors, 0, nullptr)
                             : -1;
        // A region that fails the checks leaves the page on the "ipc" scheme.
        signals.page_bytes = SharedRegion::map_sealed(descriptor, page_bytes_region_size);
        if (descriptor >= 0)
            close(descriptor);
        return true;
    }
    if (name != page_bytes_call_message)
        return false;
    auto reply = [message](Reply answer) {
        webkit_user_message_send_reply(message, page_bytes_reply(std::move(answer)));
    };
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // The type is checked before unpacking because g_variant_get requires a value that matches its
    // format string. A message of another shape gets an error reply, so the page is not left
    // waiting.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssst)"))) {
        reply(Reply::from_error("IPC call with a malformed byte message"));
        return true;
    }
    const char* key = nullptr;
    const char* command = nullptr;
    const char* headers = nullptr;
    guint64 length = 0;
    // The "&s" formats borrow the strings from the message instead of allocating copies, so these
    // three pointers must not be freed.
    g_variant_get(parameters, "(&s&s&st)", &key, &command, &headers, &length);
    std::optional<Bytes> body;
    // The body is copied out of the shared region before the call is handled. It stays empty if no
    // region is attached or if copy_prefix() yields nothing for this length, and both cases end in
    // the error reply below.
    if (signals.page_bytes)
        body = signals.page_bytes->copy_prefix(length);
    if (!body) {
        reply(Reply::from_error("IPC call with bytes outside the shared region"));
        return true;
    }
    ByteCall call;
    call.invoke_key = key;
    call.command = command;
    call.headers_json = headers;
    call.body = std::move(*body);
    call.window_label = signals.window->label();
    call.from_app_origin = is_app_origin_uri(webkit_web_view_get_uri(view));
    // Follows the same pattern as serve_ipc_scheme(): the reference keeps the message until the
    // answer comes, and it is dropped once on each path, also when the loop no longer takes tasks.
    g_object_ref(message);
    endpoint_.handle_byte_call(std::move(call), [this, message](Reply answer) {
        if (on_main_thread()) {
            webkit_user_message_send_reply(message, page_bytes_reply(std::move(answer)));
            g_object_unref(message);
            return;
        }
        auto shared = std::make_shared<Reply>(std::move(answer));
        if (!run_on_main_thread([message, shared] {
                webkit_user_message_send_reply(message, page_bytes_reply(std::move(*shared)));
                g_object_unref(message);
            }))
            g_object_unref(message);
    });
    return true;
}

void GtkApplication::serve_extra_scheme(WebKitURISchemeRequest* request) {
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    auto found = parts_->schemes.find(scheme ? scheme : "");
    if (found == parts_->schemes.end()) {
        finish_with(request, HttpResponse{404, "text/plain", {}, {}});
        return;
    }
    SchemeRequest served;
    const char* path = webkit_uri_scheme_request_get_path(request);
    served.path = path ? path : "";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            served.headers.add(name, value);
    }
    if (auto window = window_for_view(webkit_uri_scheme_request_get_web_view(request)))
        served.window_label = window->label();

    // Files are read on the blocking pool; the answer goes back on the main thread.
    g_object_ref(request);
    auto handler = found->second;
    // The data is passed as parameters and not captured. Parameters are copied into the coroutine
    // frame and live as long as it does, whereas captures would belong to the lambda object, which
    // is gone at the end of this statement while the coroutine may still be waiting.
    runtime_.spawn([](GtkApplication* self, WebKitURISchemeRequest* request, SchemeHandler handler,
                      SchemeRequest served) -> Task<void> {
        // A named job: GCC 12 destroys a lambda temporary inside co_await twice.
        auto job = [self, &handler, &served] { return handler(*self, served); };
        auto answer = co_await self->runtime_.blocking(std::move(job));
        // An empty answer from the blocking pool is turned into a 500 without a body, so the
        // request is still finished.
        auto shared = std::make_shared<HttpResponse>(
            answer ? std::move(*answer) : HttpResponse{500, "text/plain", {}, {}});
        if (!self->run_on_main_thread([request, shared] {
                finish_with(request, std::move(*shared));
                g_object_unref(request);
            }))
            g_object_unref(request);
    }(this, request, std::move(handler), std::move(served)));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* signals = static_cast<WindowSignals*>(data);
    // Response decisions are left to WebKit. They are also of another class, without a navigation
    // action, so the cast below would not fit them.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto& allowed = signals->window->config().navigation_allowed;
    // A request for a new window is refused without asking the window's predicate. An ordinary
    // navigation is refused only if a predicate exists and says no; otherwise FALSE leaves WebKit
    // to go on with it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        (allowed && !allowed(uri ? uri : ""))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Builds the view and the toplevel, connects their signals, registers the window, tells the
// plugins, and only then loads the page. The loading has to come last, because its first requests
// already depend on the earlier steps.
Result<std::shared_ptr<Window>> GtkApplication::create_window(const WindowConfig& config) {
    if (config.label.empty())
        return fail("a window needs a label");
    // Labels are the keys of `windows_` and the address for events and scripts, so a second window
    // under the same label would replace the first in the table.
    if (window(config.label))
        return fail("a window labelled \"" + config.label + "\" already exists");

    auto created = std::make_shared<GtkWebViewWindow>(config.label, config);
    auto* signals = new WindowSignals{this, created};

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = ipc_script(invoke_key_, config.label, app_origin, ipc_base_url);
    // The newline keeps the scripts apart, so that a line comment at the end of one does not
    // swallow the start of the next.
    for (const auto& extra : parts_->plugins.page_scripts())
        script += "\n" + extra;
    // Injected at document start, so the IPC functions are there before the page's own scripts
    // run, and into the top frame only, so embedded frames do not receive the script with the
    // invoke key.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler(content, "ipc");
    g_signal_connect(
        content, "script-message-received::ipc",
        as_callback([](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            auto* signals = static_cast<WindowSignals*>(data);
            auto window = signals->window;
            if (!window->web_view())
                return;
            JSCValue* value = webkit_javascript_result_get_js_value(result);
            // A posted string is passed on unchanged, and other values are turned into JSON first:
            // an object with a = 1 arrives as {"a":1}.
            char* text = jsc_value_is_string(value) ? jsc_value_to_string(value)
                                                    : jsc_value_to_json(value, 0);
            std::string message = text ? text : "";
            g_free(text);
            bool local = is_app_origin_uri(webkit_web_view_get_uri(window->web_view()));
            auto* app = signals->app;
            std::string label = window->label();
            // The reply callback captures the label and not the window. evaluate_in() looks the
            // label up when the answer is ready, so a reply to a window closed meanwhile is
            // dropped.
            app->endpoint().handle_message(
                std::move(message), label, local,
                [app, label](std::string script) { app->evaluate_in(label, script); });
        }),
        signals);

    // These three properties can be set only while a web view is being constructed, so the view is
    // made with g_object_new and not configured afterwards.
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                     "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    created->view = WEBKIT_WEB_VIEW(view);
    g_signal_connect(
        view, "user-message-received",
        as_callback([](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
            return static_cast<WindowSignals*>(data)->app->page_bytes_message(
                *static_cast<WindowSignals*>(data), message);
        }),
        signals);

    WebKitSettings* settings = webkit_web_view_get_settings(created->view);
    webkit_settings_set_enable_developer_extras(settings, developer_tools_enabled(config.devtools));
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    // Applied after the lines above, so that the program's own setting has the last word where
    // both touch the same one.
    apply_boolean_webview_settings(settings, config.webview_settings);
#ifdef TESSELLARIUM_TEST_BUILD
    // The end-to-end tests read the page's console (errors, refused policies) from our output.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    created->window = window;
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry geometry{};
    int hints = 0;
    // One given side is enough to set the hint, and the missing one gets a neutral value: a lone
    // min_width of 400 gives a minimum of 400x0, and a lone max_width leaves the height bounded by
    // 32767 only.
    if (config.min_width || config.min_height) {
        geometry.min_width = config.min_width.value_or(0);
        geometry.min_height = config.min_height.value_or(0);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = config.max_width.value_or(G_MAXINT16);
        geometry.max_height = config.max_height.value_or(G_MAXINT16);
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
    gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
    gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
    created->always_on_top = config.always_on_top;
    // An explicit position needs both coordinates. With just one of them it is ignored, and
    // `center` decides.
    if (config.x && config.y)
        gtk_window_move(GTK_WINDOW(window), *config.x, *config.y);
    else if (config.center)
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (config.maximized)
        gtk_window_maximize(GTK_WINDOW(window));
    if (config.fullscreen)
        gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), view);
    // The view is shown now while the toplevel stays hidden, so that showing the window later,
    // here or through show(), takes a single call on the toplevel.
    gtk_widget_show(view);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), signals);
    g_signal_connect(view, "load-changed",
                     as_callback([](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                         auto* signals = static_cast<WindowSignals*>(data);
                         auto& handler = signals->app->parts().page_load;
                         if (!handler)
                             return;
                         const char* uri = webkit_web_view_get_uri(view);
                         // Only the start and the end of a load are reported; redirects and
                         // commits pass silently. A null address reaches the handler as an empty
                         // string.
                         if (event == WEBKIT_LOAD_STARTED)
                             handler(*signals->app, signals->window->label(),
                                     PageLoadEvent::started, uri ? uri : "");
                         else if (event == WEBKIT_LOAD_FINISHED)
                             handler(*signals->app, signals->window->label(),
                                     PageLoadEvent::finished, uri ? uri : "");
                     }),
                     signals);
    g_signal_connect(view, "permission-request",
                     as_callback([](WebKitWebView*, WebKitPermissionRequest* request,
                                    gpointer data) -> gboolean {
                         auto* signals = static_cast<WindowSignals*>(data);
                         auto& handler = signals->app->parts().permission;
                         // FALSE means not handled, and WebKit then applies its default, which is
                         // to deny the request. The default_handling answer below has the same
                         // effect.
                         if (!handler)
                             return FALSE;
                         switch (handler(signals->window->label(), classify(request))) {
                             case PermissionAnswer::allow:
                                 webkit_permission_request_allow(request);
                                 return TRUE;
                             case PermissionAnswer::deny:
                                 webkit_permission_request_deny(request);
                                 return TRUE;
                             case PermissionAnswer::default_handling:
                                 return FALSE;
                         }
                         return FALSE;
                     }),
                     signals);
    // The page (or a WebDriver session) asked to close its view: the window goes with it.
    g_signal_connect(view, "close", as_callback([](WebKitWebView*, gpointer data) {
                         auto* signals = static_cast<WindowSignals*>(data);
                         // gtk_widget_destroy does not go through "delete-event", so no
                         // close_requested event is sent and prevent_close can't stop this. The
                         // test avoids destroying a window that is already gone.
                         if (signals->window->alive)
                             gtk_widget_destroy(signals->window->window);
                     }),
                     signals);

    g_signal_connect(window, "delete-event",
                     as_callback([](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* signals = static_cast<WindowSignals*>(data);
                         WindowEvent event{WindowEvent::Kind::close_requested};
                         signals->app->send_window_event(*signals->window, event);
                         // TRUE stops GTK's default action and the window stays open; FALSE lets
                         // GTK destroy it, which leads to the "destroy" handler below.
                         return event.prevent_close ? TRUE : FALSE;
                     }),
                     signals);
    g_signal_connect(
        window, "configure-event",
        as_callback([](GtkWidget*, GdkEventConfigure* configure, gpointer data) -> gboolean {
            auto* signals = static_cast<WindowSignals*>(data);
            signals->window->remember_normal_placement();
            WindowEvent event{WindowEvent::Kind::resized, configure->width, configure->height};
            signals->app->send_window_event(*signals->window, event);
            // The page keeps geometry records of its own (the single-file window): tell it.
            const std::string& label = signals->window->label();
            if (configure->width != signals->last_width ||
                configure->height != signals->last_height) {
                signals->last_width = configure->width;
                signals->last_height = configure->height;
                signals->app->events().emit_to(
                    label, "window://resized",
                    {{"width", configure->width}, {"height", configure->height}});
            }
            if (configure->x != signals->last_x || configure->y != signals->last_y) {
                signals->last_x = configure->x;
                signals->last_y = configure->y;
                signals->app->events().emit_to(label, "window://moved",
                                               {{"x", configure->x}, {"y", configure->y}});
            }
            return FALSE;
        }),
        signals);
    g_signal_connect(
        window, "window-state-event",
        as_callback([](GtkWidget* widget, GdkEventWindowState* state, gpointer data) -> gboolean {
            auto* signals = static_cast<WindowSignals*>(data);
            auto& window = *signals->window;
            window.minimized = state->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
            window.fullscreen = state->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
            window.maximized = state->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
            // A configure with the new size may have come first and been taken as normal.
            bool enlarged = (state->changed_mask & state->new_window_state &
                             (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
            // Suppose a window of 800x600 is maximized to 1920x1080 and the configure comes first:
            // `normal` is then 1920x1080 and `earlier_normal` 800x600. The allocation equals
            // `normal` here, so 800x600 is put back. Without this, geometry() would give the
            // enlarged size as the one to return to.
            if (enlarged && window.normal && window.earlier_normal &&
                window.normal->width == gtk_widget_get_allocated_width(widget) &&
                window.normal->height == gtk_widget_get_allocated_height(widget))
                window.normal = window.earlier_normal;
            // Minimizing and restoring need not change the size, so a resized event with the
            // current size is sent in both directions to let handlers notice the change.
            if (state->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
                WindowEvent event{WindowEvent::Kind::resized,
                                  gtk_widget_get_allocated_width(widget),
                                  gtk_widget_get_allocated_height(widget)};
                signals->app->send_window_event(window, event);
            }
            return FALSE;
        }),
        signals);
    g_signal_connect(window, "focus-in-event",
                     as_callback([](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* signals = static_cast<WindowSignals*>(data);
                         WindowEvent event{WindowEvent::Kind::focused};
                         signals->app->send_window_event(*signals->window, event);
                         return FALSE;
                     }),
                     signals);
    g_signal_connect(window, "focus-out-event",
                     as_callback([](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* signals = static_cast<WindowSignals*>(data);
                         WindowEvent event{WindowEvent::Kind::focus_lost};
                         signals->app->send_window_event(*signals->window, event);
                         return FALSE;
                     }),
                     signals);
    g_signal_connect(window, "destroy", as_callback([](GtkWidget*, gpointer data) {
                         auto* signals = static_cast<WindowSignals*>(data);
                         WindowEvent event{WindowEvent::Kind::destroyed};
                         // The destroyed event is sent while the window is still marked alive and
                         // listed, so handlers can look it up by its label. Unregistering comes
                         // last, as it may quit the loop.
                         signals->app->send_window_event(*signals->window, event);
                         signals->window->alive = false;
                         signals->app->window_destroyed(signals->window);
                     }),
                     signals);
    // The signal data is freed with the toplevel and not in the "destroy" handler, because that
    // handler and window_destroyed() still work with the pointer stored in it.
    g_object_weak_ref(
        G_OBJECT(window), [](gpointer data, GObject*) { delete static_cast<WindowSignals*>(data); },
        signals);

    {
        // Registered before the page loads: the first request for the app scheme looks its window
        // up by view, and would otherwise miss the response hook.
        std::lock_guard lock(windows_mutex_);
        windows_[config.label] = created;
    }

    std::string url = config.url;
    // An address without "://" is taken as a path on the application origin. "index.html" and
    // "/index.html" give the same result, as a leading slash is removed before one is added; an
    // empty string gives the origin's root.
    if (url.find("://") == std::string::npos)
        url = std::string(app_origin) + "/" + (url.rfind('/', 0) == 0 ? url.substr(1) : url);
    // Plugins hear of the window before its first load begins, so anything they attach to it is in
    // place for the first page.
    parts_->plugins.window_created(*this, *created);
    webkit_web_view_load_uri(created->view, url.c_str());
    if (config.visible)
        gtk_widget_show(window);
    return std::shared_ptr<Window>(created);
}

void GtkApplication::run(std::function<void(AppHandle&, RunEvent)> on_run_event) {
    // Opened before the ready event and the setup hook, so that work they post is queued. None of
    // it runs until gtk_main starts to iterate.
    open_loop();
    if (on_run_event)
        on_run_event(*this, RunEvent::ready);
    if (parts_->setup) {
        auto status = parts_->setup(*this);
        if (!status) {
            std::fprintf(stderr, "error while setting up %s: %s\n",
                         parts_->hooks.package.product_name.c_str(), status.error().c_str());
            std::fflush(stderr);
            // A failed setup ends the process at once: neither the exit event nor the plugins'
            // exit step takes place. std::_Exit does not flush streams, hence the fflush before
            // it.
            std::_Exit(101);
        }
    }
    if (window_labels().empty()) {
        // Nothing to wait for: a loop without windows would never end.
        close_loop();
    } else {
        gtk_main();
        close_loop();
    }
    // The loop is already closed here, so run_on_main_thread() refuses tasks during the exit
    // events. The runtime is stopped after those events, so it is still available to the callback
    // and the plugins.
    if (on_run_event)
        on_run_event(*this, RunEvent::exit);
    parts_->plugins.run_event(*this, RunEvent::exit);
    runtime_.stop();
    // std::_Exit runs no destructors or atexit handlers and flushes nothing, so buffered output is
    // written out by hand. The application object is thus never torn down, which also fits the
    // promise that run() does not return.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_code_.load());
}

}  // namespace

ApplicationBuilder::ApplicationBuilder() : parts_(std::make_unique<Parts>()) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete type
// of Parts.
ApplicationBuilder::~ApplicationBuilder() = default;

// Refers to the state that build() passes on to the application, so values stored before build()
// are available there. Once build() has replaced the parts, this returns the new, empty state.
ManagedState& ApplicationBuilder::managed() {
    return *parts_->managed;
}

ApplicationBuilder& ApplicationBuilder::context(ContextHooks hooks) {
    parts_->hooks = std::move(hooks);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    parts_->plugins.add(std::move(plugin));
    return *this;
}

// One handler is kept, so a second call replaces the first. The same goes for the window event,
// page load, permission and setup hooks, while plugin() adds to what is there.
ApplicationBuilder& ApplicationBuilder::invoke_handler(InvokeHandler handler) {
    parts_->invoke = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::on_window_event(WindowEventHandler handler) {
    parts_->window_event = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::on_page_load(PageLoadHandler handler) {
    parts_->page_load = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::on_permission_request(PermissionHandler handler) {
    parts_->permission = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook) {
    parts_->setup = std::move(hook);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::scheme(std::string scheme, SchemeHandler handler) {
    // Registering the same scheme name again replaces its handler.
    parts_->schemes[std::move(scheme)] = std::move(handler);
    return *this;
}

Result<std::unique_ptr<Application>> ApplicationBuilder::build(int argc, char** argv) {
    // Copied before gtk_init_check, which removes the options it recognizes from argc and argv.
    // The application therefore sees the command line as it was given.
    std::vector<std::string> arguments(argv, argv + argc);
    bool automation = false;
#ifdef TESSELLARIUM_TEST_BUILD
    for (const auto& argument : arguments)
        automation = automation || argument == "--automation";
#endif
    if (!gtk_init_check(&argc, &argv))
        return fail("cannot open the display");
    auto key = draw_invoke_key();
    if (!key)
        return fail("the system random generator failed");

    // The framework's own commands come first, then the program's plugins in their order.
    PluginRegistry ordered;
    ordered.add(make_app_plugin());
    ordered.add(make_event_plugin());
    ordered.add(make_image_plugin());
    ordered.add(make_path_plugin());
    ordered.add(make_resources_plugin());
    ordered.add(make_webview_plugin());
    ordered.add(make_window_plugin());
    ordered.take_all_from(parts_->plugins);
    parts_->plugins = std::move(ordered);

    // Built on the heap before initialize() runs, because the WebKit callbacks keep a plain
    // pointer to it. Moving the unique_ptr into the result at the end does not change that
    // address.
    auto app = std::make_unique<GtkApplication>(std::move(parts_), std::move(arguments),
                                                std::move(*key), automation);
    // A new set of parts keeps the builder usable: its methods dereference `parts_` without a
    // test, and the move above left it null.
    parts_ = std::make_unique<Parts>();
    // Kept apart from the constructor because it can fail and reports that through a status. On
    // failure the half-prepared application is destroyed here, and the caller gets the error.
    auto status = app->initialize();
    if (!status)
        return status.failure();
    return std::unique_ptr<Application>(std::move(app));
}

}  // namespace tessellarium
