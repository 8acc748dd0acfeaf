/*
 * Builds the real context from the embedded front end and the build's configuration, then
 * questions the resulting hooks as the framework would. The tests therefore pin shipped values
 * such as window sizes, permissions and policies, and a deliberate change to the configuration has
 * to be matched here.
 */
#include "lib/host_context.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

// Builds a fresh context for each test, so nothing carries over between them. The error text is
// evaluated just when the expectation fails, so error() is not called on a good result.
HostContext host_context() {
    auto built = build_host_context();
    EXPECT_TRUE(built) << built.error();
    return *built;
}

// Pairs each grant with a refusal, so that neither a hook that allows everything nor one that
// refuses everything could pass.
TEST(HostContext, PermissionsByWindow) {
    auto hooks = host_context().hooks;
    EXPECT_TRUE(hooks.command_allowed("main", "plugin:event|listen"));
    EXPECT_TRUE(hooks.command_allowed("main", "backup_dest_begin"));
    // Permission and dispatch are separate: this name is admitted although the command table has
    // no row for it.
    EXPECT_TRUE(hooks.command_allowed("main", "fill_status"));
    // Dragging is granted to "vedud" and not to "main", which shows that the lists are kept per
    // window and that one does not include the other.
    EXPECT_FALSE(hooks.command_allowed("main", "plugin:window|start_dragging"));
    EXPECT_TRUE(hooks.command_allowed("vedud", "plugin:window|start_dragging"));
    EXPECT_FALSE(hooks.command_allowed("vedud", "plugin:app|version"));
    EXPECT_FALSE(hooks.command_allowed("vedud", "own_storage_status"));
    // A label with no permissions of its own is refused even a command that "main" may use.
    EXPECT_FALSE(hooks.command_allowed("about", "plugin:event|listen"));
    EXPECT_FALSE(hooks.command_allowed("main", "plugin:fs|read_file"));
    // The test build's own commands, for "main" only; the shipped build admits none of them.
#ifdef TESSELLARIUM_TEST_BUILD
    EXPECT_TRUE(hooks.command_allowed("main", "test_echo"));
#else
    EXPECT_FALSE(hooks.command_allowed("main", "test_echo"));
#endif
    // Holds in both builds, since the test build's exception checks the window as well as the
    // command.
    EXPECT_FALSE(hooks.command_allowed("vedud", "test_echo"));
}

TEST(HostContext, MainWindowEntry) {
    auto hooks = host_context().hooks;
    EXPECT_EQ(hooks.package.product_name, "Tessellarium");
    EXPECT_EQ(hooks.package.version, "0.974.1");
    EXPECT_EQ(hooks.package.identifier, "app.tessellarium");
    auto main = hooks.window_config("main");
    // ASSERT stops the test here, because the lines below dereference the optional.
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Tessellarium");
    EXPECT_EQ(main->width, 1440);
    EXPECT_EQ(main->height, 900);
    EXPECT_EQ(main->min_width, 480);
    EXPECT_EQ(main->min_height, 480);
    // A limit that the configuration leaves out must arrive as no value, not as zero.
    EXPECT_FALSE(main->max_width.has_value());
    // Labels are matched by exact case.
    EXPECT_FALSE(hooks.window_config("Main").has_value());
    // The window has permissions but no configured entry, so its settings have to come from
    // elsewhere.
    EXPECT_FALSE(hooks.window_config("vedud").has_value());
}

TEST(HostContext, ServesTheEmbeddedFrontEndWithItsPolicy) {
    auto hooks = host_context().hooks;
    auto page = hooks.asset("/");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->content_type, "text/html");
    auto policy = page->headers.get("Content-Security-Policy");
    ASSERT_TRUE(policy.has_value());
    // Just the start and one later directive are compared, which leaves room for the parts in
    // between to vary.
    EXPECT_TRUE(policy->starts_with("default-src 'self'; script-src 'self'"));
    EXPECT_NE(policy->find("; form-action 'none'"), std::string_view::npos);
    // A path that names a page inside the application must also come back as HTML with a body.
    auto route = hooks.asset("/burn");
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->body.size() > 0, true);
    EXPECT_EQ(route->content_type, "text/html");
}

TEST(HostContext, HandsTheUpdaterItsFeedAndKey) {
    auto built = context::configured_build_settings();
    auto updater = host_context().updater;
    ASSERT_EQ(updater.endpoints.size(), 1u);
    // The version passed in does not appear in the expected address, which is the configured
    // release origin followed by a fixed path.
    EXPECT_EQ(fill_endpoint(updater.endpoints[0], "0.974.1"),
              built.release_origin + "/u2/linux-x86_64/latest.json");
    EXPECT_EQ(updater.public_key, built.updater_public_key);
    EXPECT_FALSE(updater.public_key.empty());
    EXPECT_TRUE(updater.require_versioned_signatures);
}

// Shows a command with a scope, the same command from a window that lacks it, and commands that
// yield no scope.
TEST(HostContext, CommandScopesByWindowAndCommand) {
    auto context = host_context();
    auto scope = context.command_scope("main", "read_opened_file");
    ASSERT_TRUE(scope.has_value());
    // The allow list is empty while the deny list is not, so the scope must carry both lists
    // separately.
    EXPECT_TRUE((*scope)["allow"].empty());
    EXPECT_EQ((*scope)["deny"][0], nlohmann::json({{"path", "$HOME/.ssh/**"}}));
    EXPECT_FALSE(context.command_scope("vedud", "read_opened_file").has_value());
    EXPECT_FALSE(context.command_scope("main", "plugin:opener|open_url").has_value());
    EXPECT_FALSE(context.command_scope("main", "backup_dest_status").has_value());
    // The same pattern must also reach the asset scope, which is handed over apart from the
    // command scopes.
    EXPECT_NE(std::find(context.asset_scope_deny.begin(), context.asset_scope_deny.end(),
                        "$HOME/.ssh/**"),
              context.asset_scope_deny.end());
}

// Applies the hardening to the real main window and then calls the installed callbacks directly,
// with no web view needed.
TEST(HostContext, HardensEveryWindow) {
    auto context = host_context();
    auto main = context.harden_window(*context.hooks.window_config("main"));
    ASSERT_TRUE(main.navigation_allowed);
    ASSERT_TRUE(main.response_hook);
    EXPECT_TRUE(main.navigation_allowed("app://localhost/index.html"));
    EXPECT_TRUE(main.navigation_allowed("about:blank"));
    // An added port makes a different origin, even though the scheme and host match.
    EXPECT_FALSE(main.navigation_allowed("app://localhost:1/index.html"));
    EXPECT_EQ(main.browser_arguments,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required "
              "--disable-blink-features=FileSystemAccessLocal");
    // The autoplay switch is the one with a WebKitGTK setting; the window carries it to the view.
    EXPECT_EQ(main.webview_settings, (std::vector<std::pair<std::string, bool>>{
                                         {"media-playback-requires-user-gesture", false}}));

    // Starts without a policy, so this script response must be given the strict one: no
    // connections and no further workers.
    Headers script;
    main.response_hook("app://localhost/assets/pluginWorker-x.js", script, "text/javascript");
    EXPECT_EQ(script.get("Content-Security-Policy"),
              "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'none'; "
              "worker-src 'none'");
    // A page that already brings a policy keeps it unchanged.
    Headers page;
    page.set("Content-Security-Policy", "kept");
    main.response_hook("app://localhost/index.html", page, "text/html");
    EXPECT_EQ(page.get("Content-Security-Policy"), "kept");
    // The lower-case name checks that an existing policy is recognised whatever the case of its
    // header.
    Headers module;
    module.set("content-security-policy", "kept too");
    main.response_hook("app://localhost/a.js", module, "text/javascript");
    EXPECT_EQ(module.get("Content-Security-Policy"), "kept too");

    // Made by hand with just a label, since this window has no configured entry. It must still get
    // the same browser arguments.
    WindowConfig vedud;
    vedud.label = "vedud";
    EXPECT_EQ(context.harden_window(vedud).browser_arguments, main.browser_arguments);
}

}  // namespace
}  // namespace tessellarium
