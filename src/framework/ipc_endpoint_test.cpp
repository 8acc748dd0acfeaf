/*
 * Drives IpcEndpoint through its three entry points with a small permission list and a stand-alone
 * router, and checks the answers, the refusals and what reached a command. The router answers
 * before it returns, so a helper can send a call and read the collected replies at once. Calls
 * that the router accepts are copied into `routed`; an empty list shows that a refused call got to
 * no command. Further tests take encode_reply, the callback script text and first_duplicate_key on
 * their own.
 */
#include "framework/ipc_endpoint.h"

#include <gtest/gtest.h>

#include "framework/events.h"
#include "framework/json_reader.h"

namespace tessellarium {
namespace {

// Has 20 characters like a drawn key. The endpoint only compares it, so any fixed text would do.
constexpr const char* key = "0123456789abcdefghij";

std::string body_text(const HttpResponse& response) {
    return std::string(response.body.begin(), response.body.end());
}

struct EndpointFixture : ::testing::Test {
    // "unknown" is permitted on purpose: it passes the permission check and is then turned down by
    // the router, which separates "not found" from "not allowed".
    std::vector<std::pair<std::string, std::string>> allowed{
        {"main", "echo"}, {"main", "raw"}, {"main", "unknown"}};
    std::vector<Invoke> routed;
    // The first function looks for the exact pair of window and command, so a permission for
    // "main" does not extend to another window. The second stands for the commands: "echo" returns
    // its JSON payload, and other names except "unknown" return their bytes framed behind a header
    // that holds their length.
    IpcEndpoint endpoint{key,
                         [this](std::string_view label, std::string_view command) {
                             for (const auto& [l, c] : allowed) {
                                 if (l == label && c == command)
                                     return true;
                             }
                             return false;
                         },
                         [this](Invoke& invoke) {
                             // Returns before the call is recorded, so `routed` lists accepted
                             // calls only.
                             if (invoke.command == "unknown")
                                 return false;
                             if (invoke.command == "echo") {
                                 if (const auto* json = invoke.json_payload())
                                     invoke.resolver.resolve(*json);
                             } else {
                                 invoke.resolver.resolve_framed(
                                     {{"length", invoke.bytes_payload()->size()}},
                                     *invoke.bytes_payload());
                             }
                             // A copy is kept so that a test can look at payload, headers and
                             // window label after the endpoint has finished.
                             routed.push_back(invoke);
                             return true;
                         }};

    // Builds a call that would be accepted for "/echo"; tests then spoil one property of it. A
    // presented key of nullopt leaves the header out entirely, which differs from sending a wrong
    // one.
    IpcRequest request(std::string path, std::string body,
                       std::optional<std::string> presented_key = key) {
        IpcRequest request;
        request.method = "POST";
        request.path = std::move(path);
        request.body.assign(body.begin(), body.end());
        request.headers.add("Content-Type", "application/json");
        if (presented_key)
            request.headers.add("Tessellarium-Invoke-Key", *presented_key);
        request.window_label = "main";
        request.from_app_origin = true;
        return request;
    }

    // Collecting into a local by reference works because the fixture's commands answer before
    // handle_request returns. A vector, not a single response, lets tests notice a second answer.
    std::vector<HttpResponse> send(IpcRequest request) {
        std::vector<HttpResponse> responses;
        endpoint.handle_request(std::move(request),
                                [&](HttpResponse response) { responses.push_back(response); });
        return responses;
    }
};

TEST_F(EndpointFixture, AnsweredCallCarriesJson) {
    auto responses = send(request("/echo", R"({"a":[1,2]})"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 200);
    EXPECT_EQ(responses[0].content_type, "application/json");
    EXPECT_EQ(body_text(responses[0]), R"({"a":[1,2]})");
    EXPECT_EQ(responses[0].headers.get("Access-Control-Allow-Origin").value(), "*");
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].window_label, "main");
}

// Sorted keys would put "pending" first, so the expected text proves that the order of insertion
// survived. The script text below has "b" before "a" for the same reason.
TEST(EncodeReply, AnOrderedAnswerKeepsItsKeyOrder) {
    nlohmann::ordered_json ordered;
    ordered["pinned"] = nullptr;
    ordered["secret"] = "none";
    ordered["pending"] = nullptr;
    HttpResponse response = encode_reply(Reply::from_ordered_json(ordered));
    EXPECT_EQ(response.content_type, "application/json");
    EXPECT_EQ(body_text(response), R"({"pinned":null,"secret":"none","pending":null})");
    EXPECT_EQ(EventBus::callback_script_text(7, R"({"b":1,"a":2})"),
              "window.__TESSELLARIUM_INTERNALS__&&window.__TESSELLARIUM_INTERNALS__.runCallback(7,"
              R"({"b":1,"a":2}))");
}

TEST_F(EndpointFixture, MissingOrWrongInvokeKeyIsRefusedBeforeAnyHandler) {
    // Three ways to fail: no header, a key of the wrong length, and one of the right length whose
    // last letter differs only in case.
    for (std::optional<std::string> presented :
         {std::optional<std::string>(), std::optional<std::string>("x"),
          std::optional<std::string>("0123456789abcdefghiJ")}) {
        auto responses = send(request("/echo", "{}", presented));
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].status, 403);
        EXPECT_EQ(responses[0].headers.get("Tessellarium-Error").value(), "1");
        EXPECT_EQ(body_text(responses[0]), R"("IPC call refused: missing or wrong invoke key")");
    }
    EXPECT_TRUE(routed.empty());
}

TEST_F(EndpointFixture, PermissionRefusalAndUnknownCommandTexts) {
    // %3A is the colon and %7C the bar. The refusal text shows the decoded name, so decoding
    // happens before the permission check.
    auto refused = send(request("/plugin%3Afs%7Cread_file", "{}"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].status, 400);
    EXPECT_EQ(body_text(refused[0]), R"("Command plugin:fs|read_file not allowed by ACL")");

    auto other_window = request("/echo", "{}");
    // The command stays permitted for "main"; only the label of the sending window changes.
    other_window.window_label = "vedud";
    EXPECT_EQ(body_text(send(std::move(other_window))[0]), R"("Command echo not allowed by ACL")");

    // A page that is not on the application origin is admitted to nothing.
    auto foreign = request("/echo", "{}");
    foreign.from_app_origin = false;
    EXPECT_EQ(body_text(send(std::move(foreign))[0]), R"("Command echo not allowed by ACL")");

    auto unknown = send(request("/unknown", "{}"));
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(body_text(unknown[0]), R"("Command unknown not found")");
    // The first three calls stopped at the permission check and the last was declined by the
    // router, so none of them was recorded.
    EXPECT_TRUE(routed.empty());
}

TEST_F(EndpointFixture, RawBodyKeepsBytesAndHeaders) {
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    auto raw = request("/raw", std::string("\x00\x01\x02", 3));
    raw.headers.set("Content-Type", "application/octet-stream");
    raw.headers.add("x-backup-id", "7");
    auto responses = send(std::move(raw));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].content_type, "application/octet-stream");
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(*routed[0].bytes_payload(), (Bytes{0, 1, 2}));
    EXPECT_EQ(routed[0].headers.get("X-Backup-Id").value(), "7");
    // Four length bytes, 12 bytes of header and 3 of data make 19.
    std::string header = R"({"length":3})";
    EXPECT_EQ(responses[0].body.size(), 4 + header.size() + 3);
}

TEST_F(EndpointFixture, JsonCallsKeepTheTextTheyCameFrom) {
    // The parsed payload holds one "a", so the kept text alone can show that the key was sent
    // twice.
    std::string body = R"({"a":1,"a":2})";
    send(request("/echo", body));
    std::string message =
        R"({"cmd":"echo","callback":1,"error":2,"payload":{"b":1,"b":2},"invokeKey":")" +
        std::string(key) + R"("})";
    // The answer is not of interest here, so the script is dropped.
    endpoint.handle_message(message, "main", true, [](std::string) {});
    ASSERT_EQ(routed.size(), 2u);
    EXPECT_EQ(routed[0].raw_json_text(), body);
    EXPECT_EQ(routed[1].raw_json_text(), message);
    EXPECT_EQ(first_duplicate_key(routed[0].raw_json_text()), "a");
    // The kept text is the entire message. Its outer keys are distinct, so the search goes on into
    // the payload and finds "b".
    EXPECT_EQ(first_duplicate_key(routed[1].raw_json_text()), "b");
}

TEST(DuplicateKeys, FoundInAnyObjectOnlyWithinOneObject) {
    struct Case {
        const char* text;
        std::optional<std::string> duplicate;
    };
    // Keys count as duplicates within one object only: "a" at three depths is fine, and so is "a"
    // in two array elements. In the nested case "b" wins because the inner object is read to its
    // end before the second outer "a" appears. Text that is not JSON gives none, the same as text
    // without duplicates.
    const Case cases[] = {
        {R"({"a":1,"b":2})", std::nullopt},
        {R"({"a":1,"a":1})", "a"},
        {R"({"x":{"a":1,"b":{"a":2}},"a":3})", std::nullopt},
        {R"({"x":[{"n":1},{"n":1,"m":2,"n":3}]})", "n"},
        {R"([{"a":1},{"a":1}])", std::nullopt},
        {R"({"a":{"b":1,"b":2},"a":1})", "b"},  // the first one met
        {R"({"a":1,"a":2})", "a"},              // escapes name the same key
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(first_duplicate_key(test.text), test.duplicate) << test.text;
}

TEST_F(EndpointFixture, MalformedRequestsGetClearErrors) {
    // The key and the name are right, so the 400 comes from the body that does not parse.
    EXPECT_EQ(send(request("/echo", "{not json"))[0].status, 400);
    auto get = request("/echo", "{}");
    get.method = "GET";
    EXPECT_EQ(send(std::move(get))[0].status, 405);
    auto preflight = request("/echo", "");
    // The method alone turns the same request into a preflight, which is answered without reaching
    // the router.
    preflight.method = "OPTIONS";
    auto answer = send(std::move(preflight));
    EXPECT_EQ(answer[0].status, 204);
    EXPECT_EQ(answer[0].headers.get("Access-Control-Allow-Headers").value(), "*");
    EXPECT_TRUE(routed.empty());
}

TEST_F(EndpointFixture, PostedMessageAnswersThroughCallbackScript) {
    std::vector<std::string> scripts;
    auto run = [&](std::string script) { scripts.push_back(std::move(script)); };
    // Different numbers for success and error show which of the page's two callbacks the script
    // runs.
    endpoint.handle_message(
        R"({"cmd":"echo","callback":11,"error":12,"payload":{"v":1},"invokeKey":"0123456789abcdefghij"})",
        "main", true, run);
    ASSERT_EQ(scripts.size(), 1u);
    // Searching for the call itself leaves the guard in front of it out of this test.
    EXPECT_NE(scripts[0].find("runCallback(11,{\"v\":1})"), std::string::npos) << scripts[0];

    // The refusal arrives at 12, the error callback, although the key was wrong: the callback
    // numbers are read before the key is checked.
    endpoint.handle_message(
        R"({"cmd":"echo","callback":11,"error":12,"payload":{},"invokeKey":"wrong"})", "main", true,
        run);
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[1].find("runCallback(12,\"IPC call refused: missing or wrong invoke key\")"),
              std::string::npos);

    // "AAEC" is base64 for the bytes 0, 1, 2.
    endpoint.handle_message(
        R"({"cmd":"raw","callback":1,"error":2,"payload":"AAEC","raw":true,"invokeKey":"0123456789abcdefghij"})",
        "main", true, run);
    ASSERT_EQ(scripts.size(), 3u);
    // Only the two ends of the call are compared. Between them stands the base64 of the framed
    // reply, and the closing 1 marks it as bytes.
    EXPECT_NE(scripts[2].find("runCallback(1,\""), std::string::npos);
    EXPECT_NE(scripts[2].find("\",1)"), std::string::npos);
    EXPECT_EQ(*routed.back().bytes_payload(), (Bytes{0, 1, 2}));

    // Without callback numbers there is nowhere to send an error, so the count stays at 3.
    endpoint.handle_message("not json", "main", true, run);
    EXPECT_EQ(scripts.size(), 3u);
}

// Reuses the permission list and router for the byte channel. The `send` declared here hides the
// base class's one, so these tests cannot pass it an IpcRequest.
struct ByteCallFixture : EndpointFixture {
    // Builds a call that succeeds for "raw"; the key is a plain field here, not one of the
    // headers.
    ByteCall call(std::string command, std::string headers_json = R"({"x-backup-id":"7"})") {
        ByteCall call;
        call.invoke_key = key;
        call.command = std::move(command);
        call.headers_json = std::move(headers_json);
        call.body = {0, 1, 2};
        call.window_label = "main";
        call.from_app_origin = true;
        return call;
    }

    std::vector<Reply> send(ByteCall call) {
        std::vector<Reply> replies;
        endpoint.handle_byte_call(std::move(call), [&](Reply reply) { replies.push_back(reply); });
        return replies;
    }
};

TEST_F(ByteCallFixture, BytesAndHeadersReachTheCommand) {
    auto replies = send(call("raw", R"({"x-backup-id":"7","x-number":7})"));
    ASSERT_EQ(replies.size(), 1u);
    // The framed answer arrives as a Reply, since this path does no HTTP encoding.
    ASSERT_EQ(replies[0].kind, Reply::Kind::bytes);
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(*routed[0].bytes_payload(), (Bytes{0, 1, 2}));
    EXPECT_EQ(routed[0].headers.get("X-Backup-Id").value(), "7");
    EXPECT_FALSE(routed[0].headers.get("x-number"));  // only text values are headers
    EXPECT_EQ(routed[0].window_label, "main");
}

TEST_F(ByteCallFixture, RefusedLikeAnIpcRequest) {
    struct Case {
        const char* name;
        std::function<void(ByteCall&)> change;
        std::string error;
    };
    // Each case breaks one property of a call that would otherwise succeed, so the error text
    // names the check that stopped it. The two last cases differ in that one is valid JSON of the
    // wrong type and the other does not parse; both get the same answer.
    const Case cases[] = {
        {"no key", [](ByteCall& c) { c.invoke_key.clear(); },
         "IPC call refused: missing or wrong invoke key"},
        {"wrong key", [](ByteCall& c) { c.invoke_key = "0123456789abcdefghiJ"; },
         "IPC call refused: missing or wrong invoke key"},
        {"other window", [](ByteCall& c) { c.window_label = "vedud"; },
         "Command raw not allowed by ACL"},
        {"foreign page", [](ByteCall& c) { c.from_app_origin = false; },
         "Command raw not allowed by ACL"},
        {"not permitted", [](ByteCall& c) { c.command = "plugin:fs|write_file"; },
         "Command plugin:fs|write_file not allowed by ACL"},
        {"unknown", [](ByteCall& c) { c.command = "unknown"; }, "Command unknown not found"},
        {"no command", [](ByteCall& c) { c.command.clear(); }, "IPC call without a command name"},
        {"headers not an object", [](ByteCall& c) { c.headers_json = R"(["x-backup-id"])"; },
         "IPC call with headers that are not a JSON object"},
        {"headers not JSON", [](ByteCall& c) { c.headers_json = "{"; },
         "IPC call with headers that are not a JSON object"},
    };
    for (const auto& test : cases) {
        // A fresh call per case keeps one change from leaking into the next.
        ByteCall refused = call("raw");
        test.change(refused);
        auto replies = send(std::move(refused));
        ASSERT_EQ(replies.size(), 1u) << test.name;
        EXPECT_EQ(replies[0].kind, Reply::Kind::error) << test.name;
        EXPECT_EQ(replies[0].error, test.error) << test.name;
    }
    // Checked once after the loop: a single refused call that was recorded would make it fail.
    EXPECT_TRUE(routed.empty());
}

}  // namespace
}  // namespace tessellarium
