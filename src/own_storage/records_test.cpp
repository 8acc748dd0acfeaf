/*
 * Feeds small JSON call records to two readers, read_call_header for raw text and read_wrapped for
 * JSON that is already parsed, and checks which records are accepted and what values come out. One
 * table goes through both readers with the same expected verdict. Cases that depend on the raw
 * text, such as repeated keys and trailing text, have a test of their own, and the last test
 * checks the fields of accepted records. Some limits are looser here than in the request builder,
 * which narrows them later.
 */
#include "own_storage/records.h"

#include <gtest/gtest.h>

namespace tessellarium::own_storage {
namespace {

const std::string account(64, 'a');

// The op argument is spliced in as raw JSON without quotes, so a test can pass text that a JSON
// object could not hold, such as the same key twice. The which argument is put between quotes, so
// it has to be a plain word.
std::string call_with(const std::string& op, const std::string& which = "pinned") {
    return R"({"which":")" + which + R"(","account":")" + account + R"(","op":)" + op + "}";
}

TEST(RecordsTest, ReadsAndRefusesOperations) {
    // Numbers are bounded by field width here: partNumber passes from 0 to 65535 and maxKeys up to
    // 4294967295, while depth 256 fails. They must also be written as integers, so 1.0 and 1e2
    // fail even though their values are whole. A part number of 0 or a depth of 2 is read without
    // complaint and refused only when the request is made.
    struct Case {
        const char* op;
        // Expected verdict of both readers. A row cannot hold a different answer for each, so a
        // case where they differ needs its own test.
        bool read;
    } cases[] = {
        {R"({"kind":"bucketHead"})", true},
        {R"({"kind":"bucketHead","folder":{"kind":"lists"}})", false},
        {R"({"kind":"get","uuid":null})", true},
        {R"({"kind":"get","object":{"kind":"note","id":"x","nonce":"y"},"range":"bytes=0-1"})",
         true},
        {R"({"kind":"get","object":{"kind":"note","nonce":"y"}})", false},
        {R"({"kind":"get","object":{"kind":"notes","id":"x","nonce":"y"}})", false},
        {R"({"kind":"get","object":{"kind":"settings","nonce":"y","id":"x"}})", false},
        {R"({"kind":"Get"})", false},
        {R"({"uuid":"u","kind":"head"})", true},
        {R"({"kind":"head","versionId":"v"})", false},
        {R"({"kind":"put","uuid":"u","cond":"none"})", true},
        {R"({"kind":"put","uuid":"u","cond":"create"})", true},
        {R"({"kind":"put","uuid":"u","cond":{"match":"\"e\""}})", true},
        {R"({"kind":"put","uuid":"u"})", false},
        {R"({"kind":"put","uuid":"u","cond":null})", false},
        {R"({"kind":"put","uuid":"u","cond":"match"})", false},
        {R"({"kind":"put","uuid":"u","cond":{}})", false},
        {R"({"kind":"put","uuid":"u","cond":{"match":"a","x":"b"}})", false},
        {R"({"kind":"put","uuid":"u","cond":"Create"})", false},
        {R"({"kind":"mpCreate"})", false},
        {R"({"kind":"mpPart","uuid":"u","uploadId":"i","partNumber":65535})", true},
        {R"({"kind":"mpPart","uuid":"u","uploadId":"i","partNumber":0})", true},
        {R"({"kind":"mpPart","uuid":"u","uploadId":"i","partNumber":65536})", false},
        {R"({"kind":"mpPart","uuid":"u","uploadId":"i","partNumber":1.0})", false},
        {R"({"kind":"mpPart","uuid":"u","uploadId":"i","partNumber":1e2})", false},
        {R"({"kind":"mpPart","uuid":"u","uploadId":"i","partNumber":-1})", false},
        {R"({"kind":"mpPart","uuid":"u","uploadId":"i","partNumber":"1"})", false},
        {R"({"kind":"mpComplete","uuid":"u","uploadId":"i","parts":[{"partNumber":1,"etag":"e"}]})",
         true},
        {R"({"kind":"mpComplete","uuid":"u","uploadId":"i","parts":[{"partNumber":1}]})", false},
        {R"({"kind":"mpComplete","uuid":"u","uploadId":"i","parts":{}})", false},
        {R"({"kind":"list","maxKeys":4294967295})", true},
        {R"({"kind":"list","maxKeys":4294967296})", false},
        {R"({"kind":"list","maxKeys":1,"everything":"yes"})", false},
        {R"({"kind":"list","maxKeys":1,"folder":{"kind":"notes","shard":null}})", true},
        {R"({"kind":"list","maxKeys":1,"folder":{"kind":"lists","shard":"ab"}})", false},
        {R"({"kind":"propfind","depth":2})", true},
        {R"({"kind":"propfind","depth":256})", false},
        {R"({"kind":"mkcol"})", true},
        {R"({"kind":"deleteFolder","folder":{"kind":"history"}})", true},
        {R"({"kind":"deleteFolder","folder":{"kind":"history","shard":"ab"}})", false},
        {R"({"kind":"deleteFolder"})", false},
        {R"({"kind":5})", false},
        {R"({"uuid":"u"})", false},
    };
    for (const auto& test : cases) {
        // Adds the record text to a failure message, since every row fails at the same two source
        // lines.
        SCOPED_TRACE(test.op);
        EXPECT_EQ(read_call_header(call_with(test.op)).has_value(), test.read);
        // The JSON-argument carrier applies the same record rules.
        auto wrapped = nlohmann::json::parse(R"({"call":)" + call_with(test.op) + "}");
        EXPECT_EQ(read_wrapped(wrapped).has_value(), test.read);
    }
}

TEST(RecordsTest, TheHeaderCarrierRefusesRepeatedKeysAndTrailingText) {
    // White space around the record is accepted, but a second JSON value after it is not.
    EXPECT_TRUE(read_call_header("  " + call_with(R"({"kind":"bucketHead"})") + "\n"));
    EXPECT_FALSE(read_call_header(call_with(R"({"kind":"bucketHead"})") + " {}"));
    EXPECT_FALSE(read_call_header(call_with(R"({"kind":"bucketHead","kind":"bucketHead"})")));
    // The repeated nonce sits one level down, inside object, so this shows that the check for
    // repeated keys also covers nested objects.
    EXPECT_FALSE(read_call_header(
        call_with(R"({"kind":"get","object":{"kind":"list","nonce":"a","nonce":"b"}})")));
    EXPECT_FALSE(read_call_header(
        R"({"which":"pinned","which":"pinned","account":"a","op":{"kind":"bucketHead"}})"));
    EXPECT_FALSE(read_call_header(call_with(R"({"kind":"bucketHead"})", "Pinned")));
    EXPECT_FALSE(read_call_header(""));
    // The same repeated key in JSON arguments was already resolved by the argument parser.
    auto parsed = nlohmann::json::parse(
        R"({"call":{"which":"pending","which":"pinned","account":"a","op":{"kind":"bucketHead"}}})");
    // The JSON parser keeps the last value of a repeated key, so only "pinned" is left by the time
    // the reader runs.
    auto wrapped = read_wrapped(parsed);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->call.which, Slot::pinned);
}

TEST(RecordsTest, KeepsTheValuesItRead) {
    auto call = read_call_header(call_with(
        R"({"kind":"put","object":{"id":"i","kind":"history","nonce":"n"},"cond":{"match":"\"e1\""}})",
        "pending"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->which, Slot::pending);
    EXPECT_EQ(call->account, account);
    EXPECT_EQ(call->op.kind, OpKind::put);
    ASSERT_TRUE(call->op.object);
    EXPECT_EQ(call->op.object->kind, ObjectKind::history);
    EXPECT_EQ(call->op.object->id, "i");
    EXPECT_EQ(call->op.cond.kind, PutCondKind::match);
    // The JSON escapes are gone but the quotes stay, because they are part of the etag and
    // put_headers requires them.
    EXPECT_EQ(call->op.cond.etag, "\"e1\"");

    auto wrapped = read_wrapped(
        nlohmann::json::parse(R"({"b64":"aGk=","call":)" +
                              call_with(R"({"kind":"list","maxKeys":7,"everything":true})") + "}"));
    ASSERT_TRUE(wrapped);
    // The text is handed on as it came, still in base64.
    EXPECT_EQ(wrapped->b64, "aGk=");
    EXPECT_EQ(wrapped->call.op.max_keys, 7u);
    // The field is optional, and an empty optional does not equal true, so this also proves that
    // the key was noticed.
    EXPECT_EQ(wrapped->call.op.everything, true);
    // An unknown key beside call is refused, and b64 must be a string when it is present.
    EXPECT_FALSE(read_wrapped(
        nlohmann::json::parse(R"({"call":)" + call_with(R"({"kind":"mkcol"})") + R"(,"x":1})")));
    EXPECT_FALSE(read_wrapped(
        nlohmann::json::parse(R"({"call":)" + call_with(R"({"kind":"mkcol"})") + R"(,"b64":5})")));
}

}  // namespace
}  // namespace tessellarium::own_storage
