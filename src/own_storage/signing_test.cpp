/*
 * Checks the signer in two ways: against a table of signatures made by other implementations, and
 * by changing one input at a time to see that the result changes. Table rows become requests
 * through request_of, and long bodies are generated by pattern_body instead of being stored.
 */
#include "own_storage/signing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace tessellarium::own_storage {
namespace {

// Bytes run 7, 38, 69 and so on modulo 256. The table gives only the length of such a body, so
// this formula must stay the one its signatures were made with.
std::string pattern_body(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t index = 0; index < length; ++index) {
        bytes[index] = static_cast<char>((index * 31 + 7) & 0xFF);
    }
    return bytes;
}

StorageHttpRequest request_of(const nlohmann::json& row) {
    StorageHttpRequest request;
    request.method = row.at("method");
    // The result is dereferenced unchecked, so each row needs a URL that parse_url accepts.
    request.url = *parse_url(row.at("url").get<std::string>());
    for (const auto& header : row.at("headers")) {
        request.headers.emplace_back(header.at(0), header.at(1));
    }
    return request;
}

// Rows signed by aws4 and @aws-sdk/signature-v4 (tools/own-storage-peers/sigv4-table.mjs), which
// agreed with each other wherever both could sign.
TEST(SigningTest, MatchesTheNodeSignersByteForByte) {
    std::ifstream file(OWN_STORAGE_TESTDATA "/sigv4_table.json");
    ASSERT_TRUE(file.good());
    auto rows = nlohmann::json::parse(file);
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("method").get<std::string>() + " " + row.at("url").get<std::string>());
        const auto& body_spec = row.at("body");
        std::string body = body_spec.at("kind") == "pattern"
                               ? pattern_body(body_spec.at("length").get<std::size_t>())
                               : body_spec.at("text").get<std::string>();
        auto headers =
            sign_sigv4(request_of(row), body, row.at("region").get<std::string>(),
                       row.at("keyId").get<std::string>(), row.at("secret").get<std::string>(),
                       row.at("time").get<std::int64_t>());
        EXPECT_EQ(headers.amz_date, row.at("amzDate").get<std::string>());
        EXPECT_EQ(headers.content_sha256, row.at("contentSha256").get<std::string>());
        EXPECT_EQ(headers.authorization, row.at("authorization").get<std::string>());
    }
}

TEST(SigningTest, SignatureFollowsEverySignedInput) {
    StorageHttpRequest request;
    request.method = "PUT";
    request.url = *parse_url("https://s3.example.com/bucket/key");
    request.headers = {{"if-match", "\"abc\""}};
    auto sign = [&](const StorageHttpRequest& r, std::string_view body) {
        return sign_sigv4(r, body, "eu-west-1", "AKID", "secret", 1700000000).authorization;
    };
    std::string original = sign(request, "payload");
    // Equal input must give equal output, or the inequalities below would prove nothing.
    EXPECT_EQ(original, sign(request, "payload"));
    // The "o" in this body is a non-ASCII letter: it looks the same, but the bytes differ.
    EXPECT_NE(original, sign(request, "paylоad"));
    auto changed = request;
    changed.headers[0].second = "\"abd\"";
    EXPECT_NE(original, sign(changed, "payload"));
    EXPECT_NE(
        original,
        sign_sigv4(request, "payload", "eu-west-2", "AKID", "secret", 1700000000).authorization);
    // One second later is still the same day, so the credential scope is unchanged and the
    // difference comes from the signature itself.
    EXPECT_NE(
        original,
        sign_sigv4(request, "payload", "eu-west-1", "AKID", "secret", 1700000001).authorization);
}

TEST(SigningTest, BasicAuthorization) {
    EXPECT_EQ(basic_authorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // The name is encoded as its UTF-8 bytes, 4 for these 3 letters.
    EXPECT_EQ(basic_authorization("zoë", "pw"), "Basic em/Dqzpwdw==");
}

}  // namespace
}  // namespace tessellarium::own_storage
