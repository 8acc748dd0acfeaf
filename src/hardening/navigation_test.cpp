/*
 * Fixes the navigation allow list as a table of URLs and the text logged on a refusal. Many
 * refused rows differ from an allowed one in a single detail, such as a port, a longer host or a
 * missing authority. The second test gives each call its own stream, so that every expected text
 * stands alone.
 */
#include "hardening/navigation.h"

#include <sstream>

#include <gtest/gtest.h>

namespace tessellarium::hardening {
namespace {

TEST(Navigation, AllowListDecisions) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        // the application origin, own-scheme form
        {"app://localhost/index.html", true},
        {"app://localhost/", true},
        {"app://localhost", true},
        {"APP://localhost/index.html", true},
        {"app://localhost:8080/index.html", false},
        {"app://localhost:/index.html", false},
        {"app://example.org/index.html", false},
        {"app://localhost.example.org/", false},
        {"app:/index.html", false},
        // the http and https form that other platforms serve: nothing serves it here
        {"http://app.localhost/index.html", false},
        {"https://app.localhost/index.html", false},
        {"http://APP.LOCALHOST/burn?x#y", false},
        {"http://app.localhost:80/index.html", false},
        {"https://app.localhost:443/index.html", false},
        {"http://localhost/index.html", false},
        {"http://evil.app.localhost/", false},
        {"http://app.localhost.example.org/", false},
        {"http://app.localhost./", false},
        {"https://example.org/", false},
        {"https://example.org/?next=app://localhost/", false},
        // about:
        {"about:blank", true},
        {"about:srcdoc", true},
        {"about:blank#frame", true},
        {"about:srcdoc?x", true},
        {"about:config", false},
        {"about:blankx", false},
        {"about://blank", false},
        // blob:
        {"blob:app://localhost/0c8a9d7e", true},
        {"blob:http://app.localhost/0c8a9d7e", false},
        {"blob:https://example.org/0c8a9d7e", false},
        {"blob:blob:app://localhost/0c8a9d7e", false},
        {"blob:not a url", false},
        {"blob:", false},
        // anything else
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<p>x</p>", false},
        {"tessellarium://note/abc", false},
        {"ipc://localhost/command", false},
        {"", false},
        {"index.html", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(navigation_allowed(test.url), test.allowed) << test.url;
    }
}

TEST(Navigation, RefusalLogsTheSchemeOnly) {
    std::ostringstream errors;
    // Host, path, token and fragment must all be absent from the line, which is why the whole text
    // is compared.
    EXPECT_FALSE(guard_navigation("https://example.org/private/path?token=s3cr3t#frag", errors));
    EXPECT_EQ(errors.str(), "navigation refused: https\n");

    std::ostringstream blob_errors;
    // The outer scheme is logged; the inner URL would reveal where the blob came from.
    EXPECT_FALSE(guard_navigation("blob:https://example.org/uuid", blob_errors));
    EXPECT_EQ(blob_errors.str(), "navigation refused: blob\n");

    std::ostringstream no_scheme;
    // Without a scheme the line ends after the space. No part of the text is shown in its place.
    EXPECT_FALSE(guard_navigation("example.org/path", no_scheme));
    EXPECT_EQ(no_scheme.str(), "navigation refused: \n");

    // Allowed navigations write nothing, so one stream can serve both calls.
    std::ostringstream quiet;
    EXPECT_TRUE(guard_navigation("app://localhost/index.html", quiet));
    EXPECT_TRUE(guard_navigation("about:blank", quiet));
    EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace tessellarium::hardening
