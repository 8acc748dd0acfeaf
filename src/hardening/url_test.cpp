/*
 * Pins what parse_url and url_scheme return, part by part for accepted URLs and as plain refusal
 * for the rest.
 */
#include "hardening/url.h"

#include <gtest/gtest.h>

namespace tessellarium::hardening {
namespace {

TEST(Url, Parts) {
    auto url = parse_url("HTTPS://User:pw@Example.ORG:8443/a/b.js?x=1#top");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "https");
    EXPECT_TRUE(url->has_authority);
    EXPECT_EQ(url->host, "example.org");
    EXPECT_EQ(url->port, "8443");
    EXPECT_EQ(url->path, "/a/b.js");
    EXPECT_EQ(url->query, "x=1");
    EXPECT_EQ(url->fragment, "top");

    auto about = parse_url("about:blank#x");
    ASSERT_TRUE(about.has_value());
    EXPECT_FALSE(about->has_authority);
    EXPECT_EQ(about->path, "blank");

    // The rest after blob: does not begin with a double slash, so the inner URL stays in the path
    // and only its query is cut off.
    auto blob = parse_url("blob:https://example.org/5d2f?q");
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(blob->path, "https://example.org/5d2f");

    auto ipv6 = parse_url("http://[::1]:80/");
    ASSERT_TRUE(ipv6.has_value());
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, "80");

    // A colon with nothing after it gives a present but empty port, distinct from no port.
    auto empty_port = parse_url("http://example.org:/");
    ASSERT_TRUE(empty_port.has_value());
    EXPECT_EQ(empty_port->port, "");
}

TEST(Url, RefusesWhatItWouldHaveToGuess) {
    for (const char* bad :
         {"", "no scheme", "/relative/path", "1http://x/", "http://exa mple.org/", "http:\\\\x\\",
          "http://x/\n", "http:///path", "http://[::1/", ":colon-first"}) {
        EXPECT_FALSE(parse_url(bad).has_value()) << bad;
    }
    // url_scheme looks only at the text up to the first colon; in /a:b the leading slash is not a
    // letter, so there is no scheme.
    EXPECT_EQ(url_scheme("HTTPS://secret.example/path?q"), "https");
    EXPECT_EQ(url_scheme("javascript:alert(1)"), "javascript");
    EXPECT_EQ(url_scheme("no-colon"), "");
    EXPECT_EQ(url_scheme("/a:b"), "");
}

}  // namespace
}  // namespace tessellarium::hardening
