/*
 * Checks how a worker's script policy is composed and which responses receive one. The first test
 * follows the connect-src directive from the application configuration through
 * compose_default_policy and into the default policy of harden_webview; the second feeds
 * script_csp_for a table of URLs and content types. The table loops print the failing row's input,
 * so a further case needs only a further row.
 */
#include "hardening/script_csp.h"

#include <gtest/gtest.h>

#include "context/app_config.h"
#include "hardening/webview_hardening.h"

namespace tessellarium::hardening {
namespace {

using namespace tessellarium::context;

TEST(ScriptCsp, DefaultPolicyCarriesTheConfiguredConnectDirective) {
    auto config = make_app_config(configured_build_settings());
    std::string connect;
    // The expected directive is formatted alone, in a list of one, so none of the configured
    // policy's other directives can slip into the expected text.
    for (const auto& directive : config.content_security_policy) {
        if (directive.name == "connect-src") {
            connect = format_content_security_policy({directive});
        }
    }
    // An empty text would mean the configuration has no connect-src, and the comparison below
    // would then expect a malformed policy.
    ASSERT_FALSE(connect.empty());
    EXPECT_EQ(compose_default_policy(config.content_security_policy_text()),
              "default-src 'none'; script-src 'self'; " + connect + "; worker-src 'none'");
    EXPECT_EQ(harden_webview(config).default_policy,
              compose_default_policy(config.content_security_policy_text()));

    struct Case {
        const char* configured;
        const char* connect;
    };
    // The directive name must match whole and in exact case: Connect-Src and connect-srcx are both
    // passed over. A name without sources counts as absent and yields 'none'. Blanks around a
    // directive are trimmed.
    const Case cases[] = {
        {"", "connect-src 'none'"},
        {"default-src 'self'; img-src data:", "connect-src 'none'"},
        {"default-src 'self';   connect-src a b  ;img-src x", "connect-src a b"},
        {"connect-src 'self'", "connect-src 'self'"},
        {"Connect-Src 'self'", "connect-src 'none'"},
        {"connect-src", "connect-src 'none'"},
        {"connect-srcx y; connect-src z", "connect-src z"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(compose_default_policy(test.configured),
                  "default-src 'none'; script-src 'self'; " + std::string(test.connect) +
                      "; worker-src 'none'")
            << test.configured;
    }
}

TEST(ScriptCsp, ResponseDecisions) {
    const std::string fallback =
        "default-src 'none'; script-src 'self'; connect-src 'none'; "
        "worker-src 'none'";
    struct Case {
        const char* url;
        std::optional<std::string_view> content_type;
        bool has_policy;
        std::optional<std::string> expected;
    };
    const std::string pdf(kPdfWorkerPolicy);
    const std::string plugin(kPluginWorkerPolicy);
    // The policy is chosen by the start of the file name, after the query and fragment are
    // dropped: pdf.worker.js?v=2#x matches, x-pdf.worker.js does not. The content type is compared
    // without regard to case, surrounding blanks or parameters, but it must match whole, so
    // text/javascriptx is refused. The last two rows hold a line break and a UTF-8 zero-width
    // space, neither of which is visible ASCII.
    const Case cases[] = {
        {"app://localhost/assets/pdf.worker.min-B5Yc7dP4.mjs", "text/javascript", false, pdf},
        {"app://localhost/assets/pluginWorker-CkPbFdaX.js", "text/javascript", false, plugin},
        {"app://localhost/assets/scanWorker-CA91r814.js", "text/javascript", false, fallback},
        {"app://localhost/assets/x-pdf.worker.js", "text/javascript", false, fallback},
        {"app://localhost/assets/pdf.worker.js?v=2#x", "text/javascript", false, pdf},
        {"app://localhost", "text/javascript", false, fallback},
        {"pdf.worker.js", "text/javascript", false, pdf},
        {"app://localhost/app.js", "Application/JavaScript; charset=utf-8", false, fallback},
        {"app://localhost/app.js", "  text/javascript  ", false, fallback},
        {"app://localhost/app.js", "text/javascript", true, std::nullopt},
        {"app://localhost/index.html", "text/html", false, std::nullopt},
        {"app://localhost/version.json", "application/json", false, std::nullopt},
        {"app://localhost/app.js", "application/x-javascript", false, std::nullopt},
        {"app://localhost/app.js", "text/javascriptx", false, std::nullopt},
        {"app://localhost/app.js", std::nullopt, false, std::nullopt},
        {"app://localhost/app.js", "text/javascript\r\nX-Evil: 1", false, std::nullopt},
        {"app://localhost/app.js", "text/java\xe2\x80\x8bscript", false, std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(script_csp_for(test.url, test.content_type, test.has_policy, fallback),
                  test.expected)
            << test.url << " " << test.content_type.value_or("(none)");
    }
    // A policy that is not a valid header value is not set.
    EXPECT_EQ(script_csp_for("app://localhost/a.js", "text/javascript", false,
                             "default-src 'none'\r\nX-Evil: 1"),
              std::nullopt);
}

}  // namespace
}  // namespace tessellarium::hardening
