#include "clip_fetch/clip_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "clip_fetch/fetch_tls.h"
#include "clip_fetch/loopback_server.h"

namespace tessellarium::clip_fetch {
namespace {

std::string error_of(const ClipFetchResult& result) {
    return result.ok() ? "(fetched)" : result.error();
}

TEST(ClipFetch, RefusesBeforeAnyConnection) {
    struct Case {
        const char* url;
        const char* kind;
        const char* error;
    };
    const Case cases[] = {
        {"https://example.com/", "Page", "bad-request"},
        {"https://example.com/", "", "bad-request"},
        {"not a url", "Page", "bad-request"},
        {"not a url", "page", "bad-url"},
        {"ftp://example.com/file", "page", "bad-url"},
        {"https://user@example.com/", "page", "bad-url"},
        {"https://user:secret@example.com/", "image", "bad-url"},
        {"https://:secret@example.com/", "image", "bad-url"},
        {"http://8.8.8.8/feed.ics", "calendar", "bad-url"},
        {"http://127.0.0.1/", "page", "blocked-address"},
        {"http://10.1.2.3/", "page", "blocked-address"},
        {"http://0.0.0.0/", "page", "blocked-address"},
        {"http://169.254.169.254/latest/meta-data/", "page", "blocked-address"},
        {"http://[::1]/", "page", "blocked-address"},
        {"http://[::ffff:192.168.0.1]/", "image", "blocked-address"},
        {"http://[2002:c0a8:0101::1]/", "page", "blocked-address"},
        {"https://[fd00::1]/", "calendar", "blocked-address"},
        {"http://8.8.8.8:25/", "page", "blocked-address"},
        {"http://8.8.8.8:0/", "page", "blocked-address"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(error_of(clip_fetch(entry.url, entry.kind)), entry.error)
            << entry.url << " as " << entry.kind;
    }
}

TEST(ClipFetch, ParsesAndNormalisesUrls) {
    struct Case {
        const char* text;
        const char* normalised;
    };
    const Case cases[] = {
        {"  https://Example.COM  ", "https://example.com/"},
        {"\u00a0\u3000http://example.com:80/a?b#c\u2003", "http://example.com/a?b#c"},
        {"HTTPS://example.com:8443/x", "https://example.com:8443/x"},
        {"https://b\u00fccher.example/", "https://xn--bcher-kva.example/"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(parse_fetch_url(entry.text).value_or("(refused)"), entry.normalised)
            << entry.text;
    }
    for (const char* refused : {"", "example.com", "/relative", "mailto:a@example.com", "http://",
                                "https://a:b@example.com/"}) {
        EXPECT_FALSE(parse_fetch_url(refused)) << refused;
    }
}

TEST(ClipFetch, AcceptedContentTypes) {
    struct Case {
        ClipFetchKind kind;
        const char* content_type;
        bool accepted;
    };
    const Case cases[] = {
        {ClipFetchKind::page, "text/html", true},
        {ClipFetchKind::page, " Text/HTML ; charset=UTF-8", true},
        {ClipFetchKind::page, "application/xhtml+xml", true},
        {ClipFetchKind::page, "image/png", false},
        {ClipFetchKind::page, "", false},
        {ClipFetchKind::page, "text/htmlx", false},
        {ClipFetchKind::image, "image/avif", true},
        {ClipFetchKind::image, "IMAGE/PNG", true},
        {ClipFetchKind::image, "text/html", false},
        {ClipFetchKind::calendar, "text/calendar; charset=utf-8", true},
        {ClipFetchKind::calendar, "text/plain", true},
        {ClipFetchKind::calendar, "application/ics", true},
        {ClipFetchKind::calendar, "application/binary", true},
        {ClipFetchKind::calendar, "application/octet-stream", true},
        {ClipFetchKind::calendar, "text/html", false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(accepts_content_type(entry.kind, entry.content_type), entry.accepted)
            << entry.content_type;
    }
}

TEST(ClipFetch, FrameLayout) {
    auto frame = encode_clip_fetch_frame({"text/html", "https://example.com/"}, {'h', 'i'});
    std::string expected_header = R"({"contentType":"text/html","url":"https://example.com/"})";
    ASSERT_EQ(frame.size(), 4 + expected_header.size() + 2);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[2], 0);
    EXPECT_EQ(frame[3], expected_header.size());
    EXPECT_EQ(std::string(frame.begin() + 4, frame.end() - 2), expected_header);
    EXPECT_EQ(std::string(frame.end() - 2, frame.end()), "hi");
}

TEST(ClipFetch, BuiltInRootsAreEmbedded) {
    EXPECT_GT(fetch_tls::built_in_anchor_count(), 100);
}

// What the shipped program does: a server on this machine is never reached, by address or name.
TEST(ClipFetch, ShippedGuardNeverConnectsToThisMachine) {
#if TESSELLARIUM_TEST_BUILD
    set_test_reach({});
#endif
    LoopbackServer server([](const std::string&) {
        return http_response("200 OK", {"Content-Type: text/html"}, "x");
    });
    std::string port = std::to_string(server.port());
    for (const std::string& url :
         {"http://127.0.0.1:" + port + "/", "http://localhost:" + port + "/",
          "http://[::ffff:127.0.0.1]:" + port + "/"}) {
        EXPECT_EQ(error_of(clip_fetch(url, "page")), "blocked-address") << url;
    }
    EXPECT_EQ(server.connections(), 0);
}

#if TESSELLARIUM_TEST_BUILD

struct Frame {
    nlohmann::json header;
    std::string body;
};

Frame read_frame(const ClipFetchResult& result) {
    const auto& bytes = result.frame();
    EXPECT_GE(bytes.size(), 4u);
    std::uint32_t length =
        std::uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    EXPECT_LE(4 + length, bytes.size());
    std::string header(bytes.begin() + 4, bytes.begin() + 4 + length);
    return {nlohmann::json::parse(header), std::string(bytes.begin() + 4 + length, bytes.end())};
}

std::string request_path(const std::string& request) {
    auto start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

std::string read_file(const std::string& path) {
    std::ifstream input(path);
    std::stringstream content;
    content << input.rdbuf();
    return content.str();
}

const std::string certificates = TEST_CERTIFICATE_DIRECTORY;

class ClipFetchLoopback : public testing::Test {
protected:
    void SetUp() override {
        TestReach reach;
        reach.allow_loopback = true;
        reach.host_addresses["fetch.test"] = {*net_guard::IpAddress::parse("127.0.0.1")};
        set_test_reach(reach);
        fetch_tls::set_test_anchor(read_file(certificates + "/ca.pem"));
    }
    void TearDown() override {
        set_test_reach({});
        fetch_tls::set_test_anchor("");
    }
    static LoopbackServer::Tls trusted_tls() {
        return {certificates + "/server.pem", certificates + "/server.key"};
    }
};

TEST_F(ClipFetchLoopback, FetchesPageWithFixedRequestShape) {
    setenv("http_proxy", "http://127.0.0.1:9/", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:9/", 1);
    setenv("ALL_PROXY", "http://127.0.0.1:9/", 1);
    LoopbackServer server([](const std::string&) {
        return http_response("200 OK", {"Content-Type: Text/HTML; charset=UTF-8"}, "<p>hello</p>");
    });
    auto result =
        clip_fetch("  http://fetch.test:" + std::to_string(server.port()) + "/a?b  ", "page");
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("ALL_PROXY");
    ASSERT_TRUE(result.ok()) << result.error();
    Frame frame = read_frame(result);
    EXPECT_EQ(frame.header["contentType"], "Text/HTML; charset=UTF-8");
    EXPECT_EQ(frame.header["url"], "http://fetch.test:" + std::to_string(server.port()) + "/a?b");
    EXPECT_EQ(frame.body, "<p>hello</p>");
    ASSERT_EQ(server.requests().size(), 1u);
    std::string request = server.requests().front();
    EXPECT_TRUE(request.starts_with("GET /a?b HTTP/1.1\r\n")) << request;
    EXPECT_NE(
        request.find("\r\naccept: text/html,application/xhtml+xml,image/*;q=0.9,*/*;q=0.5\r\n"),
        std::string::npos)
        << request;
    EXPECT_NE(
        request.find("\r\nUser-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
                     "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15\r\n"),
        std::string::npos)
        << request;
    EXPECT_EQ(request.find("ccept-Encoding"), std::string::npos) << request;
    EXPECT_EQ(request.find("Cookie"), std::string::npos) << request;
}

// /hop/N redirects (relative Location) to /hop/N+1 until N reaches the last hop.
LoopbackServer::Handler redirect_chain(int redirects) {
    return [redirects](const std::string& request) {
        int hop = std::stoi(request_path(request).substr(5));
        if (hop < redirects) {
            return http_response("302 Found", {"Location: " + std::to_string(hop + 1)}, "");
        }
        return http_response("200 OK", {"Content-Type: text/html"}, "end");
    };
}

TEST_F(ClipFetchLoopback, FollowsFiveRedirectsAndRefusesTheSixth) {
    LoopbackServer five(redirect_chain(5));
    std::string base = "http://127.0.0.1:" + std::to_string(five.port());
    auto result = clip_fetch(base + "/hop/0", "page");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_frame(result).header["url"], base + "/hop/5");
    EXPECT_EQ(five.connections(), 6);

    LoopbackServer six(redirect_chain(6));
    EXPECT_EQ(
        error_of(clip_fetch("http://127.0.0.1:" + std::to_string(six.port()) + "/hop/0", "page")),
        "too-many-redirects");
    EXPECT_EQ(six.connections(), 6);
}

TEST_F(ClipFetchLoopback, RedirectFailures) {
    struct Case {
        std::string response;
        const char* error;
    };
    const Case cases[] = {
        {http_response("302 Found", {"Location: http://10.0.0.1/"}, ""), "blocked-address"},
        {http_response("302 Found", {"Location: http://127.0.0.1:25/"}, ""), "blocked-address"},
        {http_response("302 Found", {"Location: http://[fd00::1]/"}, ""), "blocked-address"},
        {http_response("304 Not Modified", {}, ""), "bad-redirect"},
        {http_response("301 Moved Permanently", {}, ""), "bad-redirect"},
        {http_response("302 Found", {"Location: /a\x01"}, ""), "bad-redirect"},
        {http_response("302 Found", {"Location: ftp://example.com/"}, ""), "bad-url"},
        {http_response("302 Found", {"Location: http://user:pw@fetch.test/"}, ""), "bad-url"},
        {http_response("404 Not Found", {"Content-Type: text/html"}, "gone"), "status:404"},
        {http_response("503 Service Unavailable", {}, ""), "status:503"},
        {http_response("200 OK", {}, "<p>"), "wrong-type"},
        {http_response("200 OK", {"Content-Type: image/png"}, "png"), "wrong-type"},
        {http_response("200 OK", {"Content-Type: text/html\x7f"}, "<p>"), "wrong-type"},
    };
    for (const Case& entry : cases) {
        LoopbackServer server([&](const std::string&) { return entry.response; });
        EXPECT_EQ(
            error_of(clip_fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/", "page")),
            entry.error)
            << entry.response;
    }
}

TEST_F(ClipFetchLoopback, SizeCaps) {
    const std::size_t page_cap = 5'242'880;
    LoopbackServer exact([&](const std::string&) {
        return http_response("200 OK", {"Content-Type: text/html"}, std::string(page_cap, 'a'));
    });
    auto result = clip_fetch("http://127.0.0.1:" + std::to_string(exact.port()) + "/", "page");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_frame(result).body.size(), page_cap);

    LoopbackServer declared([&](const std::string&) {
        return http_response("200 OK", {"Content-Type: text/html"}, std::string(page_cap + 1, 'a'));
    });
    EXPECT_EQ(
        error_of(clip_fetch("http://127.0.0.1:" + std::to_string(declared.port()) + "/", "page")),
        "too-large");

    // No declared length: the body is cut off while it is read.
    LoopbackServer chunked([&](const std::string&) {
        std::string response =
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n";
        std::string chunk(1'000'000, 'b');
        for (int index = 0; index < 10; ++index) {
            response += "F4240\r\n" + chunk + "\r\n";
        }
        return response + "1\r\nb\r\n0\r\n\r\n";
    });
    EXPECT_EQ(
        error_of(clip_fetch("http://127.0.0.1:" + std::to_string(chunked.port()) + "/", "image")),
        "too-large");
}

TEST_F(ClipFetchLoopback, TimesOutAtTheOverallLimit) {
    TestReach reach;
    reach.allow_loopback = true;
    reach.time_limit = std::chrono::milliseconds(800);
    set_test_reach(reach);
    LoopbackServer slow([](const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        return http_response("200 OK", {"Content-Type: text/html"}, "late");
    });
    // One-time set-up (the TLS library, the built-in roots) is not what this test times.
    ASSERT_GT(fetch_tls::built_in_anchor_count(), 0);
    ASSERT_EQ(error_of(clip_fetch("not a url", "page")), "bad-url");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(clip_fetch("http://127.0.0.1:" + std::to_string(slow.port()) + "/", "page")),
              "timeout");
    // The server answers only after 2 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1800));
}

TEST_F(ClipFetchLoopback, TlsTrustsOnlyKnownRoots) {
    LoopbackServer trusted(
        [](const std::string&) {
            return http_response("200 OK", {"Content-Type: text/calendar"}, "BEGIN:VCALENDAR");
        },
        trusted_tls());
    std::string trusted_url = "https://fetch.test:" + std::to_string(trusted.port()) + "/feed.ics";
    auto result = clip_fetch(trusted_url, "calendar");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_frame(result).body, "BEGIN:VCALENDAR");

    LoopbackServer self_signed(
        [](const std::string&) {
            return http_response("200 OK", {"Content-Type: text/calendar"}, "BEGIN:VCALENDAR");
        },
        LoopbackServer::Tls{certificates + "/self-signed.pem", certificates + "/self-signed.key"});
    std::string untrusted_url = "https://fetch.test:" + std::to_string(self_signed.port()) + "/";
    EXPECT_EQ(error_of(clip_fetch(untrusted_url, "page")), "network");
    EXPECT_EQ(error_of(clip_fetch(untrusted_url, "calendar")), "no-https");
    EXPECT_TRUE(self_signed.requests().empty());

    // Nothing listening: a calendar that cannot connect securely is "no-https".
    std::uint16_t closed_port = 0;
    {
        LoopbackServer gone([](const std::string&) { return std::string(); });
        closed_port = gone.port();
    }
    EXPECT_EQ(
        error_of(clip_fetch("https://fetch.test:" + std::to_string(closed_port) + "/", "calendar")),
        "no-https");
    EXPECT_EQ(
        error_of(clip_fetch("https://fetch.test:" + std::to_string(closed_port) + "/", "page")),
        "network");

    // Without the test CA only the built-in roots count.
    fetch_tls::set_test_anchor("");
    EXPECT_EQ(error_of(clip_fetch(trusted_url, "calendar")), "no-https");
}

TEST_F(ClipFetchLoopback, SchemeChangesOnRedirect) {
    LoopbackServer plain([](const std::string&) {
        return http_response("200 OK", {"Content-Type: text/html"}, "plain");
    });
    std::string target = "http://fetch.test:" + std::to_string(plain.port()) + "/";
    LoopbackServer secure(
        [&](const std::string&) { return http_response("302 Found", {"Location: " + target}, ""); },
        trusted_tls());
    EXPECT_EQ(
        error_of(clip_fetch("https://fetch.test:" + std::to_string(secure.port()) + "/", "page")),
        "bad-redirect");
    EXPECT_EQ(plain.connections(), 0);

    // The other way round is followed; a calendar must stay on https at every hop.
    LoopbackServer upgrade([&](const std::string&) {
        return http_response(
            "302 Found", {"Location: https://fetch.test:" + std::to_string(secure.port()) + "/"},
            "");
    });
    EXPECT_EQ(error_of(clip_fetch("http://fetch.test:" + std::to_string(upgrade.port()) + "/",
                                  "calendar")),
              "bad-url");
    EXPECT_EQ(upgrade.connections(), 0);

    LoopbackServer secure_page(
        [](const std::string&) {
            return http_response("200 OK", {"Content-Type: text/html"}, "safe");
        },
        trusted_tls());
    std::string secure_url = "https://fetch.test:" + std::to_string(secure_page.port()) + "/done";
    LoopbackServer to_secure([&](const std::string&) {
        return http_response("301 Moved Permanently", {"Location: " + secure_url}, "");
    });
    auto result = clip_fetch("http://fetch.test:" + std::to_string(to_secure.port()) + "/", "page");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_frame(result).header["url"], secure_url);
    EXPECT_EQ(read_frame(result).body, "safe");
}

TEST_F(ClipFetchLoopback, EveryResolvedAddressIsChecked) {
    LoopbackServer server([](const std::string&) {
        return http_response("200 OK", {"Content-Type: text/html"}, "x");
    });
    auto loopback = *net_guard::IpAddress::parse("127.0.0.1");
    auto private_address = *net_guard::IpAddress::parse("10.0.0.1");
    for (const auto& addresses :
         {std::vector{loopback, private_address}, std::vector{private_address, loopback}}) {
        TestReach reach;
        reach.allow_loopback = true;
        reach.host_addresses["mixed.test"] = addresses;
        set_test_reach(reach);
        EXPECT_EQ(error_of(clip_fetch("http://mixed.test:" + std::to_string(server.port()) + "/",
                                      "page")),
                  "blocked-address");
    }
    EXPECT_EQ(server.connections(), 0);
}

#endif

}  // namespace
}  // namespace tessellarium::clip_fetch
