// A real WebKitGTK web view, serving the fixture site (packed the way the build packs the front
// end) through the context and the hardening hooks the way the window code does: the page's
// policy header, the secure application scheme and the navigation guard are checked inside the
// browser engine.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "hardening/navigation.h"
#include "hardening/webkit_settings.h"
#include "hardening/webview_hardening.h"
#include "tools/asset-pack/pack.h"

namespace tessellarium::hardening {
namespace {

using namespace tessellarium::context;

// State shared between the fixture and the WebKit and GLib callbacks, which receive its address as
// their data pointer. It must therefore stay in place and outlive the view, the scheme handler and
// a pending timer.
struct Harness {
    std::unique_ptr<const AppContext> context;
    WebViewHardening hardening;
    std::ostringstream refusals;
    std::string served_csp;  // the policy header of the last HTML response
    GMainLoop* loop = nullptr;
    WebKitWebView* view = nullptr;
    bool loaded = false;
    std::string script_result;
};

// Answers one request for the application scheme: the context looks the path up, the hardening
// hook may add a policy, and the result is handed to WebKit as a stream with status, type and
// headers.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* harness = static_cast<Harness*>(data);
    AssetResponse answer =
        harness->context->serve_asset(webkit_uri_scheme_request_get_path(request));
    bool has_policy = false;
    for (const auto& [name, value] : answer.headers) {
        // Header names are compared without case. An existing policy must be noticed before the
        // hook runs, because the hook then leaves the response alone.
        has_policy = has_policy || g_ascii_strcasecmp(name.c_str(), "Content-Security-Policy") == 0;
        if (answer.content_type == "text/html") {
            harness->served_csp = value;
        }
    }
    if (auto policy = harness->hardening.script_policy(webkit_uri_scheme_request_get_uri(request),
                                                       answer.content_type, has_policy)) {
        answer.headers.emplace_back("Content-Security-Policy", *policy);
    }
    // g_bytes_new copies the body, so the stream stays valid after answer goes out of scope, even
    // if WebKit reads it later.
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // Takes ownership of headers, so only the response, stream and bytes are released below;
    // WebKit keeps its own references to what it still needs.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Passes page navigations and new-window requests to the navigation guard. TRUE tells WebKit the
// decision has been made here; FALSE leaves it to the default handling, which lets an accepted
// navigation go ahead.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) {
    auto* harness = static_cast<Harness*>(data);
    // Response decisions also arrive through this signal and are not navigation decisions, so they
    // must be left before the cast below.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!harness->hardening.allow_navigation(uri, harness->refusals)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* harness = static_cast<Harness*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
        harness->loaded = true;
        g_main_loop_quit(harness->loop);
    }
}

// Stores the script's returned value as text, or "error: " and the message when it threw or
// failed. Both branches quit the loop, or run_script would wait out its whole timeout.
void script_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* harness = static_cast<Harness*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value) {
        char* text = jsc_value_to_string(value);
        harness->script_result = text;
        g_free(text);
        g_object_unref(value);
    } else {
        harness->script_result = std::string("error: ") + (error ? error->message : "unknown");
        g_clear_error(&error);
    }
    g_main_loop_quit(harness->loop);
}

gboolean give_up(gpointer data) {
    g_main_loop_quit(static_cast<Harness*>(data)->loop);
    return G_SOURCE_REMOVE;
}

// Runs the main loop until a callback quits it or the given seconds pass. It does not say which
// happened, so callers look at loaded or script_result.
void run_loop(Harness& harness, guint seconds) {
    guint timer = g_timeout_add_seconds(seconds, give_up, &harness);
    g_main_loop_run(harness.loop);
    // A timer left pending would quit a later run too early. Looking it up by user data does no
    // harm when give_up has already removed it.
    g_source_remove_by_user_data(&harness);
    (void)timer;
}

// Builds the whole chain for each test: pack the site, parse the table, build the context, derive
// the hardening, then create the web context and the view. run_script and run_loop turn WebKit's
// asynchronous calls into blocking ones.
class WebViewIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or failed assertion returns from here early, but TearDown still runs, which is
        // why it tests each pointer.
        if (!gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no display";
        }
        std::string error;
        auto bundle = asset_pack::pack_site(TESSELLARIUM_FIXTURE_SITE, {.quality = 5}, &error);
        ASSERT_TRUE(bundle.has_value()) << error;
        packed_ = encode_asset_bundle(*bundle);
        auto assets = AssetTable::parse(packed_, &error);
        ASSERT_TRUE(assets.has_value()) << error;
        auto build = build_app_context(std::move(*assets));
        ASSERT_TRUE(build.context) << build.error;
        harness_.context = std::move(build.context);
        harness_.hardening = harden_webview(harness_.context->config);
        harness_.loop = g_main_loop_new(nullptr, FALSE);

        // The process id keeps runs in parallel processes apart; IndexedDB and the cache then
        // write here and not in the user's own folders.
        data_folder_ = std::filesystem::temp_directory_path() /
                       ("tessellarium-webview-" + std::to_string(getpid()));
        std::filesystem::create_directories(data_folder_);
        WebKitWebsiteDataManager* data =
            webkit_website_data_manager_new("base-data-directory", data_folder_.c_str(),
                                            "base-cache-directory", data_folder_.c_str(), nullptr);
        web_context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        // The scheme handler and its security flags are in place before a page loads. WebKit keeps
        // the raw harness_ pointer, with no destroy callback.
        webkit_web_context_register_uri_scheme(
            web_context_, std::string(kApplicationScheme).c_str(), serve, &harness_, nullptr);
        register_application_scheme_security(web_context_, kApplicationScheme);

        harness_.view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, nullptr));
        // A new widget has a floating reference; sinking it gives the harness a reference of its
        // own, apart from the one the window takes.
        g_object_ref_sink(harness_.view);
        EXPECT_TRUE(apply_webkit_settings(webkit_web_view_get_settings(harness_.view),
                                          harness_.hardening.webkit_settings)
                        .empty());
        g_signal_connect(harness_.view, "decide-policy", G_CALLBACK(decide_policy), &harness_);
        g_signal_connect(harness_.view, "load-changed", G_CALLBACK(load_changed), &harness_);
        window_ = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(harness_.view));
        gtk_widget_show_all(window_);
    }

    void TearDown() override {
        // Goes from user to used: the window drops its reference to the view, then the view, its
        // web context and the loop are released, and the folder is deleted last.
        if (window_) {
            gtk_widget_destroy(window_);
        }
        if (harness_.view) {
            g_object_unref(harness_.view);
        }
        if (web_context_) {
            g_object_unref(web_context_);
        }
        if (harness_.loop) {
            g_main_loop_unref(harness_.loop);
        }
        if (!data_folder_.empty()) {
            std::filesystem::remove_all(data_folder_);
        }
    }

    // Runs body as an asynchronous JavaScript function, so it may use await and return, and waits
    // up to 20 seconds for script_done. Clearing the old text first means a timeout yields an
    // empty string, not the previous answer.
    std::string run_script(const char* body) {
        harness_.script_result.clear();
        webkit_web_view_call_async_javascript_function(harness_.view, body, -1, nullptr, nullptr,
                                                       nullptr, nullptr, script_done, &harness_);
        run_loop(harness_, 20);
        return harness_.script_result;
    }

    // Declared before harness_, so it is destroyed after the context that reads it.
    std::vector<std::uint8_t> packed_;  // the table's bytes, viewed by the context
    Harness harness_;
    WebKitWebContext* web_context_ = nullptr;
    GtkWidget* window_ = nullptr;
    std::filesystem::path data_folder_;
};

// Probes the loaded page from inside: a value written to IndexedDB and read back, a SHA-256
// digest, and markers that the page's scripts leave in data attributes.
TEST_F(WebViewIntegration, PageIsServedWithItsPolicyAndHasASecureContext) {
    webkit_web_view_load_uri(harness_.view, "app://localhost/");
    run_loop(harness_, 30);
    ASSERT_TRUE(harness_.loaded);
    EXPECT_NE(harness_.served_csp.find("script-src 'self' 'nonce-"), std::string::npos);
    EXPECT_NE(harness_.served_csp.find("object-src 'none'"), std::string::npos);

    std::string result = run_script(R"JS(
        const db = await new Promise((resolve, reject) => {
            const open = indexedDB.open('probe', 1);
            open.onupgradeneeded = () => open.result.createObjectStore('items');
            open.onsuccess = () => resolve(open.result);
            open.onerror = () => reject(open.error);
        });
        await new Promise((resolve, reject) => {
            const write = db.transaction('items', 'readwrite');
            write.objectStore('items').put('kept', 'key');
            write.oncomplete = resolve;
            write.onerror = () => reject(write.error);
        });
        const stored = await new Promise((resolve, reject) => {
            const read = db.transaction('items').objectStore('items').get('key');
            read.onsuccess = () => resolve(read.result);
            read.onerror = () => reject(read.error);
        });
        const digest = new Uint8Array(
            await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc')));
        return JSON.stringify({
            secure: window.isSecureContext,
            stored,
            digest: Array.from(digest.slice(0, 4)),
            locks: typeof navigator.locks?.request === 'function',
            channel: typeof BroadcastChannel === 'function',
            inlineScript: document.body.dataset.inline ?? null,
            moduleScript: document.documentElement.dataset.module ?? null,
            attributeHandler: document.body.dataset.handler ?? null,
            origin: location.origin,
        });
    )JS");
    // Parsing without exceptions marks bad input as discarded, so an empty text or an error
    // message fails the assertion with result printed.
    auto state = nlohmann::json::parse(result, nullptr, false);
    ASSERT_FALSE(state.is_discarded()) << result;
    EXPECT_EQ(state["secure"], true) << result;
    EXPECT_EQ(state["stored"], "kept") << result;
    EXPECT_EQ(state["digest"], nlohmann::json({0xba, 0x78, 0x16, 0xbf})) << result;
    EXPECT_EQ(state["locks"], true) << result;
    EXPECT_EQ(state["channel"], true) << result;
    // Nonce-carrying inline scripts and same-origin modules run; an inline attribute handler,
    // which no nonce can cover, is blocked by the policy.
    EXPECT_EQ(state["inlineScript"], "yes") << result;
    EXPECT_EQ(state["moduleScript"], "ran") << result;
    EXPECT_EQ(state["attributeHandler"], nullptr) << result;
    EXPECT_EQ(state["origin"], "app://localhost") << result;
}

TEST_F(WebViewIntegration, OutsideNavigationIsRefusedAndLoggedWithTheSchemeOnly) {
    webkit_web_view_load_uri(harness_.view, "app://localhost/");
    run_loop(harness_, 30);
    ASSERT_TRUE(harness_.loaded);
    EXPECT_EQ(harness_.refusals.str(), "");

    run_script("location.href = 'https://example.org/private/path?token=s3cr3t'; return 'sent';");
    // The decision can arrive after the script has returned, so the main context is polled without
    // blocking, 50 times 20 ms or about one second at most.
    for (int wait = 0; wait < 50 && harness_.refusals.str().empty(); ++wait) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(20000);
    }
    // Matching the exact text shows that one line was written and that neither the host, path nor
    // token reached it.
    EXPECT_EQ(harness_.refusals.str(), "navigation refused: https\n");
    EXPECT_STREQ(webkit_web_view_get_uri(harness_.view), "app://localhost/");

    // Pages of the application itself still navigate.
    harness_.loaded = false;
    run_script("location.href = '/about'; return 'sent';");
    // The load may already have finished inside run_script's loop; running again would then wait
    // the full 30 seconds for an event that has passed.
    if (!harness_.loaded) {
        run_loop(harness_, 30);
    }
    EXPECT_STREQ(webkit_web_view_get_uri(harness_.view), "app://localhost/about");
    EXPECT_EQ(harness_.refusals.str(), "navigation refused: https\n");
}

}  // namespace
}  // namespace tessellarium::hardening
