/*
 * Drives the own-storage and restore commands end to end, through a fake app, a local HTTPS server
 * and prompters that stand in for the user. The base fixture's call() spawns a command body on the
 * app's runtime and blocks for its reply. State passes from one command to the next through the
 * shared StorageStateStore, so a test has to begin before it can commit or read. The second
 * fixture replaces the clocks and the prompter, so that two hours of a restore session pass in
 * milliseconds while a background watch runs. Its teardown has to end that watch before the
 * fixture is destroyed.
 */
#include "own_storage/commands.h"

#include "clip_fetch/fetch_tls.h"
#include "framework/testing_app.h"
#include "gate/ipc_gate.h"
#include "own_storage/accounts.h"
#include "own_storage/sender.h"
#include "own_storage/storage_prompt.h"
#include "own_storage/test_environment.h"
#include "own_storage/test_https_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace tessellarium {
namespace {

using namespace own_storage;

const std::string directory = TEST_CERTIFICATE_DIRECTORY;
// Sixty-four characters long, as is the second account in the restore test, which is made of 'b'
// so that the two cannot be confused.
const std::string account(64, 'a');
const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Reads the whole file through its stream buffer. A file that cannot be opened gives an empty
// string and no error.
std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Answers prompts from a script and remembers what it was shown.
class ScriptedPrompter : public StoragePrompter {
public:
    Result<PromptOutcome> run(AppHandle&, const std::string& owner,
                              const StoragePromptSpec& spec) override {
        // The body runs as a task on the app's runtime, so the lists are changed under the lock.
        // Tests read them without it, but after call() has returned and the prompt is over.
        std::lock_guard lock(mutex);
        // Recorded before the script is consulted, so a prompt nobody planned for still shows up
        // in the count of prompts.
        shown.push_back(spec);
        owners.push_back(owner);
        // An unplanned prompt fails at once and does not wait. Several tests lean on this: an
        // error other than "failed" with an empty script shows that the command stopped before it
        // prompted.
        if (answers.empty()) {
            return fail("failed");
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::mutex mutex;
    std::deque<Result<PromptOutcome>> answers;
    std::vector<StoragePromptSpec> shown;
    std::vector<std::string> owners;
};

// Base fixture: one fake app holding one state store and one prompter, with a simulated world
// behind the store. Each test gets fresh ones, so no pin, pause or secret carries over between
// tests.
class OwnStorageCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test servers present server.pem, and this anchor makes the fetch code accept it. The
        // anchor and the reach below are set through free functions and not on the fixture, so
        // TearDown has to set both back.
        fetch_tls::set_test_anchor(read_file(directory + "/ca.pem"));
        StorageTestReach reach;
        reach.allow_loopback = true;
        reach.host_addresses["fetch.test"] = {*net_guard::IpAddress::parse("127.0.0.1")};
        set_storage_test_reach(reach);
        app.managed().manage<StorageStateStore>(store);
        app.managed().manage<StoragePrompter>(prompter);
    }
    void TearDown() override {
        fetch_tls::set_test_anchor("");
        set_storage_test_reach({});
    }

    using Body = Task<void> (*)(AppHandle&, Invoke);

    // Runs one command as the given window would and waits for its reply. Payload and headers are
    // taken by value, so a test can send the same Headers object several times.
    Reply call(Body body, const char* command, Payload payload, Headers headers = {},
               std::string window = "main") {
        std::promise<Reply> answer;
        // The resolver writes into a promise on this stack frame, so the function must not return
        // before the reply has arrived.
        Invoke invoke{command, std::move(payload), std::move(headers), window,
                      Resolver(command, [&](Reply reply) { answer.set_value(std::move(reply)); })};
        app.runtime().spawn(body(app, std::move(invoke)));
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        Reply reply = future.get();
        // Parsed for convenience, while json_text stays as sent for the checks on key order.
        if (!reply.json_text.empty())
            reply.value = nlohmann::json::parse(reply.json_text);
        return reply;
    }

    // A reply that is no error becomes the text "no error", so a comparison with an expected code
    // fails with a readable message.
    static std::string error_of(const Reply& reply) {
        return reply.kind == Reply::Kind::error ? reply.error : "no error";
    }

    // The status and the framed header of a framed reply.
    static std::pair<int, nlohmann::json> unframe(const Reply& reply) {
        // This check does not stop the helper. An error reply has its code printed here and then
        // normally leaves through the short-frame return below.
        EXPECT_EQ(reply.kind, Reply::Kind::bytes) << reply.error;
        // Fewer than four bytes cannot hold the length. Status 0 then fails the caller's
        // comparison, and nothing is read past the end.
        if (reply.bytes.size() < 4) {
            return {0, nullptr};
        }
        // The length is big-endian: bytes 00 00 01 02 give 258, so the JSON header takes bytes 4
        // to 261 and the body starts at 262.
        std::size_t length = std::size_t(reply.bytes[0]) << 24 | std::size_t(reply.bytes[1]) << 16 |
                             std::size_t(reply.bytes[2]) << 8 | reply.bytes[3];
        auto header = nlohmann::json::parse(
            std::string(reply.bytes.begin() + 4, reply.bytes.begin() + 4 + length));
        return {header.at("status").get<int>(), header};
    }

    // A valid S3 place, which tests alter to provoke one particular error. The port varies because
    // each test server has its own.
    nlohmann::json s3_request(std::uint16_t port) {
        return {{"request",
                 {{"kind", "s3"},
                  {"account", account},
                  {"endpoint", "https://fetch.test:" + std::to_string(port)},
                  {"bucket", "notes"},
                  {"region", "eu-west-1"},
                  {"style", "path"},
                  {"keyId", "AKID"}}}};
    }

    // Wraps an operation for own_storage_request. "pending" addresses the place that was begun but
    // not committed, "pinned" the committed one.
    static nlohmann::json call_of(const std::string& which, nlohmann::json op) {
        return {{"which", which}, {"account", account}, {"op", std::move(op)}};
    }

    // Members are destroyed in reverse order, so the app goes first, while the prompter, the store
    // and the world its commands use still exist. Keep app last and world ahead of store, which is
    // built from it.
    FakeWorld world;
    std::shared_ptr<StorageStateStore> store =
        std::make_shared<StorageStateStore>(world.environment());
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    testing::FakeApp app;
};

// Walks the whole connect sequence: begin, a commit refused as untested, a successful probe of the
// pending place, commit, then puts against the pinned place.
TEST_F(OwnStorageCommandsTest, ConnectTestCommitAndUse) {
    // The handler below holds references to this mutex and to bodies, so both are declared before
    // the server and outlive it.
    std::mutex seen_mutex;
    std::vector<std::string> bodies;
    TestHttpsServer server(directory + "/server.pem", directory + "/server.key",
                           [&](const ReceivedRequest& request) {
                               std::lock_guard lock(seen_mutex);
                               bodies.push_back(request.body);
                               return http_answer(200, {"ETag: \"e1\""}, "");
                           });
    // The spaces around the secret do not make begin fail. A space inside one does, as
    // PromptAnswersAndTheGate shows.
    prompter->answers.push_back(PromptOutcome(PromptOutcomeKind::text, "  good-secret "));
    Reply begun = call(own_storage_begin, "own_storage_begin", s3_request(server.port()));
    ASSERT_EQ(begun.kind, Reply::Kind::json) << begun.error;
    EXPECT_EQ(prompter->shown.at(0).title, "Connect your storage");
    EXPECT_EQ(prompter->owners.at(0), "main");
    // The gate is held for the prompt and must be free again once begin has replied, or the next
    // prompt would be answered "busy".
    EXPECT_FALSE(ipc_gate_held());

    // A typed secret is not enough. Commit answers "untested" until a request to the pending place
    // has succeeded.
    EXPECT_EQ(error_of(call(own_storage_commit, "own_storage_commit", nlohmann::json::object())),
              "untested");
    Reply probe = call(own_storage_request, "own_storage_request",
                       nlohmann::json{{"call", call_of("pending", {{"kind", "bucketHead"}})}});
    EXPECT_EQ(unframe(probe).first, 200);
    Reply committed = call(own_storage_commit, "own_storage_commit", nlohmann::json::object());
    ASSERT_EQ(committed.kind, Reply::Kind::json) << committed.error;
    EXPECT_EQ(committed.value, "device");

    // A put through the raw-body carrier, the object bytes as the body.
    Headers headers;
    headers.add("x-own-storage",
                call_of("pinned", {{"kind", "put"}, {"uuid", uuid}, {"cond", "none"}}).dump());
    Reply put = call(own_storage_request, "own_storage_request", Bytes{'h', 'i'}, headers);
    auto [status, header] = unframe(put);
    EXPECT_EQ(status, 200);
    // Response headers come back as a list of name and value pairs with lower-case names: the
    // server's ETag arrives as "etag", its quotes kept.
    EXPECT_EQ(header.at("headers"),
              nlohmann::json::parse(R"([["etag","\"e1\""],["content-length","0"]])"));
    {
        std::lock_guard lock(seen_mutex);
        EXPECT_EQ(bodies.back(), "hi");
    }
    // An empty raw body is a put of zero bytes.
    Reply empty_put = call(own_storage_request, "own_storage_request", Bytes{}, headers);
    EXPECT_EQ(unframe(empty_put).first, 200);
    Reply status_reply = call(own_storage_status, "own_storage_status", nlohmann::json::object());
    EXPECT_EQ(status_reply.value.at("secret"), "device");
    // The keys arrive in their documented order, not sorted.
    EXPECT_EQ(status_reply.json_text.find("{\"pinned\":{\"kind\":"), 0u) << status_reply.json_text;
    // The raw text is searched because nlohmann::json sorts object keys when it parses. Sorted,
    // "pending" would come before "secret" and this check would fail.
    EXPECT_LT(status_reply.json_text.find("\"secret\":"),
              status_reply.json_text.find("\"pending\":"));
    EXPECT_LT(status_reply.json_text.find("\"pending\":"),
              status_reply.json_text.find("\"tested\":"));
    // The successful probe counted for the pending place. After the commit the flag reads false
    // again.
    EXPECT_EQ(status_reply.value.at("tested"), false);
    EXPECT_EQ(status_reply.value.at("pinned").at("bucket"), "notes");
}

// An HTTP refusal by the storage is a framed reply and not a command error, yet it still has to
// change the stored state.
TEST_F(OwnStorageCommandsTest, ARefusedSecretIsRecordedThoughTheReplyIsFramed) {
    TestHttpsServer server(
        directory + "/server.pem", directory + "/server.key", [](const ReceivedRequest&) {
            return http_answer(403, {}, "<Error><Code>SignatureDoesNotMatch</Code></Error>");
        });
    prompter->answers.push_back(PromptOutcome(PromptOutcomeKind::text, "wrong"));
    ASSERT_EQ(call(own_storage_begin, "own_storage_begin", s3_request(server.port())).kind,
              Reply::Kind::json);
    Reply probe =
        call(own_storage_request, "own_storage_request",
             nlohmann::json{{"call", call_of("pending", {{"kind", "list"}, {"maxKeys", 1}})}});
    auto [status, header] = unframe(probe);
    EXPECT_EQ(status, 403);
    EXPECT_EQ(header.at("s3Code"), "SignatureDoesNotMatch");
    // Four length bytes plus the header account for the whole frame, so no body follows. The
    // length of dump() does not depend on key order, which makes the comparison valid even if the
    // header was written in another order.
    EXPECT_EQ(probe.bytes.size(), 4 + header.dump().size()) << "S3 error bodies are not passed on";
    // The answer is "no-secret" and not "untested": the 403 made the store drop the secret that
    // had just been typed.
    EXPECT_EQ(error_of(call(own_storage_commit, "own_storage_commit", nlohmann::json::object())),
              "no-secret");
}

// No server is started here. Each call is expected to fail at the window, argument, gate, pause or
// prompt stage.
TEST_F(OwnStorageCommandsTest, PromptAnswersAndTheGate) {
    prompter->answers.push_back(PromptOutcome(PromptOutcomeKind::dismissed));
    EXPECT_EQ(error_of(call(own_storage_begin, "own_storage_begin", s3_request(9000))),
              "cancelled");
    // Dismissing a prompt starts a pause that covers both prompting commands. The count below
    // stays at 1, so neither call reached the prompter.
    EXPECT_EQ(error_of(call(own_storage_begin, "own_storage_begin", s3_request(9000))), "paused");
    EXPECT_EQ(
        error_of(call(own_storage_ask_secret, "own_storage_ask_secret", nlohmann::json::object())),
        "paused");
    EXPECT_EQ(prompter->shown.size(), 1u);
    auto written = parse_disk(read_file(world.file().string()));
    ASSERT_TRUE(written);
    // The pause is stored in the file as the wall-clock time at which it ends, not as a duration.
    EXPECT_EQ(written->pause_until, world.wall_ms + prompt_pause_ms);

    // Moves the time to the exact end of the pause. The answer changes from "paused" to "no-pin",
    // so the end itself no longer counts as paused, and the pause is checked before the pin.
    world.advance(std::chrono::milliseconds(prompt_pause_ms));
    EXPECT_EQ(
        error_of(call(own_storage_ask_secret, "own_storage_ask_secret", nlohmann::json::object())),
        "no-pin");
    {
        // The hold lasts until the end of this block. With the script empty, "busy" also shows
        // that begin stopped at the gate, since a prompt would have answered "failed".
        auto hold = hold_ipc_gate();
        ASSERT_TRUE(hold);
        EXPECT_EQ(error_of(call(own_storage_begin, "own_storage_begin", s3_request(9000))), "busy");
    }
    // Here "busy" comes from the prompter itself. It is passed on unchanged, and the gate that
    // begin took is released on this path too.
    prompter->answers.push_back(fail("busy"));
    EXPECT_EQ(error_of(call(own_storage_begin, "own_storage_begin", s3_request(9000))), "busy");
    EXPECT_FALSE(ipc_gate_held());
    prompter->answers.push_back(PromptOutcome(PromptOutcomeKind::text, "in side"));
    EXPECT_EQ(error_of(call(own_storage_begin, "own_storage_begin", s3_request(9000))),
              "bad-secret");

    // No scripted answer is left, so "bad-bucket" must come from a check made before the prompt;
    // otherwise the error would be "failed".
    auto bad = s3_request(9000);
    bad["request"]["bucket"] = "Bad";
    EXPECT_EQ(error_of(call(own_storage_begin, "own_storage_begin", bad)), "bad-bucket");
    EXPECT_EQ(
        error_of(call(own_storage_begin, "own_storage_begin", s3_request(9000), {}, "quick-note")),
        "not-main");
    auto unreadable = call(own_storage_begin, "own_storage_begin", nlohmann::json::object());
    // rfind with position 0 tests for a prefix, which leaves the rest of the message free to
    // change.
    EXPECT_EQ(error_of(unreadable).rfind("invalid args `request`", 0), 0u);
}

TEST_F(OwnStorageCommandsTest, AdoptChecksTheTypedSecret) {
    TestHttpsServer refusing(directory + "/server.pem", directory + "/server.key",
                             [](const ReceivedRequest& request) {
                                 // Accepts a single authorization value and answers 401 to all
                                 // others, so the typed secret alone decides the outcome.
                                 return request.header("authorization") == "Basic bWU6cmlnaHQ="
                                            ? http_answer(207, {}, "<multistatus/>")
                                            : http_answer(401, {}, "no");
                             });
    nlohmann::json request = {
        {"request",
         {{"kind", "webdav"},
          {"account", account},
          {"address", "https://fetch.test:" + std::to_string(refusing.port()) + "/dav"},
          {"user", "me"}}}};
    prompter->answers.push_back(PromptOutcome(PromptOutcomeKind::text, "wrong"));
    // Adopt contacts the server itself before pinning, unlike begin, which leaves the test to a
    // later request. A refusal must leave nothing pinned, as the status below confirms.
    EXPECT_EQ(error_of(call(own_storage_adopt, "own_storage_adopt", request)), "refused");
    EXPECT_EQ(
        call(own_storage_status, "own_storage_status", nlohmann::json::object()).value.at("pinned"),
        nullptr);
    prompter->answers.push_back(PromptOutcome(PromptOutcomeKind::text, "right"));
    Reply adopted = call(own_storage_adopt, "own_storage_adopt", request);
    ASSERT_EQ(adopted.kind, Reply::Kind::json) << adopted.error;
    EXPECT_EQ(adopted.value, "device");
    // The check is a PROPFIND of the account's own folder below the given address. Depth 0 limits
    // it to the folder itself, without its contents.
    EXPECT_EQ(refusing.requests().back().head.rfind("PROPFIND /dav/" + account + "/ HTTP/1.1", 0),
              0u);
    EXPECT_EQ(refusing.requests().back().header("depth"), "0");

    prompter->answers.push_back(PromptOutcome(PromptOutcomeKind::text, "wrong"));
    EXPECT_EQ(
        error_of(call(own_storage_ask_secret, "own_storage_ask_secret", nlohmann::json::object())),
        "refused");
    EXPECT_EQ(prompter->shown.back().title, "Enter your storage secret");
    // The former secret is back.
    EXPECT_EQ(
        call(own_storage_status, "own_storage_status", nlohmann::json::object()).value.at("secret"),
        "device");
    ASSERT_EQ(call(own_storage_remove, "own_storage_remove", nlohmann::json::object()).kind,
              Reply::Kind::json);
    // Removal drops the pin but leaves a "last" entry in the file, which still tells what kind of
    // storage it was.
    auto written = parse_disk(read_file(world.file().string()));
    ASSERT_TRUE(written && written->last);
    EXPECT_EQ(written->last->kind, "webdav");
}

// Nothing is pinned throughout this test, so "no-pin" means that a request passed the checks on
// its carrier, while any other error shows which check came first.
TEST_F(OwnStorageCommandsTest, RequestCarriersAreCheckedBeforeAnything) {
    auto json_call = [&](nlohmann::json payload) {
        return error_of(call(own_storage_request, "own_storage_request", std::move(payload)));
    };
    // The payload is junk as well, so "not-main" shows that the window is checked before the
    // payload is read.
    EXPECT_EQ(error_of(call(own_storage_request, "own_storage_request", nlohmann::json("junk"), {},
                            "quick-note")),
              "not-main");
    // A raw body needs the x-own-storage header to say what to do with it.
    EXPECT_EQ(error_of(call(own_storage_request, "own_storage_request", Bytes{1})), "bad-request");
    Headers wide;
    // The call itself is well formed; the two bytes above 0x7F after it make the header
    // unacceptable.
    wide.add("x-own-storage", call_of("pinned", {{"kind", "bucketHead"}}).dump() + "\xC3\xA9");
    EXPECT_EQ(error_of(call(own_storage_request, "own_storage_request", Bytes{}, wide)),
              "bad-request");
    Headers get;
    get.add("x-own-storage", call_of("pinned", {{"kind", "get"}, {"uuid", uuid}}).dump());
    // A get takes no body, so a single byte is enough to have it refused.
    EXPECT_EQ(error_of(call(own_storage_request, "own_storage_request", Bytes{1}, get)),
              "bad-request");
    // In the JSON carrier the object bytes travel in "b64". A put without that field is refused
    // and not taken as empty, unlike an empty raw body.
    EXPECT_EQ(json_call({{"call",
                          call_of("pinned", {{"kind", "put"}, {"uuid", uuid}, {"cond", "none"}})}}),
              "bad-request");
    EXPECT_EQ(
        json_call({{"call", call_of("pinned", {{"kind", "put"}, {"uuid", uuid}, {"cond", "none"}})},
                   {"b64", "not base64!"}}),
        "bad-request");
    // One character over the limit: 115343360 bytes encode to 4 * ceil(115343360 / 3) = 4 *
    // 38447787 = 153791148 characters, and this text has 153791149.
    EXPECT_EQ(
        json_call({{"call", call_of("pinned", {{"kind", "put"}, {"uuid", uuid}, {"cond", "none"}})},
                   {"b64", std::string(153791149, 'A')}}),
        "too-large");
    EXPECT_EQ(
        json_call({{"call", call_of("pinned", {{"kind", "put"}, {"uuid", uuid}, {"cond", "none"}})},
                   {"b64", "aGk="}}),
        "no-pin");
    // Asking for a version and a range in the same get is refused as "bad-query" even without a
    // pin, so the operation is checked before the stored place is looked up.
    EXPECT_EQ(json_call({{"call", call_of("pinned", {{"kind", "get"},
                                                     {"uuid", uuid},
                                                     {"versionId", "v"},
                                                     {"range", "bytes=0-1"}})}}),
              "bad-query");
    // The limit is 110 MiB: 110 * 1048576 = 115343360 bytes. One byte more is "too-large", while
    // exactly the limit passes below and gets as far as "no-pin".
    Bytes too_many(115343361, 0);
    Headers put;
    put.add("x-own-storage",
            call_of("pinned", {{"kind", "put"}, {"uuid", uuid}, {"cond", "none"}}).dump());
    EXPECT_EQ(error_of(call(own_storage_request, "own_storage_request", std::move(too_many), put)),
              "too-large");
    too_many = Bytes(115343360, 0);
    EXPECT_EQ(error_of(call(own_storage_request, "own_storage_request", std::move(too_many), put)),
              "no-pin");
}

TEST_F(OwnStorageCommandsTest, RestoreSessionReadsAndEnds) {
    const std::string other(64, 'b');
    TestHttpsServer server(
        directory + "/server.pem", directory + "/server.key", [&](const ReceivedRequest& request) {
            // Tells the bucket listing from an object read by its query, since one handler serves
            // both.
            if (request.head.find("list-type=2") != std::string::npos) {
                return http_answer(200, {},
                                   "<ListBucketResult><CommonPrefixes><Prefix>" + other +
                                       "/</Prefix></CommonPrefixes>"
                                       "<IsTruncated>false</IsTruncated></ListBucketResult>");
            }
            return http_answer(200, {"Content-Type: application/octet-stream"}, "blob");
        });
    nlohmann::json place = s3_request(server.port());
    // A restore starts without knowing the account; the "top" operation below lists the accounts
    // found in the bucket.
    place["request"].erase("account");
    prompter->answers.push_back(PromptOutcome(PromptOutcomeKind::text, "secret"));
    Reply begun = call(own_storage_restore_begin, "own_storage_restore_begin", place);
    ASSERT_EQ(begun.kind, Reply::Kind::json) << begun.error;
    std::string id = begun.value;
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(prompter->shown.back().title, "Restore from your storage");
    EXPECT_FALSE(ipc_gate_held());

    Reply top = call(own_storage_restore_request, "own_storage_restore_request",
                     nlohmann::json{{"call", {{"session", id}, {"op", {{"kind", "top"}}}}}});
    ASSERT_EQ(top.kind, Reply::Kind::bytes) << top.error;
    std::string framed(top.bytes.begin(), top.bytes.end());
    // unframe() returns just the header, so the body is searched for in the whole frame. The
    // prefix loses its trailing slash to become an account, and a listing that is not truncated
    // gives a null "next".
    EXPECT_NE(framed.find("{\"accounts\":[\"" + other + "\"],\"next\":null}"), std::string::npos);
    Reply get = call(
        own_storage_restore_request, "own_storage_restore_request",
        nlohmann::json{
            {"call",
             {{"session", id}, {"op", {{"kind", "get"}, {"account", other}, {"uuid", uuid}}}}}});
    EXPECT_EQ(unframe(get).first, 200);
    // Restore requests are accepted as JSON only. A raw body is "wrong-kind" here, where
    // own_storage_request would look for its header.
    EXPECT_EQ(error_of(call(own_storage_restore_request, "own_storage_restore_request", Bytes{1})),
              "wrong-kind");
    ASSERT_EQ(
        call(own_storage_restore_end, "own_storage_restore_end", nlohmann::json::object()).kind,
        Reply::Kind::json);
    EXPECT_EQ(
        error_of(call(own_storage_restore_request, "own_storage_restore_request",
                      nlohmann::json{{"call", {{"session", id}, {"op", {{"kind", "top"}}}}}})),
        "no-session");
}

// The restore watch run for real: a period of milliseconds, and a clock the test moves that both
// the session's age and the watch's wait for an answer are measured on.
class RestoreWatchTest : public OwnStorageCommandsTest {
protected:
    // Answers the restore prompt with the secret and holds each "go on" question open until the
    // test answers it.
    class WatchPrompter : public StoragePrompter {
    public:
        Result<PromptOutcome> run(AppHandle&, const std::string& owner,
                                  const StoragePromptSpec& spec) override {
            // A prompt with an input field is the one for the secret and is answered at once. It
            // is not counted in questions.
            if (!spec.no_input) {
                return PromptOutcome(PromptOutcomeKind::text, "secret");
            }
            std::unique_lock lock(mutex);
            questions.push_back({owner, spec});
            changed.notify_all();
            // Waiting releases the mutex, so the test can call asked() and give() while the
            // question is open.
            changed.wait(lock, [&] { return answer.has_value(); });
            auto given = std::move(*answer);
            // Emptied so that the next question waits for an answer of its own.
            answer.reset();
            return given;
        }
        // There is one slot. An answer given while no question is open stays there and is taken at
        // once by the next question, so give an answer early only when that is wanted.
        void give(Result<PromptOutcome> outcome) {
            std::lock_guard lock(mutex);
            answer = std::move(outcome);
            changed.notify_all();
        }
        std::size_t asked() {
            std::lock_guard lock(mutex);
            return questions.size();
        }
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<std::string, StoragePromptSpec>> questions;
        std::optional<Result<PromptOutcome>> answer;
    };

    // This happens in the constructor because the base SetUp hands store to the app; a store
    // replaced after that would not be the one the commands use.
    RestoreWatchTest() {
        auto environment = world.environment();
        environment.monotonic = [this] {
            std::lock_guard lock(clock_mutex);
            return monotonic;
        };
        environment.wall_ms = [this] {
            std::lock_guard lock(clock_mutex);
            return wall_ms;
        };
        store = std::make_shared<StorageStateStore>(environment);
        // Placed before the base fixture's prompter, which then stays out.
        app.managed().manage<StoragePrompter>(watch_prompter);
        app.add_window("main");
        // The payload is true when a question opens and false when it closes, so each finished
        // question adds two entries. The list shares clock_mutex with the clocks.
        app.events().listen_in_host("zq-restore-asking",
                                    [this](const nlohmann::json& payload, const std::string&) {
                                        std::lock_guard lock(clock_mutex);
                                        asking_events.push_back(payload.get<bool>());
                                    });
    }
    void SetUp() override {
        OwnStorageCommandsTest::SetUp();
        // Must be set before a test begins a session, or its watch could start with the long
        // period and not wake within the test.
        set_restore_watch_period(period);
    }
    void TearDown() override {
        // The watch reads this fixture's clock: it must be over before the fixture goes.
        watch_prompter->give(PromptOutcome(PromptOutcomeKind::text));
        call(own_storage_restore_end, "own_storage_restore_end", nlohmann::json::object());
        // Members of this class are destroyed before the base's app, so a watch still running
        // would read a clock and a mutex that are gone. The long period comes back after this
        // wait, which gives up after 10 s.
        EXPECT_TRUE(eventually([&] { return !watch_running(); }));
        set_restore_watch_period(std::chrono::seconds(60));
        OwnStorageCommandsTest::TearDown();
    }

    // Moves both clocks by the same amount: 300 s adds 300000 to wall_ms. Apart from this they
    // stand still, so ages are exact to the second.
    void advance(std::chrono::seconds step) {
        std::lock_guard lock(clock_mutex);
        monotonic += step;
        wall_ms += static_cast<std::uint64_t>(step.count()) * 1000;
    }
    std::vector<bool> events() {
        std::lock_guard lock(clock_mutex);
        return asking_events;
    }
    // Long enough for dozens of watch rounds.
    void let_rounds_pass() { std::this_thread::sleep_for(period * 40); }
    // Polls every 2 ms of real time for up to 10 s, independent of the simulated clock. It returns
    // false on timeout, so the result has to be asserted.
    static bool eventually(const std::function<bool()>& condition) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    template <class Look>
    auto with_state(Look look) {
        // The entered state is held while look runs, and the result is returned by value, so no
        // reference into the state escapes.
        auto entered = store->enter();
        EXPECT_TRUE(entered);
        return look(entered->state());
    }
    // restore_open is set from a session's begin until its watch has finished, which can be a
    // little after the session itself has ended.
    bool watch_running() {
        return with_state([](State& state) { return state.restore_open; });
    }

    nlohmann::json place() {
        nlohmann::json request = s3_request(server.port());
        request["request"].erase("account");
        return request;
    }
    std::string begin() {
        Reply begun = call(own_storage_restore_begin, "own_storage_restore_begin", place());
        EXPECT_EQ(begun.kind, Reply::Kind::json) << begun.error;
        // On an error the value holds no string and get would throw, so an empty id is returned
        // and the failed check above reports the error.
        return begun.kind == Reply::Kind::json ? begun.value.get<std::string>() : "";
    }
    Reply read(const std::string& id) {
        return call(
            own_storage_restore_request, "own_storage_restore_request",
            nlohmann::json{{"call",
                            {{"session", id},
                             {"op", {{"kind", "get"}, {"account", account}, {"uuid", uuid}}}}}});
    }
    // Ages the session to `seconds` since its start, reading from it every 25 minutes so it is
    // never idle.
    void age_in_use(const std::string& id, std::uint64_t seconds) {
        // For 6899 s this takes four steps of 1500 and one of 899, with a read after each. The
        // step has to stay below the 1800 s without a read that end a session. A failed ASSERT
        // leaves this helper only, not the calling test.
        while (seconds > 0) {
            std::uint64_t step = std::min<std::uint64_t>(seconds, 1500);
            advance(std::chrono::seconds(step));
            seconds -= step;
            ASSERT_EQ(unframe(read(id)).first, 200);
        }
    }

    const std::chrono::milliseconds period{5};
    std::mutex clock_mutex;
    std::chrono::steady_clock::time_point monotonic = std::chrono::steady_clock::now();
    std::uint64_t wall_ms = 1'800'000'000'000;
    std::vector<bool> asking_events;
    std::shared_ptr<WatchPrompter> watch_prompter = std::make_shared<WatchPrompter>();
    TestHttpsServer server{
        directory + "/server.pem", directory + "/server.key", [](const ReceivedRequest&) {
            return http_answer(200, {"Content-Type: application/octet-stream"}, "blob");
        }};
};

TEST_F(RestoreWatchTest, AsksOnceNearTheEndAndGoOnGivesTwoMoreHours) {
    std::string id = begin();
    EXPECT_TRUE(watch_running());
    age_in_use(id, 6899);
    let_rounds_pass();
    EXPECT_EQ(watch_prompter->asked(), 0u) << "asked with 301 s left";

    // At 300 s left the question is due, but not while the gate is taken elsewhere.
    auto elsewhere = hold_ipc_gate();
    ASSERT_TRUE(elsewhere);
    advance(std::chrono::seconds(1));
    let_rounds_pass();
    EXPECT_EQ(watch_prompter->asked(), 0u);
    elsewhere.reset();
    ASSERT_TRUE(eventually([&] { return watch_prompter->asked() == 1; }));
    EXPECT_EQ(watch_prompter->questions[0].first, "main");
    EXPECT_EQ(watch_prompter->questions[0].second.message,
              "The restore is still running. Go on reading from this storage?");
    EXPECT_EQ(watch_prompter->questions[0].second.ok_label, "Go on");
    EXPECT_EQ(events(), std::vector<bool>{true});
    EXPECT_TRUE(ipc_gate_held());
    // The open question itself holds the gate, so no second prompt can appear beside it.
    EXPECT_EQ(error_of(call(own_storage_restore_begin, "own_storage_restore_begin", place())),
              "busy");
    let_rounds_pass();
    EXPECT_EQ(watch_prompter->asked(), 1u) << "asked twice for one session";

    watch_prompter->give(PromptOutcome(PromptOutcomeKind::confirmed));
    // Giving the answer just wakes the prompter; the watch still has to apply it. Waiting for the
    // asking flag to clear keeps the checks below from running too early.
    ASSERT_TRUE(eventually([&] {
        return with_state(
            [](State& state) { return state.restore_session && !state.restore_session->asking; });
    }));
    EXPECT_EQ(events(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(ipc_gate_held());
    // Two more hours from the answer: well past the first two hours, and asked only near the
    // end of the new ones.
    age_in_use(id, 6899);
    let_rounds_pass();
    EXPECT_EQ(watch_prompter->asked(), 1u);
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(eventually([&] { return watch_prompter->asked() == 2; }));
    watch_prompter->give(PromptOutcome(PromptOutcomeKind::confirmed));
    // Two questions, each opened and closed, make four events. Waiting for the last one makes sure
    // the second answer has been handled before the read.
    ASSERT_TRUE(eventually([&] { return events().size() == 4; }));
    EXPECT_EQ(unframe(read(id)).first, 200);
}

TEST_F(RestoreWatchTest, DismissingTheQuestionEndsTheSessionAndTheWatch) {
    std::string id = begin();
    age_in_use(id, 6900);
    ASSERT_TRUE(eventually([&] { return watch_prompter->asked() == 1; }));
    watch_prompter->give(PromptOutcome(PromptOutcomeKind::dismissed));
    ASSERT_TRUE(eventually([&] { return !watch_running(); }));
    EXPECT_EQ(events(), (std::vector<bool>{true, false}));
    // A dismissal ends the session at once, although 300 s were left, and reads report it as
    // "time-up". It also starts the same prompt pause as a dismissed secret prompt.
    EXPECT_EQ(error_of(read(id)), "time-up");
    EXPECT_EQ(error_of(call(own_storage_restore_begin, "own_storage_restore_begin", place())),
              "paused");

    // A later session gets a watch of its own.
    advance(std::chrono::seconds(21));
    std::string next = begin();
    EXPECT_TRUE(watch_running());
    age_in_use(next, 6900);
    ASSERT_TRUE(eventually([&] { return watch_prompter->asked() == 2; }));
    watch_prompter->give(PromptOutcome(PromptOutcomeKind::confirmed));
    ASSERT_TRUE(eventually([&] { return events().size() == 4; }));
}

TEST_F(RestoreWatchTest, AnUnansweredQuestionIsNotRepeatedAndTheSessionRunsOut) {
    std::string id = begin();
    age_in_use(id, 6900);
    ASSERT_TRUE(eventually([&] { return watch_prompter->asked() == 1; }));
    // The two hours pass with the question still open: the session ends on the next round and
    // the watch with it; the answer that comes afterwards changes nothing.
    advance(std::chrono::seconds(300));
    // The watch ends while its question is still unanswered, so its rounds go on and do not wait
    // for the prompter.
    ASSERT_TRUE(eventually([&] { return !watch_running(); }));
    EXPECT_EQ(watch_prompter->asked(), 1u);
    EXPECT_EQ(error_of(read(id)), "time-up");
    watch_prompter->give(PromptOutcome(PromptOutcomeKind::confirmed));
    // The closing event comes only after the late answer, and waiting for it proves that the
    // answer was processed before the session is checked again.
    ASSERT_TRUE(eventually([&] { return events().size() == 2; }));
    let_rounds_pass();
    EXPECT_EQ(error_of(read(id)), "time-up");
    EXPECT_FALSE(with_state([](State& state) { return state.restore_session.has_value(); }));
}

// A question that closes without "Go on" or a dismissal (the window could not be made, or it
// answered something else) is not asked again for that session.
TEST_F(RestoreWatchTest, AQuestionClosedWithoutAnAnswerIsNotAskedAgain) {
    std::string id = begin();
    age_in_use(id, 6900);
    ASSERT_TRUE(eventually([&] { return watch_prompter->asked() == 1; }));
    watch_prompter->give(fail("failed"));
    ASSERT_TRUE(eventually([&] { return events().size() == 2; }));
    EXPECT_FALSE(ipc_gate_held());
    let_rounds_pass();
    EXPECT_EQ(watch_prompter->asked(), 1u);
    // A failed question does not end the session: it stays readable for its remaining 300 s,
    // without a prolongation.
    EXPECT_EQ(unframe(read(id)).first, 200);
    advance(std::chrono::seconds(300));
    ASSERT_TRUE(eventually([&] { return !watch_running(); }));
    // The last read was 300 s ago, far from the idle limit, so it is the two-hour limit that ended
    // the session.
    EXPECT_EQ(error_of(read(id)), "time-up");
}

TEST_F(RestoreWatchTest, AnIdleOrEndedSessionStopsTheWatchWithoutAQuestion) {
    std::string id = begin();
    // One step of 1800 s without a read makes the session idle, far short of the 6900 s at which a
    // question is due.
    advance(std::chrono::seconds(1800));
    // Nothing but the watch looks at the state here.
    ASSERT_TRUE(eventually([&] { return !watch_running(); }));
    // An idle session leaves "no-session" behind, the same as one ended by command, and not the
    // "time-up" of a session that reached its limit.
    EXPECT_EQ(error_of(read(id)), "no-session");

    std::string next = begin();
    EXPECT_TRUE(watch_running());
    ASSERT_EQ(
        call(own_storage_restore_end, "own_storage_restore_end", nlohmann::json::object()).kind,
        Reply::Kind::json);
    // The end command replies without waiting for the watch, which notices on a later round, so
    // this has to be polled.
    ASSERT_TRUE(eventually([&] { return !watch_running(); }));
    EXPECT_EQ(error_of(read(next)), "no-session");
    EXPECT_EQ(watch_prompter->asked(), 0u);
    EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace tessellarium
