#include "own_storage/sender.h"

#include "clip_fetch/fetch_tls.h"
#include "own_storage/signing.h"
#include "own_storage/test_https_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tessellarium::own_storage {
namespace {

const std::string directory = TEST_CERTIFICATE_DIRECTORY;
const std::string account(64, 'a');
const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A file that cannot be opened gives an empty string, not an error, so a missing ca.pem shows only
// later, when the sends fail.
std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class SenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fetch_tls::set_test_anchor(read_file(directory + "/ca.pem"));
        StorageTestReach reach;
        reach.allow_loopback = true;
        // The name is answered from this map, not by the resolver. The parse result is
        // dereferenced unchecked, so the literal must be a valid address.
        reach.host_addresses["fetch.test"] = {*net_guard::IpAddress::parse("127.0.0.1")};
        set_storage_test_reach(reach);
    }
    void TearDown() override {
        fetch_tls::set_test_anchor("");
        // A default reach turns loopback off again, empties the name map and brings back the 900
        // second deadline, so a shortened deadline cannot leak into the next test.
        set_storage_test_reach({});
    }

    // The port is only known once a server runs, so the server has to be constructed before its
    // pin. Path style puts the bucket into the request path, which is why the PUT test expects it
    // to start with /bucket/.
    static Pin s3_pin(std::uint16_t port) {
        return Pin{account, "fetch.test", port, S3Target{"bucket", "eu-west-1", "path", "AKID"}};
    }
    // The user name has a letter outside ASCII, so the sends through this pin also carry such a
    // name.
    static Pin webdav_pin(std::uint16_t port) {
        return Pin{account, "fetch.test", port, WebDavTarget{"/dav/", "zoë"}};
    }
    // Builds an operation on the one blob the tests share. The builder's result is dereferenced
    // unchecked, so pin and index must be a pair it accepts. Callers pass the same index to
    // send_storage_request again, where it decides among other things which body cap applies.
    static StorageHttpRequest request(const Pin& pin, StorageOpIndex index) {
        StorageOp op{};
        op.index = index;
        op.target = StorageTarget{TargetKind::blob, uuid, {}, {}};
        op.max_keys = 1000;
        return *build_storage_request(pin, op);
    }
};

TEST_F(SenderTest, SignsAndSendsAPut) {
    TestHttpsServer server(directory + "/server.pem", directory + "/server.key",
                           [](const ReceivedRequest&) {
                               return http_answer(200, {"ETag: \"abc\"", "X-Other: 1"}, "");
                           });
    Pin pin = s3_pin(server.port());
    auto put = request(pin, StorageOpIndex::put);
    std::string payload = "object bytes";
    auto result = send_storage_request(put, payload, pin, "secret", StorageOpIndex::put);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200);
    // X-Other is dropped and the ETag name comes back in lower case with its quotes kept in the
    // value. The content-length was not in the list given to http_answer, which adds it itself.
    EXPECT_EQ(result->headers, (HeaderList{{"etag", "\"abc\""}, {"content-length", "0"}}));
    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].head.starts_with("PUT /bucket/" + account + "/" + uuid + " HTTP/1.1"));
    EXPECT_EQ(received[0].body, payload);
    EXPECT_EQ(received[0].header("accept-encoding"), "identity");
    EXPECT_EQ(received[0].header("user-agent"), "Tessellarium");
    EXPECT_EQ(received[0].header("x-amz-content-sha256"), sha256_hex(payload));
    // The server sees exactly what the signer signed.
    auto expected = sign_sigv4(put, payload, "eu-west-1", "AKID", "secret", 0);
    std::string authorization = received[0].header("authorization");
    // Cuts out the part from SignedHeaders= up to the comma before Signature, so
    // "SignedHeaders=host;x-amz-date, Signature=ab" gives "SignedHeaders=host;x-amz-date". Only
    // this list is compared: a SigV4 signature also depends on the signing time, so two separate
    // signings need not agree on it. Without a SignedHeaders part substr throws and the test
    // fails.
    auto signed_headers = [](const std::string& text) {
        return text.substr(text.find("SignedHeaders="),
                           text.find(", Signature") - text.find("SignedHeaders="));
    };
    EXPECT_EQ(signed_headers(authorization), signed_headers(expected.authorization));
    EXPECT_EQ(classify_secret_answer(result, true), SecretOutcome::accepted);
}

TEST_F(SenderTest, RepliesAreReturnedAsTheyCame) {
    // Each row is one raw answer with what must become of it. The rows cover a redirect, S3 codes
    // that are usable, too long (65 characters) or contain a space, the same code sent by a WebDAV
    // server, content encodings, and header values with a tab or bytes outside ASCII.
    struct Case {
        std::string answer;
        bool s3;
        std::string outcome;  // framed header, or the error word
        // For S3 a 403 counts as rejected with SignatureDoesNotMatch but not with AccessDenied,
        // which a correct secret can get too. For WebDAV a 401 rejects and a 403 leaves the matter
        // open.
        SecretOutcome secret;
        // Body bytes left after framing. S3 replies with an error or redirect status keep none,
        // WebDAV errors keep at most 1024 (2000 becomes 1024, 34 stays 34), and a success keeps
        // its whole body. The content-length header still tells the length the server sent.
        std::size_t framed_body;
    } cases[] = {
        {http_answer(301, {"Location: https://elsewhere.example/"}, "moved"), true,
         R"({"headers":[["content-length","5"]],"s3Code":null,"status":301})",
         SecretOutcome::undetermined, 0},
        {http_answer(403, {"Content-Type: application/xml"},
                     "<Error><Code>SignatureDoesNotMatch</Code><Message>no</Message></Error>"),
         true,
         R"({"headers":[["content-type","application/xml"],["content-length","70"]],"s3Code":"SignatureDoesNotMatch","status":403})",
         SecretOutcome::rejected, 0},
        {http_answer(403, {}, "<Error><Code>AccessDenied</Code></Error>"), true,
         R"({"headers":[["content-length","40"]],"s3Code":"AccessDenied","status":403})",
         SecretOutcome::undetermined, 0},
        {http_answer(404, {}, "<Code>" + std::string(65, 'A') + "</Code>"), true,
         R"({"headers":[["content-length","78"]],"s3Code":null,"status":404})",
         SecretOutcome::undetermined, 0},
        {http_answer(400, {}, "<Code>Bad Code</Code>"), true,
         R"({"headers":[["content-length","21"]],"s3Code":null,"status":400})",
         SecretOutcome::undetermined, 0},
        {http_answer(401, {}, std::string(2000, 'x')), false,
         R"({"headers":[["content-length","2000"]],"s3Code":null,"status":401})",
         SecretOutcome::rejected, 1024},
        {http_answer(403, {}, "<Code>SignatureDoesNotMatch</Code>"), false,
         R"({"headers":[["content-length","34"]],"s3Code":null,"status":403})",
         SecretOutcome::undetermined, 34},
        {http_answer(200, {"Content-Encoding: gzip"}, "x"), true, "bad-answer",
         SecretOutcome::undetermined, 0},
        {http_answer(200, {"Content-Encoding:  Identity "}, "x"), true,
         R"({"headers":[["content-length","1"]],"s3Code":null,"status":200})",
         SecretOutcome::accepted, 1},
        {http_answer(200, {"ETag: caf\xC3\xA9", "Last-Modified: a\tb"}, ""), true,
         R"({"headers":[["last-modified","a\tb"],["content-length","0"]],"s3Code":null,"status":200})",
         SecretOutcome::accepted, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.answer.substr(0, 60));
        // A new server for each row keeps the request count below at one per row. The handler
        // holds the row by reference, which is fine as the table outlives the server.
        TestHttpsServer server(directory + "/server.pem", directory + "/server.key",
                               [&](const ReceivedRequest&) { return test.answer; });
        Pin pin = test.s3 ? s3_pin(server.port()) : webdav_pin(server.port());
        auto get = request(pin, StorageOpIndex::get);
        auto result = send_storage_request(get, std::nullopt, pin, "secret", StorageOpIndex::get);
        // Classified before the error branch, so the row that ends in bad-answer has its verdict
        // checked too.
        EXPECT_EQ(classify_secret_answer(result, test.s3), test.secret);
        if (!result) {
            EXPECT_EQ(result.error(), test.outcome);
            continue;
        }
        std::string frame = frame_storage_reply(*result, test.s3);
        ASSERT_GE(frame.size(), 4u);
        // The casts matter where char is signed: the length bytes 00 00 00 80 must give 128, but a
        // plain char would widen the last one to -128 and spoil the sum.
        std::size_t length = std::size_t(static_cast<unsigned char>(frame[0])) << 24 |
                             std::size_t(static_cast<unsigned char>(frame[1])) << 16 |
                             std::size_t(static_cast<unsigned char>(frame[2])) << 8 |
                             static_cast<unsigned char>(frame[3]);
        // Compared as text, so the order of the keys and the absence of spaces are part of what is
        // checked, not just the JSON values.
        EXPECT_EQ(frame.substr(4, length), test.outcome);
        EXPECT_EQ(frame.size() - 4 - length, test.framed_body);
        EXPECT_EQ(server.requests().size(), 1u);  // the redirect was not followed
    }
}

// The storage is reached directly whatever proxy the environment names.
TEST_F(SenderTest, IgnoresProxiesTheEnvironmentNames) {
    TestHttpsServer server(directory + "/server.pem", directory + "/server.key",
                           [](const ReceivedRequest&) { return http_answer(200, {}, "direct"); });
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char* name : names) {
        // A sender that honoured one of these would turn to port 9 instead of the server, and the
        // body "direct" would not arrive.
        setenv(name, "http://127.0.0.1:9", 1);
    }
    // An exemption left in the environment could cover the test host and let the test pass even if
    // proxies were honoured.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    Pin pin = s3_pin(server.port());
    auto result = send_storage_request(request(pin, StorageOpIndex::get), std::nullopt, pin,
                                       "secret", StorageOpIndex::get);
    // Cleared before the assertions, because a failing ASSERT_TRUE leaves the function at once and
    // the variables would stay set for later tests.
    for (const char* name : names) {
        unsetenv(name);
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->body, "direct");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SenderTest, BodyCaps) {
    // 1,048,576 bytes, sixteen times error_body_cap. An error body over its cap is cut to 65,536
    // bytes and the send still succeeds.
    std::string big_error(1 << 20, 'e');
    TestHttpsServer error_server(
        directory + "/server.pem", directory + "/server.key",
        [&](const ReceivedRequest&) { return http_answer(500, {}, big_error); });
    Pin pin = webdav_pin(error_server.port());
    auto get = request(pin, StorageOpIndex::get);
    auto cut = send_storage_request(get, std::nullopt, pin, "pw", StorageOpIndex::get);
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(cut->body.size(), error_body_cap);

    // One byte over the listing cap, 83,886,081 in all, and still below the object cap of
    // 115,343,360. So one body tests both: as a listing it fails outright instead of being cut,
    // since a shortened listing would pass for a complete one, and as an object it arrives whole.
    std::string listing(listing_body_cap + 1, 'l');
    TestHttpsServer big_server(
        directory + "/server.pem", directory + "/server.key",
        [&](const ReceivedRequest&) { return http_answer(200, {}, listing); });
    Pin s3 = s3_pin(big_server.port());
    StorageOp list{};
    list.index = StorageOpIndex::list;
    list.max_keys = 10;
    auto list_request = *build_storage_request(s3, list);
    EXPECT_EQ(
        send_storage_request(list_request, std::nullopt, s3, "k", StorageOpIndex::list).error(),
        "too-large");
    // The same length is within the cap of an object read.
    auto object = send_storage_request(request(s3, StorageOpIndex::get), std::nullopt, s3, "k",
                                       StorageOpIndex::get);
    ASSERT_TRUE(object) << object.error();
    EXPECT_EQ(object->body.size(), listing.size());
}

TEST_F(SenderTest, RefusesBeforeAnyTraffic) {
    Pin pin = s3_pin(9);  // nothing listens there; these fail before connecting
    auto get = request(pin, StorageOpIndex::get);
    auto put = request(pin, StorageOpIndex::put);
    StorageOp complete{};
    complete.index = StorageOpIndex::mp_complete;
    complete.target = StorageTarget{TargetKind::blob, uuid, {}, {}};
    complete.upload_id = "u";
    complete.parts = {{1, "e"}};
    auto completion = *build_storage_request(pin, complete);
    // A put needs a payload; a get must not have one, nor a multipart completion, whose parts come
    // from the operation itself. An attempt that got as far as port 9 would end in another word,
    // so these words show that the refusal came first.
    EXPECT_EQ(send_storage_request(put, std::nullopt, pin, "k", StorageOpIndex::put).error(),
              "bad-request");
    EXPECT_EQ(send_storage_request(get, std::string("x"), pin, "k", StorageOpIndex::get).error(),
              "bad-request");
    EXPECT_EQ(
        send_storage_request(completion, std::string("x"), pin, "k", StorageOpIndex::mp_complete)
            .error(),
        "bad-request");
    EXPECT_EQ(send_storage_request(get, std::nullopt, pin, "", StorageOpIndex::get).error(),
              "no-secret");
    Pin webdav = webdav_pin(9);
    auto dav_get = request(webdav, StorageOpIndex::get);
    // A password holding a control character or one of 1,025 characters is answered just like an
    // empty secret.
    EXPECT_EQ(
        send_storage_request(dav_get, std::nullopt, webdav, "a\x01", StorageOpIndex::get).error(),
        "no-secret");
    EXPECT_EQ(send_storage_request(dav_get, std::nullopt, webdav, std::string(1025, 'p'),
                                   StorageOpIndex::get)
                  .error(),
              "no-secret");

    // One refused address among several refuses the request.
    StorageTestReach reach;
    reach.host_addresses["fetch.test"] = {*net_guard::IpAddress::parse("10.0.0.5"),
                                          *net_guard::IpAddress::parse("127.0.0.1")};
    set_storage_test_reach(reach);
    EXPECT_EQ(send_storage_request(get, std::nullopt, pin, "k", StorageOpIndex::get).error(),
              "refused-address");
    // A link-local address is refused with the same word. The reach is passed by value, so the
    // changed copy has to be set again before it counts.
    reach.host_addresses["fetch.test"] = {*net_guard::IpAddress::parse("169.254.169.254")};
    set_storage_test_reach(reach);
    EXPECT_EQ(send_storage_request(get, std::nullopt, pin, "k", StorageOpIndex::get).error(),
              "refused-address");
}

TEST_F(SenderTest, TransportFailuresHaveTheirWords) {
    // Nobody listens on the port any more.
    std::uint16_t closed_port;
    {
        // The inner scope ends the server, which leaves a port that was just in use and now has no
        // listener. The number is copied out before that.
        TestHttpsServer server(directory + "/server.pem", directory + "/server.key",
                               [](const ReceivedRequest&) { return http_answer(200, {}, ""); });
        closed_port = server.port();
    }
    Pin closed = s3_pin(closed_port);
    EXPECT_EQ(send_storage_request(request(closed, StorageOpIndex::get), std::nullopt, closed, "k",
                                   StorageOpIndex::get)
                  .error(),
              "connect");
    // A certificate that no trusted root signed.
    TestHttpsServer untrusted(directory + "/self-signed.pem", directory + "/self-signed.key",
                              [](const ReceivedRequest&) { return http_answer(200, {}, ""); });
    Pin pin = s3_pin(untrusted.port());
    EXPECT_EQ(send_storage_request(request(pin, StorageOpIndex::get), std::nullopt, pin, "k",
                                   StorageOpIndex::get)
                  .error(),
              "certificate");
    // The deadline covers the whole exchange.
    TestHttpsServer slow(directory + "/server.pem", directory + "/server.key",
                         [](const ReceivedRequest&) {
                             // Three times the 500 ms deadline set below, so the answer comes too
                             // late by a wide margin.
                             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                             return http_answer(200, {}, "");
                         });
    // Setting a reach replaces the whole of it, so loopback and the name have to be given again
    // along with the deadline.
    StorageTestReach reach;
    reach.allow_loopback = true;
    reach.host_addresses["fetch.test"] = {*net_guard::IpAddress::parse("127.0.0.1")};
    reach.deadline = std::chrono::milliseconds(500);
    set_storage_test_reach(reach);
    Pin slow_pin = s3_pin(slow.port());
    auto result = send_storage_request(request(slow_pin, StorageOpIndex::get), std::nullopt,
                                       slow_pin, "k", StorageOpIndex::get);
    EXPECT_EQ(result.error(), "timeout");
    // A timeout says nothing about the secret, so it must not count as a rejection.
    EXPECT_EQ(classify_secret_answer(result, true), SecretOutcome::undetermined);
}

TEST(FrameTest, HeaderWithoutKeptHeaders) {
    StorageReplyRecord record;
    record.status = 200;
    record.body = "body";
    std::string frame = frame_storage_reply(record, true);
    std::string header = R"({"headers":[],"s3Code":null,"status":200})";
    // The header is 41 characters long, so the frame starts with the bytes 0, 0, 0, 41. The
    // explicit length 3 is needed because a string built from the bare literal would end at its
    // first zero byte. One cast byte is enough for a header this short.
    EXPECT_EQ(frame, std::string("\0\0\0", 3) + static_cast<char>(header.size()) + header + "body");
}

}  // namespace
}  // namespace tessellarium::own_storage
