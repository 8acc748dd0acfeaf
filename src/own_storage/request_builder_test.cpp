/*
 * Checks requests by rendering them as text. The build helper takes a JSON operation through
 * read_op_call, to_storage_op and build_storage_request and returns either the finished request or
 * the word of the first stage that failed. One table compares complete requests, another compares
 * failure words, and both vary the pin between S3 and WebDAV. Cases the JSON reader would stop, or
 * that concern the pin itself, skip the helper and give build_storage_request a StorageOp made by
 * hand.
 */
#include "own_storage/request_builder.h"

#include <gtest/gtest.h>

namespace tessellarium::own_storage {
namespace {

const std::string account(64, 'a');
// Starts with 0f, which is why the expected note keys contain "/n/0f/".
const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Exactly the 48 lower-case hexadecimal digits that is_nonce requires; another length would turn
// the object rows into "bad-name".
const std::string nonce(48, 'c');

// The bucket is called "notes", like one of the folder kinds. In the expected URLs "notes" is
// always the bucket, while note objects are found under "/n/".
Pin s3_pin(std::string style, std::optional<std::uint16_t> port = std::nullopt) {
    return Pin{account, "s3.example.com", port, S3Target{"notes", "eu-west-1", style, "AKID"}};
}

Pin webdav_pin() {
    // The folder carries its own slashes and is already percent-encoded, as the builder adds
    // neither. The port is set, so every WebDAV URL below shows 8443.
    return Pin{account, "dav.example.com", 8443, WebDavTarget{"/dav/a%20b/", "me"}};
}

// The whole road from the front end's record to the request, or the first error word.
std::string build(const Pin& pin, const std::string& op_json) {
    // Takes just the operation, without the which and account fields around it; the account comes
    // from the pin.
    auto op = read_op_call(nlohmann::json::parse(op_json));
    if (!op) {
        // This text has a space in it, unlike the error words of the later stages. ErrorWords has
        // to treat it separately for that reason.
        return "record refused";
    }
    auto storage_op = to_storage_op(*op);
    if (!storage_op) {
        return storage_op.error();
    }
    auto request = build_storage_request(pin, *storage_op);
    if (!request) {
        return request.error();
    }
    // The space after the method is what ErrorWords looks for to recognise a finished request.
    std::string out = request->method + " " + request->url.href();
    // Headers are written in the order the builder set them, so a changed order fails the
    // comparison as well.
    for (const auto& [name, value] : request->headers) {
        out += "\n" + name + ": " + value;
    }
    // A blank line separates the body. A request without a body adds nothing, so a body that
    // appears by mistake is noticed.
    if (request->body) {
        out += "\n\n" + *request->body;
    }
    return out;
}

// Returns a fragment without braces for splicing into a larger object. Any rest must start with
// its own comma, as in blob(",\"versionId\":\"v\"").
std::string blob(const std::string& rest = "") {
    return R"("uuid":")" + uuid + "\"" + rest;
}

TEST(RequestBuilderTest, GoldenRequests) {
    const std::string a = account;
    const std::string path_base = "https://s3.example.com/notes/" + a;
    // Each row pins the whole text, including the order of query pairs. The version "v+1/2" must
    // come out as "v%2B1%2F2", an empty value as "uploads=", and the quotes of an etag as &quot;
    // in the XML body but unchanged in the if-match header. The range "bytes=9-1" is expected to
    // go through, because the builder checks its form and does not compare its ends.
    struct Case {
        Pin pin;
        std::string op;
        std::string request;
    } cases[] = {
        {s3_pin("path"), "{\"kind\":\"get\"," + blob() + "}", "GET " + path_base + "/" + uuid},
        {s3_pin("host", 9000), "{\"kind\":\"get\"," + blob() + "}",
         "GET https://notes.s3.example.com:9000/" + a + "/" + uuid},
        {s3_pin("path", 9000), "{\"kind\":\"head\"," + blob() + "}",
         "HEAD https://s3.example.com:9000/notes/" + a + "/" + uuid},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"versionId\":\"v+1/2\"") + "}",
         "GET " + path_base + "/" + uuid + "?versionId=v%2B1%2F2"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"range\":\"bytes=9-1\"") + "}",
         "GET " + path_base + "/" + uuid + "\nrange: bytes=9-1"},
        {s3_pin("path"),
         R"({"kind":"get","object":{"kind":"note","id":")" + uuid + R"(","nonce":")" + nonce +
             "\"}}",
         "GET " + path_base + "/n/0f/" + uuid + "." + nonce},
        {s3_pin("path"),
         R"({"kind":"delete","object":{"kind":"settings","nonce":")" + nonce + "\"}}",
         "DELETE " + path_base + "/s/" + nonce},
        {s3_pin("path"),
         R"({"kind":"put","cond":"create","object":{"kind":"list","nonce":")" + nonce + "\"}}",
         "PUT " + path_base + "/i/" + nonce +
             "\ncontent-type: application/octet-stream\nif-none-match: *"},
        {s3_pin("path"), "{\"kind\":\"put\",\"cond\":{\"match\":\"\\\"e1\\\"\"}," + blob() + "}",
         "PUT " + path_base + "/" + uuid +
             "\ncontent-type: application/octet-stream\nif-match: \"e1\""},
        {s3_pin("path"), "{\"kind\":\"put\",\"cond\":\"none\"," + blob() + "}",
         "PUT " + path_base + "/" + uuid + "\ncontent-type: application/octet-stream"},
        {s3_pin("path"), "{\"kind\":\"mpCreate\"," + blob() + "}",
         "POST " + path_base + "/" + uuid + "?uploads=\ncontent-type: application/octet-stream"},
        {s3_pin("path"),
         "{\"kind\":\"mpPart\",\"uploadId\":\"a+b/c\",\"partNumber\":3," + blob() + "}",
         "PUT " + path_base + "/" + uuid +
             "?partNumber=3&uploadId=a%2Bb%2Fc\ncontent-type: application/octet-stream"},
        {s3_pin("path"),
         "{\"kind\":\"mpComplete\",\"uploadId\":\"u\",\"parts\":[{\"partNumber\":1,\"etag\":"
         "\"\\\"x\\\"\"},{\"partNumber\":2,\"etag\":\"y\"}]," +
             blob() + "}",
         "POST " + path_base + "/" + uuid +
             "?uploadId=u\ncontent-type: application/xml\n\n<CompleteMultipartUpload><Part>"
             "<PartNumber>1</PartNumber><ETag>&quot;x&quot;</ETag></Part><Part><PartNumber>2"
             "</PartNumber><ETag>y</ETag></Part></CompleteMultipartUpload>"},
        {s3_pin("path"), "{\"kind\":\"mpAbort\",\"uploadId\":\"u\"," + blob() + "}",
         "DELETE " + path_base + "/" + uuid + "?uploadId=u"},
        {s3_pin("path"), R"({"kind":"list","maxKeys":1})",
         "GET https://s3.example.com/notes/?list-type=2&prefix=" + a +
             "%2F&delimiter=%2F&max-keys=1"},
        {s3_pin("path"),
         R"({"kind":"list","maxKeys":1000,"everything":true,"continuation":"t/k="})",
         "GET https://s3.example.com/notes/?list-type=2&prefix=" + a +
             "%2F&continuation-token=t%2Fk%3D&max-keys=1000"},
        {s3_pin("host"), R"({"kind":"list","maxKeys":5,"folder":{"kind":"notes","shard":"0f"}})",
         "GET https://notes.s3.example.com/?list-type=2&prefix=" + a +
             "%2Fn%2F0f%2F&delimiter=%2F&max-keys=5"},
        {s3_pin("path"), R"({"kind":"list","maxKeys":5,"startAfter":")" + uuid + "\"}",
         "GET https://s3.example.com/notes/?list-type=2&prefix=" + a +
             "%2F&delimiter=%2F&start-after=" + a + "%2F" + uuid + "&max-keys=5"},
        {s3_pin("path"), R"({"kind":"bucketHead"})", "HEAD https://s3.example.com/notes/"},
        {webdav_pin(), "{\"kind\":\"get\"," + blob() + "}",
         "GET https://dav.example.com:8443/dav/a%20b/" + a + "/" + uuid},
        {webdav_pin(), R"({"kind":"mkcol"})",
         "MKCOL https://dav.example.com:8443/dav/a%20b/" + a + "/"},
        {webdav_pin(), R"({"kind":"mkcol","folder":{"kind":"history","shard":"ff"}})",
         "MKCOL https://dav.example.com:8443/dav/a%20b/" + a + "/h/ff/"},
        {webdav_pin(), R"({"kind":"propfind","depth":1,"folder":{"kind":"lists"}})",
         "PROPFIND https://dav.example.com:8443/dav/a%20b/" + a +
             "/i/\ndepth: 1\ncontent-type: application/xml; charset=utf-8\n\n" +
             std::string(folder_listing_document)},
        {webdav_pin(), R"({"kind":"deleteFolder","folder":{"kind":"settings"}})",
         "DELETE https://dav.example.com:8443/dav/a%20b/" + a + "/s/"},
        {webdav_pin(), "{\"kind\":\"put\",\"cond\":\"none\"," + blob() + "}",
         "PUT https://dav.example.com:8443/dav/a%20b/" + a + "/" + uuid +
             "\ncontent-type: application/octet-stream"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.op);
        EXPECT_EQ(build(test.pin, test.op), test.request);
    }
    // The PROPFIND row builds its expected text from this same constant, so it would not notice an
    // edit to the document. The fixed length catches one that adds or removes characters.
    EXPECT_EQ(folder_listing_document.size(), 167u);
}

TEST(RequestBuilderTest, ErrorWords) {
    // The id and nonce are valid, so rows using this fragment reach the rule they are about and do
    // not stop at the name check.
    const std::string note =
        R"("object":{"kind":"note","id":")" + uuid + R"(","nonce":")" + nonce + "\"}";
    const std::string settings = R"("object":{"kind":"settings","nonce":")" + nonce + "\"}";
    // Many rows sit just outside a limit: part numbers 0 and 10001, maxKeys 0 and 1001, an upload
    // id of 1025 characters, and a range number of 17 digits. Others fix which word wins:
    // versionId on WebDAV gives "bad-query" for a note but "wrong-kind" for a blob. The rows
    // marked "ok" show that a nearby valid form is still accepted.
    struct Case {
        Pin pin;
        std::string op;
        // Holds the expected failure word, "record refused" when the JSON reader should stop the
        // call, or "ok" when any finished request will do.
        const char* word;
    } cases[] = {
        {s3_pin("path"), R"({"kind":"get"})", "bad-request"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob("," + note) + "}", "bad-request"},
        {s3_pin("path"),
         "{\"kind\":\"get\"," + blob(",\"versionId\":\"v\",\"range\":\"bytes=0-1\"") + "}",
         "bad-query"},
        {s3_pin("path"), "{\"kind\":\"get\",\"versionId\":\"v\"," + note + "}", "bad-query"},
        {webdav_pin(), "{\"kind\":\"get\",\"versionId\":\"v\"," + note + "}", "bad-query"},
        {webdav_pin(), "{\"kind\":\"get\"," + blob(",\"versionId\":\"v\"") + "}", "wrong-kind"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"versionId\":\"a b\"") + "}", "bad-query"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"range\":\"bytes=0-99\"") + "}", "ok"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"range\":\"bytes=100-\"") + "}", "ok"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"range\":\"bytes=-500\"") + "}", "ok"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"range\":\"Bytes=0-1\"") + "}",
         "bad-header"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"range\":\"bytes=0--1\"") + "}",
         "bad-header"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"range\":\"bytes=a-b\"") + "}",
         "bad-header"},
        {s3_pin("path"), "{\"kind\":\"get\"," + blob(",\"range\":\"bytes=-\"") + "}", "bad-header"},
        {s3_pin("path"),
         "{\"kind\":\"get\"," + blob(",\"range\":\"bytes=12345678901234567-\"") + "}",
         "bad-header"},
        {s3_pin("path"), "{\"kind\":\"get\",\"range\":\"bytes=0-1\"," + note + "}", "bad-header"},
        {s3_pin("path"), "{\"kind\":\"get\",\"uuid\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\"}",
         "bad-name"},
        {s3_pin("path"), "{\"kind\":\"get\",\"uuid\":\"../../x\"}", "bad-name"},
        {s3_pin("path"), R"({"kind":"get","object":{"kind":"list","nonce":"abc"}})", "bad-name"},
        {s3_pin("path"), "{\"kind\":\"put\",\"cond\":\"none\"," + note + "}", "bad-header"},
        {s3_pin("path"), "{\"kind\":\"put\",\"cond\":{\"match\":\"\\\"e\\\"\"}," + note + "}",
         "bad-header"},
        {s3_pin("path"), "{\"kind\":\"put\",\"cond\":{\"match\":\"W/\\\"e\\\"\"}," + blob() + "}",
         "bad-header"},
        {s3_pin("path"), "{\"kind\":\"put\",\"cond\":{\"match\":\"e\"}," + blob() + "}",
         "bad-header"},
        {s3_pin("path"), "{\"kind\":\"put\",\"cond\":{\"match\":\"\\\"\\\"\"}," + blob() + "}",
         "ok"},
        {s3_pin("path"), "{\"kind\":\"mpCreate\",\"uuid\":\"x\"}", "bad-name"},
        {s3_pin("path"), "{\"kind\":\"mpPart\",\"uploadId\":\"u\",\"partNumber\":0," + blob() + "}",
         "bad-query"},
        {s3_pin("path"),
         "{\"kind\":\"mpPart\",\"uploadId\":\"u\",\"partNumber\":10001," + blob() + "}",
         "bad-query"},
        {s3_pin("path"), "{\"kind\":\"mpPart\",\"uploadId\":\"\",\"partNumber\":1," + blob() + "}",
         "bad-query"},
        {s3_pin("path"),
         "{\"kind\":\"mpPart\",\"uploadId\":\"" + std::string(1025, 'u') + "\",\"partNumber\":1," +
             blob() + "}",
         "bad-query"},
        {s3_pin("path"),
         "{\"kind\":\"mpComplete\",\"uploadId\":\"u\",\"parts\":[{\"partNumber\":1,\"etag\":\"a\"},"
         "{\"partNumber\":3,\"etag\":\"b\"}]," +
             blob() + "}",
         "bad-query"},
        {s3_pin("path"),
         "{\"kind\":\"mpComplete\",\"uploadId\":\"u\",\"parts\":[{\"partNumber\":1,\"etag\":\"a<"
         "b\"}]," +
             blob() + "}",
         "bad-query"},
        {s3_pin("path"), "{\"kind\":\"mpComplete\",\"uploadId\":\"u\",\"parts\":[]," + blob() + "}",
         "bad-query"},
        {s3_pin("path"), R"({"kind":"list","maxKeys":0})", "bad-query"},
        {s3_pin("path"), R"({"kind":"list","maxKeys":1001})", "bad-query"},
        {s3_pin("path"),
         R"({"kind":"list","maxKeys":1,"startAfter":")" + uuid + R"(","folder":{"kind":"lists"}})",
         "bad-query"},
        {s3_pin("path"),
         R"({"kind":"list","maxKeys":1,"startAfter":")" + uuid + R"(","continuation":"t"})",
         "bad-query"},
        {s3_pin("path"), R"({"kind":"list","maxKeys":1,"startAfter":"nope"})", "bad-name"},
        {s3_pin("path"), R"({"kind":"list","maxKeys":1,"continuation":"a b"})", "bad-query"},
        {s3_pin("path"), R"({"kind":"list","maxKeys":1,"everything":false})", "bad-request"},
        {s3_pin("path"),
         R"({"kind":"list","maxKeys":1,"everything":true,"folder":{"kind":"lists"}})",
         "bad-request"},
        {s3_pin("path"), R"({"kind":"list","maxKeys":1,"folder":{"kind":"notes","shard":"AB"}})",
         "bad-name"},
        {s3_pin("path"), R"({"kind":"mkcol"})", "wrong-kind"},
        {s3_pin("path"), R"({"kind":"propfind","depth":0})", "wrong-kind"},
        {s3_pin("path"), R"({"kind":"deleteFolder","folder":{"kind":"notes"}})", "wrong-kind"},
        {webdav_pin(), R"({"kind":"propfind","depth":2})", "bad-query"},
        {webdav_pin(), R"({"kind":"list","maxKeys":1})", "wrong-kind"},
        {webdav_pin(), R"({"kind":"bucketHead"})", "wrong-kind"},
        {webdav_pin(), "{\"kind\":\"get\"," + blob(",\"range\":\"bytes=0-1\"") + "}", "wrong-kind"},
        {webdav_pin(), "{\"kind\":\"mpCreate\"," + blob() + "}", "wrong-kind"},
        {s3_pin("path"), "{\"kind\":\"mpCreate\"," + settings + "}", "record refused"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.op);
        std::string got = build(test.pin, test.op);
        if (got.find(' ') != std::string::npos && got != "record refused") {
            got = "ok";
        }
        EXPECT_EQ(got, test.word);
    }
    // Multipart on a role-named target is refused by the builder itself.
    StorageOp op{};
    op.index = StorageOpIndex::mp_create;
    // The nonce must be valid here. A bad one would make object_key fail with the same "bad-name",
    // and the test would pass without ever reaching the multipart check. The last row of the table
    // shows why the operation is made by hand: the reader refuses this combination.
    op.target = StorageTarget{TargetKind::settings, {}, {}, nonce};
    EXPECT_EQ(build_storage_request(s3_pin("path"), op).error(), "bad-name");
}

TEST(RequestBuilderTest, TheBuiltUrlMustParseBackToWhatWasMeant) {
    // A host that the URL parser would read differently is caught by the final comparison.
    Pin odd = s3_pin("path");
    // A URL parser takes the text before "@" as a user name and the rest as the host. The parsed
    // host is then evil.example, not the pinned text, and the user name is no longer empty.
    odd.host = "s3.example.com@evil.example";
    StorageOp op{};
    // A bucket head needs no target and adds nothing to the path or query, so the pin is the only
    // thing that can make these requests fail.
    op.index = StorageOpIndex::bucket_head;
    EXPECT_EQ(build_storage_request(odd, op).error(), "bad-url");
    // The same server by DNS rules, yet refused: parsing lower-cases the host, and the comparison
    // with the pin is exact. A pin has to store its host in lower case.
    odd.host = "S3.Example.com";
    EXPECT_EQ(build_storage_request(odd, op).error(), "bad-url");
    auto bucket = s3_pin("path");
    // Parsing resolves the dot segments, so "/a/../b/" comes back as "/b/" and no longer equals
    // the path that was put together. std::get would throw if the pin did not hold an S3 target.
    std::get<S3Target>(bucket.target).bucket = "a/../b";
    EXPECT_EQ(build_storage_request(bucket, op).error(), "bad-url");
}

}  // namespace
}  // namespace tessellarium::own_storage
