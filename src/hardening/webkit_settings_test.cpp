/*
 * Runs both functions against real WebKitGTK objects and reads the outcome back through WebKit's
 * own getters; without a display both tests are skipped.
 */
#include "hardening/webkit_settings.h"

#include <gtest/gtest.h>

namespace tessellarium::hardening {
namespace {

// WebKitGTK objects need GTK, and GTK needs a display; the build runs this test under Xvfb.
bool have_display() {
    // The static makes GTK initialise once, on the first call, and later tests reuse the answer.
    static const bool ready = gtk_init_check(nullptr, nullptr);
    return ready;
}

TEST(WebKitSettings, AppliesThePlanAndReportsUnknownProperties) {
    if (!have_display()) {
        GTEST_SKIP() << "no display";
    }
    WebKitSettings* settings = webkit_settings_new();
    // Starts from TRUE, so the FALSE read later can only come from the plan.
    g_object_set(G_OBJECT(settings), "media-playback-requires-user-gesture", TRUE, nullptr);
    WebKitSettingsPlan plan;
    // One row for each outcome: a boolean property that is set, a name that does not exist, and
    // user-agent, which exists but holds a string and is therefore reported.
    plan.settings = {{"media-playback-requires-user-gesture", false},
                     {"no-such-property", true},
                     {"user-agent", true}};
    auto missing = apply_webkit_settings(settings, plan);
    EXPECT_FALSE(webkit_settings_get_media_playback_requires_user_gesture(settings));
    EXPECT_EQ(missing, (std::vector<std::string>{"no-such-property", "user-agent"}));
    g_object_unref(settings);
}

TEST(WebKitSettings, ApplicationSchemeIsSecureAndCorsEnabled) {
    if (!have_display()) {
        GTEST_SKIP() << "no display";
    }
    WebKitWebContext* context = webkit_web_context_new();
    register_application_scheme_security(context, "app");
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    EXPECT_TRUE(webkit_security_manager_uri_scheme_is_secure(security, "app"));
    EXPECT_TRUE(webkit_security_manager_uri_scheme_is_cors_enabled(security, "app"));
    EXPECT_FALSE(webkit_security_manager_uri_scheme_is_secure(security, "other-scheme"));
    g_object_unref(context);
}

}  // namespace
}  // namespace tessellarium::hardening
