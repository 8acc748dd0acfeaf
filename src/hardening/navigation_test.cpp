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
        {"tessellarium-app://localhost/index.html", true},
        {"tessellarium-app://localhost/", true},
        {"tessellarium-app://localhost", true},
        {"TESSELLARIUM-APP://localhost/index.html", true},
        {"tessellarium-app://localhost:8080/index.html", false},
        {"tessellarium-app://localhost:/index.html", false},
        {"tessellarium-app://example.org/index.html", false},
        {"tessellarium-app://localhost.example.org/", false},
        {"tessellarium-app:/index.html", false},
        // the http and https form
        {"http://tessellarium-app.localhost/index.html", true},
        {"https://tessellarium-app.localhost/index.html", true},
        {"http://TESSELLARIUM-APP.LOCALHOST/burn?x#y", true},
        {"http://tessellarium-app.localhost:80/index.html", false},
        {"https://tessellarium-app.localhost:443/index.html", false},
        {"http://localhost/index.html", false},
        {"http://evil.tessellarium-app.localhost/", false},
        {"http://tessellarium-app.localhost.example.org/", false},
        {"http://tessellarium-app.localhost./", false},
        {"https://example.org/", false},
        {"https://example.org/?next=tessellarium-app://localhost/", false},
        // about:
        {"about:blank", true},
        {"about:srcdoc", true},
        {"about:blank#frame", true},
        {"about:srcdoc?x", true},
        {"about:config", false},
        {"about:blankx", false},
        {"about://blank", false},
        // blob:
        {"blob:tessellarium-app://localhost/0c8a9d7e", true},
        {"blob:http://tessellarium-app.localhost/0c8a9d7e", true},
        {"blob:https://example.org/0c8a9d7e", false},
        {"blob:blob:tessellarium-app://localhost/0c8a9d7e", false},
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
    EXPECT_FALSE(guard_navigation("https://example.org/private/path?token=s3cr3t#frag", errors));
    EXPECT_EQ(errors.str(), "navigation refused: https\n");

    std::ostringstream blob_errors;
    EXPECT_FALSE(guard_navigation("blob:https://example.org/uuid", blob_errors));
    EXPECT_EQ(blob_errors.str(), "navigation refused: blob\n");

    std::ostringstream no_scheme;
    EXPECT_FALSE(guard_navigation("example.org/path", no_scheme));
    EXPECT_EQ(no_scheme.str(), "navigation refused: \n");

    std::ostringstream quiet;
    EXPECT_TRUE(guard_navigation("tessellarium-app://localhost/index.html", quiet));
    EXPECT_TRUE(guard_navigation("about:blank", quiet));
    EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace tessellarium::hardening
