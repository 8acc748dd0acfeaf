/*
 * Pins the switch string given to the web views and its translation into WebKitGTK settings. The
 * first test covers where the string comes from: defaults, a "main" entry, or neither. The second
 * runs the built-in configuration through `harden_webview`, then feeds `webkit_settings_for` an
 * untidy string directly.
 */
#include "hardening/browser_args.h"

#include <gtest/gtest.h>

#include "hardening/webview_hardening.h"

namespace tessellarium::hardening {
namespace {

using namespace tessellarium::context;

TEST(BrowserArgs, DefaultsOrTheMainEntryFollowedByTheAppendedSwitch) {
    auto config = make_app_config(configured_build_settings());
    // The two literals are 63 and 42 characters long. A lost space between them would merge two
    // switches and show up here.
    EXPECT_EQ(kDefaultBrowserArgs.size(), 105u);
    EXPECT_EQ(webview_browser_args(config.windows),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required "
              "--disable-blink-features=FileSystemAccessLocal");

    // The custom string drops the defaults, but the appended switch still follows it.
    config.windows.front().additional_browser_args = "--lang=de";
    EXPECT_EQ(webview_browser_args(config.windows),
              "--lang=de --disable-blink-features=FileSystemAccessLocal");

    // Only the "main" entry counts, for every window.
    WindowConfig other;
    other.label = "vedud";
    other.additional_browser_args = "--ignored";
    EXPECT_EQ(webview_browser_args({other}),
              std::string(kDefaultBrowserArgs) + std::string(kAppendedBrowserArg));
    EXPECT_EQ(webview_browser_args({}),
              std::string(kDefaultBrowserArgs) + std::string(kAppendedBrowserArg));
}

TEST(BrowserArgs, MappedToWebKitSettings) {
    auto config = make_app_config(configured_build_settings());
    auto plan = harden_webview(config).webkit_settings;
    EXPECT_EQ(plan.settings,
              (std::vector<WebKitSetting>{{"media-playback-requires-user-gesture", false}}));
    EXPECT_EQ(
        plan.without_equivalent,
        (std::vector<std::string>{"--disable-features=msWebOOUI", "--disable-features=msPdfOOUI",
                                  "--disable-features=msSmartScreenProtection",
                                  "--disable-blink-features=FileSystemAccessLocal"}));
    // A default switch without a row in the table would land here.
    EXPECT_TRUE(plan.unknown.empty());

    // Leading spaces, the tab, the empty item before the comma and the trailing space all vanish.
    // What remains is one known item, one unknown item and "--lang=de", which the table lacks.
    auto custom = webkit_settings_for("  --lang=de\t--disable-features=,msWebOOUI,Other ");
    EXPECT_TRUE(custom.settings.empty());
    EXPECT_EQ(custom.without_equivalent,
              (std::vector<std::string>{"--disable-features=msWebOOUI"}));
    EXPECT_EQ(custom.unknown, (std::vector<std::string>{"--lang=de", "--disable-features=Other"}));
}

}  // namespace
}  // namespace tessellarium::hardening
