/*
 * Runs the bridge's pure functions over tables of literal input and compares the outcome with a
 * fixed answer, or for request bodies with what nlohmann::json makes of the same text. One fixed
 * key and one pair of nonces feed nearly all MACs, so results repeat exactly and no random source
 * is involved. Tests of whole request lines sign their JSON first and then hand the line to the
 * checker, which tells faults in the MAC from faults in the body. The tests share no mutable state
 * and may run in any order.
 */
#include "bridge/bridge_protocol.h"

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

namespace tessellarium::bridge {
namespace {

using State = LineAccumulator::State;

// Bytes 0x00 to 0x1f in order. As all 32 differ, a reversed or shortened key gives another MAC.
// The hard-coded proof and MAC further down were computed with this key, so changing it
// invalidates them.
Key counting_key() {
    Key key;
    for (std::size_t index = 0; index < key.size(); ++index)
        key[index] = static_cast<unsigned char>(index);
    return key;
}

// Each nonce is 16 bytes written as 32 lower-case hexadecimal digits. The second holds the bytes
// of the first in reverse, so swapping the two changes any MAC made over them.
constexpr std::string_view client_nonce = "00112233445566778899aabbccddeeff";
constexpr std::string_view server_nonce = "ffeeddccbbaa99887766554433221100";

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold. In hexadecimal text it changes just a to f, so the value stays the same.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return std::toupper(character); });
    return text;
}

// Signs exactly the bytes it then appends, so broken JSON still arrives with a matching MAC and
// gets as far as the body parser. There is no line feed, since the checker expects a line that has
// already been read.
std::string request_line(std::string_view json, const Key& key = counting_key()) {
    return request_mac(key, server_nonce, json) + " " + std::string(json);
}

TEST(BridgeHmac, KnownAnswers) {
    // RFC 4231, test cases 1 and 2.
    std::vector<unsigned char> key_one(20, 0x0b);
    std::string_view data_one[] = {"Hi There"};
    EXPECT_EQ(hex_lower(hmac_sha256(key_one, data_one)),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    // A 4-byte key, shorter than the bridge's 32: hmac_sha256 takes a span, so key length is not
    // fixed by its type. The copy turns char into the unsigned char that the span needs.
    std::string_view jefe = "Jefe";
    std::vector<unsigned char> key_two(jefe.begin(), jefe.end());
    // The message split in parts must give the MAC of the whole.
    std::string_view data_two[] = {"what do ya want ", "for nothing?"};
    EXPECT_EQ(hex_lower(hmac_sha256(key_two, data_two)),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    // The bridge's proof and request MAC, computed independently.
    EXPECT_EQ(server_proof(counting_key(), client_nonce, server_nonce),
              "a82ddf7c357b2ff4330a7f6faf747d13afa966e897dc4b955af1f54d24b2a044");
    // Clients compute the same value on their own, so a change of tag, part order or digest
    // encoding breaks them. These two constants make such a change show up here, where a round
    // trip through our own functions would still pass.
    EXPECT_EQ(request_mac(counting_key(), server_nonce, R"({"method":"status"})"),
              "95a9f68ab460f8ee70a9de5ea6fd4dd52cc17ef232b1861e423c7b0137cfee11");
}

// One run of the reader: input is fed in chunks, close_after then ends the stream, and state and
// line are what must remain.
struct LineCase {
    const char* name;
    std::size_t limit;
    std::string input;
    bool close_after;
    State state;
    std::string line;
};

TEST(BridgeLine, LimitsAndLineEnds) {
    const std::size_t request_limit = request_line_limit;
    // Long lines are gathered in parts: a pattern shows a part lost, doubled or out of order.
    std::string long_line;
    // Gives "0,1,2," and so on up to "35184,", which is exactly 200,000 bytes. That is more than
    // three parts of 64 KiB (196,608 bytes), so joining several parts is exercised.
    for (int index = 0; long_line.size() < 200'000; ++index)
        long_line += std::to_string(index) + ",";
    // The limit is tested on both sides. With 4096 letters and "\r\n", 4097 bytes stand before the
    // line feed, so the line is too long although its text alone would fit. An overlong line is
    // also reported with no line feed in sight, so a peer that never ends its line cannot make the
    // reader collect without bound. The request limit works out at 16,777,216 + 65 = 16,777,281
    // bytes.
    std::vector<LineCase> cases = {
        {"long line", request_limit, long_line + "\r\n", false, State::complete, long_line},
        {"long line ended by close", request_limit, long_line + "\r", true, State::complete,
         long_line},
        {"long line one over its limit", long_line.size() - 1, long_line + "\n", false,
         State::too_long, ""},
        {"hello at its limit", hello_line_limit, std::string(4096, 'a') + "\n", false,
         State::complete, std::string(4096, 'a')},
        {"hello one over", hello_line_limit, std::string(4097, 'a') + "\n", false, State::too_long,
         ""},
        {"hello one over before any line feed", hello_line_limit, std::string(4097, 'a'), false,
         State::too_long, ""},
        {"carriage return counts", hello_line_limit, std::string(4096, 'a') + "\r\n", false,
         State::too_long, ""},
        {"CRLF ends like LF", hello_line_limit, "{}\r\n", false, State::complete, "{}"},
        {"only one CR removed", hello_line_limit, "{}\r\r\n", false, State::complete, "{}\r"},
        {"bytes after the line are ignored", hello_line_limit, "one\ntwo\n", false, State::complete,
         "one"},
        {"close ends the last line", hello_line_limit, "tail\r", true, State::complete, "tail"},
        {"close before any byte", hello_line_limit, "", true, State::closed_without_line, ""},
        {"not yet complete", hello_line_limit, "abc", false, State::incomplete, "abc"},
        {"request at its limit", request_limit, std::string(request_limit, 'b') + "\n", false,
         State::complete, std::string(request_limit, 'b')},
        {"request one over", request_limit, std::string(request_limit + 1, 'b') + "\n", false,
         State::too_long, ""},
    };
    for (const LineCase& test : cases) {
        LineAccumulator reader(test.limit);
        // Feed in uneven chunks, as a socket would deliver them.
        std::string_view rest = test.input;
        // Empty input skips the loop, so in "close before any byte" close() meets a reader that
        // was never appended to.
        while (!rest.empty()) {
            // 3001 does not divide the sizes in play: 65,536 is 21 × 3001 + 2515, so a chunk
            // straddles the 64 KiB mark instead of ending on it.
            std::size_t take = std::min<std::size_t>(rest.size(), 3001);
            reader.append(rest.substr(0, take));
            rest.remove_prefix(take);
        }
        // Without this call a line lacking its line feed stays incomplete, as "not yet complete"
        // expects.
        if (test.close_after)
            reader.close();
        EXPECT_EQ(reader.state(), test.state) << test.name;
        // After too_long or closed_without_line there is no line to rely on; the empty text in
        // those rows is filler and is not compared.
        if (test.state == State::complete || test.state == State::incomplete) {
            EXPECT_EQ(reader.line(), test.line) << test.name;
        }
    }
}

// Separates a hello that deserves a version answer from one that is just dropped.
TEST(BridgeHello, Table) {
    struct Case {
        std::string line;
        HelloOutcome outcome;
    };
    std::string nonce(client_nonce);
    // A plain integer version other than 1, such as 0 or 2, is unsupported; text, 1.0, -1 and
    // 4294967296 close instead. The last is 2^32, which cut to 32 bits would turn into 0 and
    // wrongly count as unsupported. Blanks around the object and unknown keys are accepted, but a
    // trailing carriage return is not: the line reader removes one, so a second one reaches the
    // parser and closes. The nonce must be exactly 32 lower-case digits, so upper case, 31 and 33
    // digits all close.
    std::vector<Case> cases = {
        {R"({"v":1,"cn":")" + nonce + R"("})", HelloOutcome::accepted},
        {"  \t"
         R"({"cn":")" +
             nonce +
             R"(","v":1,"extra":[1,2]})"
             "  ",
         HelloOutcome::accepted},
        {R"({"v":2,"cn":")" + nonce + R"("})", HelloOutcome::unsupported},
        {R"({"v":0,"cn":")" + nonce + R"("})", HelloOutcome::unsupported},
        {R"({"v":"1","cn":")" + nonce + R"("})", HelloOutcome::close},
        {R"({"v":1.0,"cn":")" + nonce + R"("})", HelloOutcome::close},
        {R"({"v":-1,"cn":")" + nonce + R"("})", HelloOutcome::close},
        {R"({"v":4294967296,"cn":")" + nonce + R"("})", HelloOutcome::close},
        {R"({"v":1})", HelloOutcome::close},
        {R"({"cn":")" + nonce + R"("})", HelloOutcome::close},
        {R"({"v":1,"cn":")" + upper(nonce) + R"("})", HelloOutcome::close},
        {R"({"v":1,"cn":")" + nonce.substr(1) + R"("})", HelloOutcome::close},
        {R"({"v":1,"cn":")" + nonce + R"(0"})", HelloOutcome::close},
        {R"({"v":1,"cn":")" + nonce + R"("} x)", HelloOutcome::close},
        {R"({"v":1,"cn":")" + nonce + "\"}\r", HelloOutcome::close},
        {"[1]", HelloOutcome::close},
        {"", HelloOutcome::close},
    };
    for (const Case& test : cases) {
        Hello hello = parse_hello_line(test.line);
        EXPECT_EQ(hello.outcome, test.outcome) << test.line;
        // The nonce is compared just for accepted hellos, as nothing here fixes its content for
        // the other outcomes.
        if (test.outcome == HelloOutcome::accepted) {
            EXPECT_EQ(hello.client_nonce, client_nonce);
        }
    }
}

TEST(BridgeHello, ServerHelloIsCompactAndProvesTheKey) {
    std::string proof = server_proof(counting_key(), client_nonce, server_nonce);
    std::string line = server_hello_line(server_nonce, proof);
    // Compared as text, not as parsed JSON, so key order and the absence of blanks are part of
    // what is checked.
    EXPECT_EQ(line, R"({"sn":")" + std::string(server_nonce) + R"(","proof":")" + proof + R"("})");
    EXPECT_TRUE(server_hello_proves_key(line, counting_key(), client_nonce));
    // Unlike the client nonce in a hello, the proof may come in upper case.
    EXPECT_TRUE(server_hello_proves_key(server_hello_line(server_nonce, upper(proof)),
                                        counting_key(), client_nonce));

    Key other = counting_key();
    // Flips a single bit, turning the first key byte from 0x00 into 0x01; that alone must spoil
    // the proof.
    other[0] ^= 1;
    EXPECT_FALSE(server_hello_proves_key(line, other, client_nonce));
    // A proof is bound to the nonce the client sent, so a hello made for one nonce must not pass
    // for another.
    EXPECT_FALSE(server_hello_proves_key(line, counting_key(), server_nonce));
    // Valid JSON that a server may really send, but with neither nonce nor proof in it, so it must
    // read as a plain no.
    EXPECT_FALSE(server_hello_proves_key(R"({"error":"unsupported","min":1,"max":1})",
                                         counting_key(), client_nonce));
}

TEST(BridgeRequest, Table) {
    Key key = counting_key();
    std::string hex_key = hex_lower(key);
    // The 64 digits themselves as key bytes: the mistake of a client that uses the pointer file's
    // key text without decoding it.
    std::vector<unsigned char> hex_key_bytes(hex_key.begin(), hex_key.end());
    std::string_view mac_over_hex_parts[] = {request_tag, server_nonce, R"({"method":"status"})"};
    std::string mac_over_hex = hex_lower(hmac_sha256(hex_key_bytes, mac_over_hex_parts));
    std::string method64(64, 'm');
    std::string method65(65, 'm');
    std::string status = R"({"method":"status"})";

    struct Case {
        const char* name;
        std::string line;
        RequestOutcome outcome;
    };
    // The outcome shows how far the check got. Whatever is wrong with the MAC or its layout gives
    // close, while a body fault behind a matching MAC gives bad_request. For the server tag case,
    // server_proof gets the server nonce and the JSON in place of its two nonces, so the tag has
    // to make the difference. The deep case has 300 arrays inside one object, 301 levels against a
    // limit of 256.
    std::vector<Case> cases = {
        {"lower-case MAC", request_line(status), RequestOutcome::accepted},
        {"upper-case MAC", upper(request_mac(key, server_nonce, status)) + " " + status,
         RequestOutcome::accepted},
        {"spaces inside the JSON", request_line(R"({ "method" : "notes.search" })"),
         RequestOutcome::accepted},
        {"MAC over the hex key", mac_over_hex + " " + status, RequestOutcome::close},
        {"MAC with the server tag", server_proof(key, server_nonce, status) + " " + status,
         RequestOutcome::close},
        {"no space", request_mac(key, server_nonce, status) + status, RequestOutcome::close},
        {"short MAC", request_mac(key, server_nonce, status).substr(2) + " " + status,
         RequestOutcome::close},
        {"MAC not hex", "g" + request_mac(key, server_nonce, status).substr(1) + " " + status,
         RequestOutcome::close},
        {"method of 64 bytes", request_line(R"({"method":")" + method64 + R"("})"),
         RequestOutcome::accepted},
        {"method of 65 bytes", request_line(R"({"method":")" + method65 + R"("})"),
         RequestOutcome::bad_request},
        {"empty method", request_line(R"({"method":""})"), RequestOutcome::bad_request},
        {"method not text", request_line(R"({"method":7})"), RequestOutcome::bad_request},
        {"no method", request_line(R"({"params":{}})"), RequestOutcome::bad_request},
        {"array", request_line(R"([{"method":"status"}])"), RequestOutcome::bad_request},
        {"not JSON", request_line(R"({"method":"status")"), RequestOutcome::bad_request},
        {"trailing text", request_line(R"({"method":"status"} {})"), RequestOutcome::bad_request},
        {"duplicate method", request_line(R"({"method":"status","method":"notes.trash"})"),
         RequestOutcome::bad_request},
        {"duplicate key in params",
         request_line(R"({"method":"notes.trash","params":{"ids":["a"],"ids":["b"]}})"),
         RequestOutcome::bad_request},
        {"client not text", request_line(R"({"method":"status","client":1})"),
         RequestOutcome::bad_request},
        {"too deep",
         request_line(R"({"method":"status","params":)" + std::string(300, '[') +
                      std::string(300, ']') + "}"),
         RequestOutcome::bad_request},
    };
    for (const Case& test : cases)
        EXPECT_EQ(check_request_line(test.line, key, server_nonce).outcome, test.outcome)
            << test.name;
}

TEST(BridgeRequest, JsonOverItsLimitIsTooLargeBeforeTheMacIsChecked) {
    std::string json = R"({"method":"status","params":")" + std::string(max_json, 'x') + R"("})";
    // The MAC has the right shape but does not match. The answer is still too_large rather than
    // close, which shows that the size is tested first and no oversized text needs hashing.
    std::string line = std::string(64, '0') + " " + json;
    EXPECT_EQ(check_request_line(line, counting_key(), server_nonce).outcome,
              RequestOutcome::too_large);
    // The JSON around the x run takes 31 bytes, 29 before it and 2 after, so this body is exactly
    // max_json long and must pass.
    std::string exact =
        R"({"method":"status","params":")" + std::string(max_json - 31, 'x') + R"("})";
    // Guards the hand-counted 31: if the surrounding text is edited, the test stops here instead
    // of quietly testing another size.
    ASSERT_EQ(exact.size(), max_json);
    EXPECT_EQ(check_request_line(request_line(exact), counting_key(), server_nonce).outcome,
              RequestOutcome::accepted);
}

TEST(BridgeRequest, BodyDefaults) {
    struct Case {
        std::string json;
        nlohmann::json params;
        std::optional<std::string> client;
    };
    // Null counts as absent for both params and client. A client text such as "web" is dropped
    // without refusing the request, whereas a client that is not text is refused, as the request
    // table shows. The unknown key "x" is ignored.
    std::vector<Case> cases = {
        {R"({"method":"status"})", nlohmann::json::object(), std::nullopt},
        {R"({"method":"status","params":null,"client":"cli"})", nlohmann::json::object(), "cli"},
        {R"({"method":"status","params":[1],"client":"mcp"})", nlohmann::json::array({1}), "mcp"},
        {R"({"method":"status","params":{"a":{"b":2}},"client":"web","x":1})",
         nlohmann::json{{"a", {{"b", 2}}}}, std::nullopt},
        {R"({"method":"status","client":null})", nlohmann::json::object(), std::nullopt},
    };
    for (const Case& test : cases) {
        auto body = parse_request_body(test.json);
        ASSERT_TRUE(body) << test.json;
        EXPECT_EQ(body->method, "status");
        // Compares parsed values, so this test does not depend on spacing; the exact text of
        // params is checked separately.
        EXPECT_EQ(nlohmann::json::parse(body->params()), test.params) << test.json;
        EXPECT_EQ(body->client, test.client) << test.json;
    }
}

// The body is checked by its own reader; it must accept exactly what the general JSON library
// accepts, which is what the front end and every other reader of these texts agree on.
TEST(BridgeRequest, BodyReaderAcceptsWhatTheJsonLibraryAccepts) {
    // Pastes the text in as it stands without checking it, so malformed values reach the parser
    // inside an otherwise valid body.
    auto body_with = [](std::string_view params) {
        return R"({"method":"status","params":)" + std::string(params) + "}";
    };
    // No row states its result; the library decides. So rows must stay clear of rules the body
    // reader adds itself, such as repeated keys, depth and method length, or the two would rightly
    // differ. Among the numbers, 1e309 overflows a double and is refused, while 1e-400 shrinks to
    // zero and is accepted. The 40-digit number with e269 lies just above the largest double but
    // rounds down to it, so it passes. 18446744073709551616 is 2^64, one more than an unsigned
    // 64-bit integer holds, and must still be accepted as a double.
    std::vector<std::string> cases = {
        "\xEF\xBB\xBF"
        R"({"method":"status"})",
        "\xEF\xBB"
        R"({"method":"status"})",
        " \t\r\n"
        R"({"method":"status"})"
        " \t",
        R"({"method":"st\u0061tus"})",
        R"({"method":"status",})",
        R"({"method":"status" "x":1})",
        R"({method:"status"})",
        R"({"method":'status'})",
        "{\"method\":\"sta\ttus\"}",
        std::string("{\"method\":\"sta") + '\0' + "tus\"}",
        "{\"method\":\"caf\xC3\xA9\"}",
        "{\"method\":\"caf\xC0\xA9\"}",
        "{\"method\":\"\xED\xA0\x80\"}",
        "{\"method\":\"\x80\"}",
        "{\"method\":\"\xF4\x90\x80\x80\"}",
        "{\"method\":\"status\"}\xC3\xA9",
        body_with(R"("\ud83d\ude00")"),
        body_with(R"("\ud83d")"),
        body_with(R"("\ud83dx")"),
        body_with(R"("\ud83d\u0041")"),
        body_with(R"("\ude00")"),
        body_with(R"("\u00e9\"\\\/\b\f\n\r\t")"),
        body_with(R"("\x")"),
        body_with(R"("\u12")"),
        body_with(R"("\u12G4")"),
        body_with(R"("unterminated)"),
        body_with("0"),
        body_with("-0"),
        body_with("01"),
        body_with("-"),
        body_with("+1"),
        body_with("1."),
        body_with(".5"),
        body_with("1e"),
        body_with("1e+"),
        body_with("1E+2"),
        body_with("-12.5e-3"),
        body_with("1e308"),
        body_with("1e309"),
        body_with("-1e400"),
        body_with("1e-400"),
        body_with("0.000001e-330"),
        body_with("1797693134862315708145274237317043567981e269"),
        body_with("18446744073709551616"),
        body_with("-9223372036854775809"),
        body_with("1" + std::string(308, '0')),
        body_with("1" + std::string(400, '0')),
        body_with("[true,false,null]"),
        body_with("[tru]"),
        body_with("[nul]"),
        body_with("[1,]"),
        body_with("[,1]"),
        body_with("[1 2]"),
        body_with(R"({"a":1,"b":[{}]})"),
        body_with(R"({"a"})"),
        body_with(R"({"a":})"),
        body_with(R"({1:2})"),
        body_with("{"),
        R"({"method":"status"} x)",
        R"({"method":"status"}})",
        "",
        " ",
    };
    // Long strings are passed a word at a time; what stops the run must count at any offset.
    for (std::string_view inside : {"\t", "\\n", "\xC3\xA9", "\xC3", "\x7F", "\x1F", "\"", "\\"}) {
        // 18 offsets cover two 8-byte words and a little more. With 24 letters around it, the
        // inserted text always has at least 7 behind it, so a lone \xC3 or backslash is followed
        // by "a" and is invalid. The escape \n, the two-byte character and \x7F are valid at each
        // offset; the other five are not.
        for (std::size_t offset = 0; offset < 18; ++offset) {
            std::string text = std::string(24, 'a');
            text.insert(offset, inside);
            cases.push_back(body_with("\"" + text + "\""));
        }
    }
    for (const std::string& json : cases) {
        // The false argument makes the library return a discarded value on bad input instead of
        // throwing.
        auto reference = nlohmann::json::parse(json, nullptr, false);
        // The order matters: contains and the lookup by key come after the test for an object, so
        // an array or a bare value never reaches them.
        bool expected = !reference.is_discarded() && reference.is_object() &&
                        reference.contains("method") && reference["method"].is_string();
        auto body = parse_request_body(json);
        EXPECT_EQ(body.has_value(), expected) << json;
        // EXPECT_EQ lets the loop go on after a mismatch, so this also keeps an empty body from
        // being dereferenced below.
        if (!body || !expected)
            continue;
        EXPECT_EQ(body->method, reference["method"].get<std::string>()) << json;
        if (reference.contains("params")) {
            EXPECT_EQ(nlohmann::json::parse(body->params()), reference["params"]) << json;
        }
    }
}

TEST(BridgeRequest, BodyReaderRefusalsOfItsOwn) {
    auto nested = [](std::size_t arrays) {
        return R"({"method":"status","params":)" + std::string(arrays, '[') +
               std::string(arrays, ']') + "}";
    };
    // Left open after its last comma, with keys k0 to k39, so each row can add one more key and
    // close both objects.
    std::string many_keys = R"({"method":"status","params":{)";
    for (int index = 0; index < 40; ++index)
        many_keys += "\"k" + std::to_string(index) + "\":" + std::to_string(index) + ",";
    struct Case {
        std::string json;
        bool accepted;
    };
    std::vector<Case> cases = {
        // The top object and 255 arrays inside it are 256 levels: the deepest allowed.
        {nested(255), true},
        {nested(256), false},
        {R"({"method":"status","params":{"a":1,"\u0061":2}})", false},
        {R"({"method":"status","\u006dethod":"notes.trash"})", false},
        {R"({"method":"status","params":[{"a":1},{"a":1}]})", true},
        {R"({"method":"status","params":{"a":{"a":1}}})", true},
        {many_keys + R"("k7":0}})", false},
        {many_keys + R"("k40":0}})", true},
    };
    for (const Case& test : cases)
        EXPECT_EQ(parse_request_body(test.json).has_value(), test.accepted) << test.json;
}

TEST(BridgeRequest, ParamsAreTheClientsOwnText) {
    std::string params = R"( {"b" : 2, "a":"\u00e9\n", "n": 1.50} )";
    // Here params comes before method, so its range has to be noted before the method is known.
    auto body = parse_request_body(R"({"params":)" + params + R"(,"method":"status"})");
    ASSERT_TRUE(body);
    // The blanks around the value are gone, but inner blanks, key order, the undecoded escapes and
    // 1.50 remain. Parsing and writing the value again would lose these.
    EXPECT_EQ(body->params(), R"({"b" : 2, "a":"\u00e9\n", "n": 1.50})");
    auto line = request_line(R"({"method":"notes.read","params":[1, 2]})");
    RequestCheck check = check_request_line(line, counting_key(), server_nonce);
    ASSERT_EQ(check.outcome, RequestOutcome::accepted);
    // The body has been handed on inside the result by now. params() still finds its text because
    // the body keeps offsets into its own source rather than a view.
    EXPECT_EQ(check.body.params(), "[1, 2]");
    EXPECT_EQ(check.body.method, "notes.read");
}

TEST(BridgePointerFile, RoundTripAndRefusals) {
    PointerFile pointer{"/run/user/1000/app.tessellarium/bridge.0123.sock", counting_key()};
    std::string text = serialize_pointer_file(pointer);
    // Fixes the file's exact text, including key order, since other programs read it too.
    EXPECT_EQ(text, R"({"v":1,"endpoint":"/run/user/1000/app.tessellarium/bridge.0123.sock",)"
                    R"("key":")" +
                        hex_lower(counting_key()) + R"("})");
    auto parsed = parse_pointer_file(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->endpoint, pointer.endpoint);
    EXPECT_EQ(parsed->key, pointer.key);

    std::string hex = hex_lower(counting_key());
    // Upper-case key digits are accepted, and "e" passes as an endpoint: it need not look like a
    // path.
    EXPECT_TRUE(parse_pointer_file(R"({"v":1,"endpoint":"e","key":")" + upper(hex) + R"("})"));
    // Each JSON row breaks one rule: version 2, an empty endpoint, 63 digits, 66 digits, and a "z"
    // among 64. The last row is wrapped in std::string because a braced list in a range for needs
    // one common type.
    for (std::string bad :
         {R"({"v":2,"endpoint":"e","key":")" + hex + R"("})",
          R"({"v":1,"endpoint":"","key":")" + hex + R"("})",
          R"({"v":1,"endpoint":"e","key":")" + hex.substr(1) + R"("})",
          R"({"v":1,"endpoint":"e","key":")" + hex + R"(00"})",
          R"({"v":1,"endpoint":"e","key":"z)" + hex.substr(1) + R"("})", std::string("not json")})
        EXPECT_FALSE(parse_pointer_file(bad)) << bad;
}

}  // namespace
}  // namespace tessellarium::bridge
