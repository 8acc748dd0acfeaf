/*
 * Checks parse_url in two ways: against a JSON table of recorded results, and against a few
 * hand-written hosts whose kind and address the table test does not look at. The table is read
 * from the directory in OWN_STORAGE_TESTDATA, which the build has to define as a string literal.
 * Rows whose parse should fail are compared on success alone.
 */
#include "own_storage/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace tessellarium::own_storage {
namespace {

// Every row of the table was produced by Node's URL (tools/own-storage-peers/url-table.mjs):
// the parser must agree on success, the serialised URL, the host name, the port and the path.
TEST(UrlTest, AgreesWithNodeOnTheGeneratedTable) {
    std::ifstream file(OWN_STORAGE_TESTDATA "/url_table.json");
    ASSERT_TRUE(file.good());
    auto rows = nlohmann::json::parse(file);
    // An empty or cut-off table would let the loop below pass without checking much.
    ASSERT_GT(rows.size(), 100u);
    for (const auto& row : rows) {
        std::string input = row.at("input");
        SCOPED_TRACE(input);
        auto url = parse_url(input);
        EXPECT_EQ(url.has_value(), row.at("ok").get<bool>());
        // EXPECT_EQ does not end the test, so this also keeps a row that wrongly failed from
        // dereferencing an empty result.
        if (!url || !row.at("ok").get<bool>()) {
            continue;
        }
        EXPECT_EQ(url->href(), row.at("href").get<std::string>());
        EXPECT_EQ(url->host, row.at("hostname").get<std::string>());
        // An absent port compares as the empty string.
        EXPECT_EQ(url->port ? std::to_string(*url->port) : "", row.at("port").get<std::string>());
        EXPECT_EQ(url->path, row.at("pathname").get<std::string>());
    }
}

TEST(UrlTest, ReportsTheHostKindAndAddress) {
    struct Case {
        const char* input;
        HostKind kind;
        const char* address;
    } cases[] = {
        {"https://127.1/", HostKind::ipv4, "127.0.0.1"},
        {"https://0x7f.1/", HostKind::ipv4, "127.0.0.1"},
        {"https://[::ffff:127.0.0.1]/", HostKind::ipv6, "::ffff:127.0.0.1"},
        {"https://example.com/", HostKind::domain, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.input);
        auto url = parse_url(test.input);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->host_kind, test.kind);
        if (test.address) {
            ASSERT_TRUE(url->address);
            // The mapped address must compare equal as IPv6, not as plain 127.0.0.1.
            EXPECT_EQ(*url->address, *net_guard::IpAddress::parse(test.address));
        } else {
            EXPECT_FALSE(url->address);
        }
    }
}

}  // namespace
}  // namespace tessellarium::own_storage
