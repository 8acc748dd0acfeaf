// Own storage against real servers on loopback: S3 (s3rver behind a front that checks SigV4 and
// makes conditional writes atomic) and WebDAV (Apache httpd with mod_dav and Basic sign-in), both
// over TLS with the test CA. scripts/test.d/26-own-storage.sh starts the servers, fills them with
// the many objects the listing cases page through and passes their ports and the accounts it
// stored; run alone, every case fails for want of them.
#include "clip_fetch/fetch_tls.h"
#include "framework/testing_app.h"
#include "gate/ipc_gate.h"
#include "own_storage/commands.h"
#include "own_storage/sender.h"
#include "own_storage/storage_prompt.h"
#include "own_storage/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <sstream>

namespace tessellarium {
namespace {

using namespace own_storage;

const std::string directory = TEST_CERTIFICATE_DIRECTORY;
// Sixty-four characters. The test script stores its objects under the same account, so a change
// here must be made there too.
const std::string account = "3c" + std::string(62, 'd');

// An unset variable becomes an empty string, because building a std::string from a null pointer is
// undefined. The cases assert only that the port is there; a missing account or password shows up
// as a failed sign-in or request.
std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Blank lines are skipped, so a trailing one adds no empty account. A file that cannot be opened
// gives an empty list, which the size checks in the restore cases catch.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// Pads the number to twelve digits: 7 gives 00000000-0000-4000-8000-000000000007. The fixed 4 and
// 8 give it the form of a version 4 UUID. The buffer holds the 36 characters and the closing zero.
std::string uuid_number(int number) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return text;
}

// Stands in for the prompt window. Each prompt takes the oldest typed text, so a test pushes one
// entry before every begin command, in the order the commands run. With nothing queued the prompt
// fails, which also exposes a prompt the test did not expect.
class QueuedPrompter : public StoragePrompter {
public:
    Result<PromptOutcome> run(AppHandle&, const std::string&, const StoragePromptSpec&) override {
        // The lock covers the prompt's side. The tests push between calls, and call returns only
        // once the command has answered.
        std::lock_guard lock(mutex);
        if (typed.empty()) {
            return fail("failed");
        }
        auto text = typed.front();
        typed.pop_front();
        return PromptOutcome(PromptOutcomeKind::text, text);
    }
    std::mutex mutex;
    std::deque<std::string> typed;
};

// One run of the host: its own app, state and prompt, over the world's file and key store.
struct HostRun {
    explicit HostRun(FakeWorld& world) {
        app.managed().manage<StorageStateStore>(
            std::make_shared<StorageStateStore>(world.environment()));
        // The app and the test share this prompter, so text pushed through the member reaches the
        // prompt the command opens.
        app.managed().manage<StoragePrompter>(prompter);
    }
    using Body = Task<void> (*)(AppHandle&, Invoke);
    // Runs a command on the app's runtime and blocks until its resolver delivers the reply. The
    // resolver refers to the local promise, so the function must not return earlier: after 60
    // seconds it records a failure but still waits in get. A command must answer once only, as a
    // second set_value would throw.
    Reply call(Body body, const char* command, Payload payload, Headers headers = {}) {
        std::promise<Reply> answer;
        Invoke invoke{command, std::move(payload), std::move(headers), "main",
                      Resolver(command, [&](Reply reply) { answer.set_value(std::move(reply)); })};
        app.runtime().spawn(body(app, std::move(invoke)));
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return future.get();
    }
    // Sends an operation in one of two forms. Without bytes the payload is JSON with the call
    // under "call"; with bytes the payload is the raw object and the bare call, without that
    // wrapper, travels in the x-own-storage header. An empty string still counts as bytes. The
    // tests use "pending" between begin and commit and "pinned" after the commit.
    Reply request(const std::string& which, nlohmann::json op,
                  std::optional<std::string> bytes = {}) {
        nlohmann::json call_json = {{"which", which}, {"account", account}, {"op", std::move(op)}};
        if (bytes) {
            Headers headers;
            headers.add("x-own-storage", call_json.dump());
            return call(own_storage_request, "own_storage_request",
                        Bytes(bytes->begin(), bytes->end()), headers);
        }
        return call(own_storage_request, "own_storage_request",
                    nlohmann::json{{"call", call_json}});
    }
    std::shared_ptr<QueuedPrompter> prompter = std::make_shared<QueuedPrompter>();
    testing::FakeApp app;
};

struct Framed {
    int status = 0;
    nlohmann::json header;
    std::string body;
};

// Splits a framed reply back into header and body. It returns a value, so it can only use EXPECT;
// on an error reply or fewer than four bytes it returns status 0, which no caller expects, so the
// comparison there fails too.
Framed unframe(const Reply& reply) {
    EXPECT_EQ(reply.kind, Reply::Kind::bytes) << reply.error;
    Framed framed;
    if (reply.kind != Reply::Kind::bytes || reply.bytes.size() < 4) {
        return framed;
    }
    // Big-endian length: the bytes 0, 0, 1, 44 mean 300, so the header fills bytes 4 to 303 and
    // the body starts at 304.
    std::size_t length = std::size_t(reply.bytes[0]) << 24 | std::size_t(reply.bytes[1]) << 16 |
                         std::size_t(reply.bytes[2]) << 8 | reply.bytes[3];
    framed.header = nlohmann::json::parse(
        std::string(reply.bytes.begin() + 4, reply.bytes.begin() + 4 + length));
    framed.status = framed.header.at("status");
    framed.body.assign(reply.bytes.begin() + 4 + static_cast<long>(length), reply.bytes.end());
    return framed;
}

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t found = 0;
    // The search moves on by one character, so overlapping matches count as well. For "<Key>",
    // which cannot overlap itself, that makes no difference.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++found;
    }
    return found;
}

// Returns the text of the first element with this name, or an empty string if there is none.
// Entities are not decoded and an opening tag with attributes is not found.
std::string element(const std::string& text, const std::string& name) {
    auto start = text.find("<" + name + ">");
    if (start == std::string::npos) {
        return "";
    }
    // Steps over the name and its two angle brackets. For <IsTruncated>true</IsTruncated> start
    // goes from 0 to 13, the closing tag is at 17, and the four characters between are returned.
    start += name.size() + 2;
    return text.substr(start, text.find("</" + name + ">", start) - start);
}

struct AccountPage {
    int status = 0;
    std::vector<std::string> accounts;
    // Null on the last page, otherwise the handle to pass for the next one.
    nlohmann::json next;
};

// An error reply is recorded here with its word and leaves status 0, so a caller's status check
// fails as well.
AccountPage read_account_page(const Reply& reply) {
    AccountPage page;
    if (reply.kind != Reply::Kind::bytes) {
        ADD_FAILURE() << "top answered " << reply.error;
        return page;
    }
    auto framed = unframe(reply);
    page.status = framed.status;
    auto body = nlohmann::json::parse(framed.body);
    page.accounts = body.at("accounts").get<std::vector<std::string>>();
    page.next = body.at("next");
    return page;
}

Reply list_accounts(HostRun& run, const std::string& session,
                    std::optional<std::string> continuation = {}) {
    nlohmann::json op = {{"kind", "top"}};
    // The key is left out for the first page, not sent as null.
    if (continuation)
        op["continuation"] = *continuation;
    return run.call(own_storage_restore_request, "own_storage_restore_request",
                    nlohmann::json{{"call", {{"session", session}, {"op", op}}}});
}

class OwnStorageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fetch_tls::set_test_anchor(read_file(directory + "/ca.pem"));
        StorageTestReach reach;
        reach.allow_loopback = true;
        reach.host_addresses["fetch.test"] = {*net_guard::IpAddress::parse("127.0.0.1")};
        set_storage_test_reach(reach);
    }
    void TearDown() override { fetch_tls::set_test_anchor(""); }
    // Each test gets a new world, but it outlives the HostRuns inside the test. That lets a second
    // run find what the first one committed, as after a restart.
    FakeWorld world;
};

TEST_F(OwnStorageServerTest, S3ThroughTheCommands) {
    std::string port = environment_value("OWN_STORAGE_S3_PORT");
    ASSERT_FALSE(port.empty()) << "no S3 server";
    nlohmann::json request = {{"request",
                               {{"kind", "s3"},
                                {"account", account},
                                {"endpoint", "https://fetch.test:" + port},
                                {"bucket", "notes"},
                                {"region", "us-east-1"},
                                {"style", "path"},
                                {"keyId", environment_value("OWN_STORAGE_S3_KEY_ID")}}}};
    std::string secret = environment_value("OWN_STORAGE_S3_SECRET");
    {
        HostRun run(world);
        // The wrong secret goes first. Begin itself succeeds, as the secret is only tried by the
        // request that follows.
        run.prompter->typed.push_back("wrong-" + secret);
        ASSERT_EQ(run.call(own_storage_begin, "own_storage_begin", request).kind,
                  Reply::Kind::json);
        auto refused = unframe(run.request("pending", {{"kind", "list"}, {"maxKeys", 1}}));
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.header.at("s3Code"), "SignatureDoesNotMatch");
        // The storage has just turned the secret down with SignatureDoesNotMatch, so there is none
        // to commit. The way on is a new begin with a new prompt, as below.
        EXPECT_EQ(
            run.call(own_storage_commit, "own_storage_commit", nlohmann::json::object()).error,
            "no-secret");

        run.prompter->typed.push_back(secret);
        ASSERT_EQ(run.call(own_storage_begin, "own_storage_begin", request).kind,
                  Reply::Kind::json);
        // The create condition succeeds only while the object is absent, so the same put answers
        // 200 here and 412 right after. Nothing deletes the object later, so this case needs a
        // bucket that does not hold it yet.
        auto created = unframe(
            run.request("pending", {{"kind", "put"}, {"uuid", uuid_number(0)}, {"cond", "create"}},
                        "first object"));
        EXPECT_EQ(created.status, 200);
        auto again = unframe(run.request(
            "pending", {{"kind", "put"}, {"uuid", uuid_number(0)}, {"cond", "create"}}, "second"));
        EXPECT_EQ(again.status, 412);
        Reply committed =
            run.call(own_storage_commit, "own_storage_commit", nlohmann::json::object());
        EXPECT_EQ(committed.value, "device") << committed.error;
    }
    // A restart: the sealed secret opens from the file and the object reads back.
    HostRun run(world);
    // Nothing is queued in the new run's prompter, so a prompt at this point would fail. The read
    // can succeed only with the stored secret. The body also shows that the refused second put
    // changed nothing.
    auto read = unframe(run.request("pinned", {{"kind", "get"}, {"uuid", uuid_number(0)}}));
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, "first object");
    std::string etag;
    // Headers are pairs of name and value with the name in lower case. The quotes around the ETag
    // belong to the value and go back unchanged in the match condition.
    for (const auto& header : read.header.at("headers")) {
        if (header[0] == "etag")
            etag = header[1];
    }
    auto stale = unframe(run.request(
        "pinned", {{"kind", "put"}, {"uuid", uuid_number(0)}, {"cond", {{"match", "\"0000\""}}}},
        "x"));
    EXPECT_EQ(stale.status, 412);
    // The current tag lets the write through, where the made-up one above was refused with 412.
    auto matched = unframe(run.request(
        "pinned", {{"kind", "put"}, {"uuid", uuid_number(0)}, {"cond", {{"match", etag}}}},
        "replaced"));
    EXPECT_EQ(matched.status, 200);

    // More than 1,000 keys come in pages: the test script stored blobs 1 to 1,000 of the account.
    auto first_page =
        unframe(run.request("pinned", {{"kind", "list"}, {"maxKeys", 1000}, {"everything", true}}));
    EXPECT_EQ(first_page.status, 200);
    // The account now holds 1,001 objects: number 0 from the put above and 1 to 1,000 from the
    // script. That makes one full page and a second page with a single key, so the count relies on
    // the earlier put.
    EXPECT_EQ(count(first_page.body, "<Key>"), 1000u);
    EXPECT_EQ(element(first_page.body, "IsTruncated"), "true");
    std::string token = element(first_page.body, "NextContinuationToken");
    // Without a token the next request would ask for the first page again, so the test stops here.
    ASSERT_FALSE(token.empty());
    auto second_page = unframe(run.request(
        "pinned",
        {{"kind", "list"}, {"maxKeys", 1000}, {"everything", true}, {"continuation", token}}));
    EXPECT_EQ(second_page.status, 200);
    EXPECT_EQ(count(second_page.body, "<Key>"), 1u);

    // A restore session lists the accounts in the bucket.
    nlohmann::json place = request;
    // A restore starts without knowing the account; finding the accounts is its purpose.
    place["request"].erase("account");
    // The restore asks for the secret itself and does not take the committed one, so the prompt
    // needs another entry.
    run.prompter->typed.push_back(secret);
    Reply session = run.call(own_storage_restore_begin, "own_storage_restore_begin", place);
    ASSERT_EQ(session.kind, Reply::Kind::json) << session.error;
    auto top = unframe(run.call(
        own_storage_restore_request, "own_storage_restore_request",
        nlohmann::json{{"call", {{"session", session.value}, {"op", {{"kind", "top"}}}}}}));
    EXPECT_EQ(top.status, 200);
    // The 1,001 objects fold into the one account that owns them, and a single page holds it.
    EXPECT_EQ(top.body, "{\"accounts\":[\"" + account + "\"],\"next\":null}");
}

// The bucket holds 2,100 accounts (some with only deeper objects) beside a few keys that are not
// accounts; the restore walks it in pages of at most 1,000 through its own handles.
TEST_F(OwnStorageServerTest, S3RestoreListsEveryAccountAcrossPages) {
    std::string port = environment_value("OWN_STORAGE_S3_PORT");
    ASSERT_FALSE(port.empty()) << "no S3 server";
    auto expected = read_lines(environment_value("OWN_STORAGE_S3_RESTORE_ACCOUNTS"));
    // With at most 1,000 accounts to a page, more than 2,000 need at least three pages. The handle
    // checks below rely on that.
    ASSERT_GT(expected.size(), 2000u);
    HostRun run(world);
    run.prompter->typed.push_back(environment_value("OWN_STORAGE_S3_SECRET"));
    nlohmann::json place = {{"request",
                             {{"kind", "s3"},
                              {"endpoint", "https://fetch.test:" + port},
                              {"bucket", "restore"},
                              {"region", "us-east-1"},
                              {"style", "path"},
                              {"keyId", environment_value("OWN_STORAGE_S3_KEY_ID")}}}};
    Reply session = run.call(own_storage_restore_begin, "own_storage_restore_begin", place);
    ASSERT_EQ(session.kind, Reply::Kind::json) << session.error;
    std::string id = session.value;

    std::vector<std::string> found;
    std::optional<std::string> handle;
    std::vector<std::string> handles;
    // Three pages are expected; the limit of ten only keeps a walk whose next never turns null
    // from running forever.
    for (int round = 0; round < 10; ++round) {
        auto page = read_account_page(list_accounts(run, id, handle));
        ASSERT_EQ(page.status, 200);
        EXPECT_LE(page.accounts.size(), 1000u);
        EXPECT_TRUE(std::is_sorted(page.accounts.begin(), page.accounts.end()));
        found.insert(found.end(), page.accounts.begin(), page.accounts.end());
        if (page.next.is_null())
            break;
        handle = page.next.get<std::string>();
        handles.push_back(*handle);
        // Two pages have been read and page-2 is the live handle. The refused request with page-1
        // must leave it usable, as the next round continues with it.
        if (handles.size() == 2) {
            // Only the newest handle is live; a stale one is refused and the walk goes on.
            EXPECT_EQ(list_accounts(run, id, handles[0]).error, "bad-request");
        }
    }
    // Exactly two handles mean exactly three pages. The names are the host's own, not the
    // continuation tokens of the storage.
    EXPECT_EQ(handles, (std::vector<std::string>{"page-1", "page-2"}));
    // Compares order and content across all pages, so an account that is missing, repeated at a
    // page border or out of place fails here. The file must list the accounts in the order the
    // pages give them.
    EXPECT_EQ(found, expected);
    // After the last page no handle is live.
    EXPECT_EQ(list_accounts(run, id, handles.back()).error, "bad-request");
}

TEST_F(OwnStorageServerTest, WebDavThroughTheCommands) {
    std::string port = environment_value("OWN_STORAGE_DAV_PORT");
    ASSERT_FALSE(port.empty()) << "no WebDAV server";
    nlohmann::json request = {{"request",
                               {{"kind", "webdav"},
                                {"account", account},
                                {"address", "https://fetch.test:" + port + "/dav/"},
                                {"user", environment_value("OWN_STORAGE_DAV_USER")}}}};
    std::string password = environment_value("OWN_STORAGE_DAV_PASSWORD");
    {
        HostRun run(world);
        run.prompter->typed.push_back("wrong " + password);
        ASSERT_EQ(run.call(own_storage_begin, "own_storage_begin", request).kind,
                  Reply::Kind::json);
        // WebDAV reports a wrong password with 401, where S3 used 403 and a code. The effect is
        // the same: the commit that follows finds no secret.
        EXPECT_EQ(unframe(run.request("pending", {{"kind", "propfind"}, {"depth", 0}})).status,
                  401);
        EXPECT_EQ(
            run.call(own_storage_commit, "own_storage_commit", nlohmann::json::object()).error,
            "no-secret");
        run.prompter->typed.push_back(password);
        ASSERT_EQ(run.call(own_storage_begin, "own_storage_begin", request).kind,
                  Reply::Kind::json);
        // The folder has to exist before the put, since WebDAV refuses to store into a missing
        // collection. The 201 also means that it was not there before.
        EXPECT_EQ(unframe(run.request("pending", {{"kind", "mkcol"}})).status, 201);
        EXPECT_EQ(unframe(run.request("pending",
                                      {{"kind", "put"}, {"uuid", uuid_number(7)}, {"cond", "none"}},
                                      "dav object"))
                      .status,
                  201);
        EXPECT_EQ(
            run.call(own_storage_commit, "own_storage_commit", nlohmann::json::object()).value,
            "device");
    }
    HostRun run(world);
    // As in the S3 case, no password is queued, so the read depends on the one the first run
    // committed.
    auto read = unframe(run.request("pinned", {{"kind", "get"}, {"uuid", uuid_number(7)}}));
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, "dav object");
    auto listing = unframe(run.request("pinned", {{"kind", "propfind"}, {"depth", 1}}));
    // 207 is the Multi-Status answer WebDAV gives to a PROPFIND.
    EXPECT_EQ(listing.status, 207);
    EXPECT_NE(listing.body.find(uuid_number(7)), std::string::npos);

    nlohmann::json place = request;
    place["request"].erase("account");
    run.prompter->typed.push_back(password);
    Reply session = run.call(own_storage_restore_begin, "own_storage_restore_begin", place);
    ASSERT_EQ(session.kind, Reply::Kind::json) << session.error;
    auto top = unframe(run.call(
        own_storage_restore_request, "own_storage_restore_request",
        nlohmann::json{{"call", {{"session", session.value}, {"op", {{"kind", "top"}}}}}}));
    // The reply keeps the status of the storage, 207 here and 200 for S3, while the body has the
    // same JSON form for both.
    EXPECT_EQ(top.status, 207);
    EXPECT_EQ(top.body, "{\"accounts\":[\"" + account + "\"],\"next\":null}");
}

// A WebDAV listing has one page, however many accounts the folder holds.
TEST_F(OwnStorageServerTest, WebDavRestoreListsEveryAccountInOnePage) {
    std::string port = environment_value("OWN_STORAGE_DAV_PORT");
    ASSERT_FALSE(port.empty()) << "no WebDAV server";
    auto expected = read_lines(environment_value("OWN_STORAGE_DAV_RESTORE_ACCOUNTS"));
    // More than 1,000, so a page limit like that of S3 would show up as a shortened list.
    ASSERT_GT(expected.size(), 1000u);
    HostRun run(world);
    run.prompter->typed.push_back(environment_value("OWN_STORAGE_DAV_PASSWORD"));
    nlohmann::json place = {{"request",
                             {{"kind", "webdav"},
                              {"address", "https://fetch.test:" + port + "/restore/"},
                              {"user", environment_value("OWN_STORAGE_DAV_USER")}}}};
    Reply session = run.call(own_storage_restore_begin, "own_storage_restore_begin", place);
    ASSERT_EQ(session.kind, Reply::Kind::json) << session.error;
    auto page = read_account_page(list_accounts(run, session.value));
    EXPECT_EQ(page.status, 207);
    EXPECT_EQ(page.accounts, expected);
    // No handle is offered, so the one request without a continuation was the whole walk.
    EXPECT_TRUE(page.next.is_null());
}

}  // namespace
}  // namespace tessellarium
