/*
 * Checks the parts that an IPC call is built from: the framed reply layout, the Resolver's promise
 * of a single answer, the invoke key and the header list. The Resolver tests collect replies in a
 * vector, so that both a missing and a surplus answer show in its size. Scopes in them force the
 * destructors to run before the replies are looked at.
 */
#include "framework/invoke.h"

#include <gtest/gtest.h>

#include "framework/invoke_key.h"

namespace tessellarium {
namespace {

TEST(FramedReply, LengthPrefixThenHeaderThenBody) {
    Bytes body{0x00, 0xff, 0x10};
    Bytes framed = encode_framed_reply(nlohmann::json{{"status", 200}}, body);
    std::string header = R"({"status":200})";
    ASSERT_EQ(framed.size(), 4 + header.size() + body.size());
    EXPECT_EQ(framed[0], 0);
    EXPECT_EQ(framed[1], 0);
    EXPECT_EQ(framed[2], 0);
    EXPECT_EQ(framed[3], header.size());
    EXPECT_EQ(std::string(framed.begin() + 4, framed.begin() + 4 + header.size()), header);
    EXPECT_EQ(Bytes(framed.end() - 3, framed.end()), body);

    // A header longer than 255 bytes uses the higher bytes of the big-endian length.
    std::string long_text(300, 'x');
    Bytes long_framed = encode_framed_reply(nlohmann::json{{"k", long_text}}, {});
    std::uint32_t length =
        (long_framed[0] << 24) | (long_framed[1] << 16) | (long_framed[2] << 8) | long_framed[3];
    EXPECT_EQ(length, long_framed.size() - 4);
    // {"k":"..."} takes 8 bytes around the 300, so the length is 308 = 1 * 256 + 52 and the third
    // byte is 1.
    EXPECT_EQ(long_framed[2], 1);
}

TEST(Resolver, AnswersExactlyOnce) {
    std::vector<Reply> replies;
    Resolver resolver("cmd", [&](Reply reply) { replies.push_back(std::move(reply)); });
    // The copy shares the answered state: once it resolves, the original's attempts return false
    // and send nothing.
    Resolver copy = resolver;
    EXPECT_TRUE(copy.resolve(42));
    EXPECT_FALSE(resolver.reject("late"));
    EXPECT_FALSE(resolver.resolve_bytes({1}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind, Reply::Kind::json);
    EXPECT_EQ(replies[0].value, 42);
}

TEST(Resolver, DroppedUnansweredCallIsAnsweredWithAnError) {
    std::vector<Reply> replies;
    {
        Resolver resolver("lost_command",
                          [&](Reply reply) { replies.push_back(std::move(reply)); });
        // Two copies die at the end of the scope, yet one error is expected, so the loss is
        // reported for the call and not per copy.
        Resolver copy = resolver;
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind, Reply::Kind::error);
    EXPECT_EQ(replies[0].error, "Command lost_command ended without an answer");

    replies.clear();
    {
        Resolver answered("c", [&](Reply reply) { replies.push_back(std::move(reply)); });
        answered.resolve(nullptr);
    }
    EXPECT_EQ(replies.size(), 1u);
}

TEST(InvokeKey, Z85AndKeyShape) {
    // The reference vector of the Z85 definition.
    const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    // The first four bytes make 2253378159, whose leading base-85 digit is 43, the index of "H".
    EXPECT_EQ(z85_encode(hello), "HelloWorld");

    auto first = draw_invoke_key();
    auto second = draw_invoke_key();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 20u);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(invoke_key_matches(*first, *first));
    EXPECT_FALSE(invoke_key_matches(*first, *second));
    EXPECT_FALSE(invoke_key_matches(*first, first->substr(0, 19)));
    EXPECT_FALSE(invoke_key_matches("", ""));
}

TEST(Headers, NamesCompareWithoutCase) {
    Headers headers;
    headers.add("Content-Type", "application/json");
    // The replacement is written in another case and must overwrite the first entry, not add a
    // second.
    headers.set("content-type", "text/plain");
    EXPECT_EQ(headers.entries().size(), 1u);
    EXPECT_EQ(headers.get("CONTENT-TYPE").value(), "text/plain");
    EXPECT_FALSE(headers.get("x-missing"));
}

}  // namespace
}  // namespace tessellarium
