/*
 * Checks restore sessions without a network: the two listing parsers are fed XML text, the call
 * reader is fed JSON, and the session tests play the storage by handing made-up answers back to
 * the code. A session test follows the order of a real read: open the session, prepare a read,
 * then finish it with the generation that the prepared read carried. The fixture gives each test
 * its own empty state, and time moves only through the instants a test passes in, so limits of
 * hours are checked at once.
 */
#include "own_storage/restore.h"

#include <gtest/gtest.h>

namespace tessellarium::own_storage {
namespace {

// Account names are 64 lowercase characters. b2 sorts after a1, so a listing that gives b2 first
// can show that the result comes out sorted.
const std::string a1(64, 'a');
const std::string b2(64, 'b');
const std::string session_id(64, '5');
const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

Pin s3_place() {
    return Pin{"", "s3.example.com", std::nullopt, S3Target{"notes", "eu-west-1", "path", "AKID"}};
}
// The folder is stored percent-encoded and must reach the request URL as it stands, without being
// encoded a second time.
Pin webdav_place() {
    return Pin{"", "dav.example.com", std::nullopt, WebDavTarget{"/my%20dav/", "me"}};
}

// Puts a byte order mark, a space and an XML declaration before the root and a newline after it,
// so each accepted case also shows that these do not hinder the parser. An empty token leaves its
// element out altogether, which builds the case of a truncated listing without a token.
std::string s3_listing(const std::string& inner, const std::string& truncated,
                       const std::string& token = "") {
    return "\xEF\xBB\xBF <?xml version=\"1.0\"?>\n<ListBucketResult xmlns=\"http://s3\">" + inner +
           "<IsTruncated>" + truncated + "</IsTruncated>" +
           (token.empty() ? "" : "<NextContinuationToken>" + token + "</NextContinuationToken>") +
           "</ListBucketResult>\n";
}

// The first body lists b2, a1, a1 again, an empty prefix, "other/" and 64 capital letters; only a1
// and b2 come out, sorted and once each. The second shows that a namespace prefix on a tag, a
// character reference for the slash and an escaped ampersand in the token are all read.
TEST(RestoreListingTest, S3Accounts) {
    struct Case {
        std::string body;
        // No value means the whole body must be refused, which is not the same as an empty vector.
        // Refused here are "False" with a capital, a truncated listing whose token is missing or
        // holds a space, a comment or stray byte after the root's end, a missing IsTruncated and a
        // different root.
        std::optional<std::vector<std::string>> accounts;
        std::optional<std::string> token;
    } cases[] = {
        {s3_listing("<CommonPrefixes><Prefix>" + b2 +
                        "/</Prefix></CommonPrefixes><CommonPrefixes>"
                        "<Prefix>" +
                        a1 + "/</Prefix></CommonPrefixes><CommonPrefixes><Prefix>" + a1 +
                        "/</Prefix></CommonPrefixes><Prefix></Prefix><CommonPrefixes><Prefix>other/"
                        "</Prefix></CommonPrefixes><CommonPrefixes><Prefix>" +
                        std::string(64, 'A') + "/</Prefix></CommonPrefixes>",
                    " false\n"),
         std::vector<std::string>{a1, b2}, std::nullopt},
        {s3_listing("<s3:Prefix>" + a1 + "&#x2F;</s3:Prefix>", "true", "tok&amp;en/+="),
         std::vector<std::string>{a1}, "tok&en/+="},
        {s3_listing("", "False"), std::nullopt, std::nullopt},
        {s3_listing("", "true"), std::nullopt, std::nullopt},
        {s3_listing("", "true", "with space"), std::nullopt, std::nullopt},
        {s3_listing("", "false") + "<!-- trailing -->", std::nullopt, std::nullopt},
        {"<ListBucketResult></ListBucketResult>", std::nullopt, std::nullopt},
        {"<Other><IsTruncated>false</IsTruncated></Other>", std::nullopt, std::nullopt},
        {s3_listing("", "false") + "\xFF", std::nullopt, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.body.substr(0, 120));
        auto listing = parse_s3_account_listing(test.body);
        // ASSERT leaves the test function on a mismatch, so the accounts below are read only when
        // both sides hold a value; the remaining cases are then not run.
        ASSERT_EQ(listing.has_value(), test.accounts.has_value());
        if (listing) {
            EXPECT_EQ(listing->accounts, *test.accounts);
            EXPECT_EQ(listing->token, test.token);
        }
    }
}

TEST(RestoreListingTest, WebDavAccounts) {
    // The closing tag has a space before its bracket, which XML allows and the parser must accept.
    auto multistatus = [](const std::string& root, const std::string& responses) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + root + " xmlns:D=\"DAV:\">" +
               responses + "</" + root + " >";
    };
    auto response = [](const std::string& href) {
        return "<D:response><D:href>" + href + "</D:href></D:response>";
    };
    // In the first case the folder's own entry gives no account, a plain space matches the encoded
    // one, and an absolute URL on another host still yields b2 by its path, even without a final
    // slash. The name with one capital letter and the one in another folder are dropped. The last
    // four bodies are refused whole: a comment before the root, a wrong root, an unclosed
    // declaration and a mismatched end tag.
    struct Case {
        std::string body;
        std::optional<std::vector<std::string>> accounts;
    } cases[] = {
        {multistatus("D:multistatus", response("/my%20dav/") + response("/my dav/" + a1 + "/") +
                                          response("https://other.example/my%20dav/" + b2) +
                                          response("/my%20dav/" + std::string(63, 'c') + "C") +
                                          response("/elsewhere/" + a1 + "/")),
         std::vector<std::string>{a1, b2}},
        {multistatus("multistatus", response(" /my%20dav/" + a1 + "/ ")),
         std::vector<std::string>{a1}},
        {"<!-- x --><D:multistatus xmlns:D=\"DAV:\"></D:multistatus>", std::nullopt},
        {multistatus("D:response", ""), std::nullopt},
        {"<?xml no end <D:multistatus></D:multistatus>", std::nullopt},
        {"<D:multistatus></D:other>", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.body.substr(0, 120));
        auto listing = parse_webdav_account_listing(test.body, "/my%20dav/");
        ASSERT_EQ(listing.has_value(), test.accounts.has_value());
        if (listing) {
            EXPECT_EQ(listing->accounts, *test.accounts);
            EXPECT_FALSE(listing->token);
        }
    }
}

TEST(RestoreCallTest, RefusesWritesBeforeReading) {
    using nlohmann::json;
    // Folds both outcomes into one word, so acceptance and the exact reason for a refusal are
    // compared in the same way.
    auto word = [](const json& arguments) {
        auto call = read_restore_call(arguments);
        return call ? std::string("read") : call.error();
    };
    json get = {
        {"call",
         {{"session", session_id}, {"op", {{"kind", "get"}, {"account", a1}, {"uuid", uuid}}}}}};
    EXPECT_EQ(word(get), "read");
    EXPECT_EQ(word(json::array({get})), "read");
    // The call inside is still a valid get; the b64 member beside it is enough to have the whole
    // refused as the wrong kind.
    json b64 = get;
    b64["b64"] = "aGk=";
    EXPECT_EQ(word(b64), "wrong-kind");
    json put = get;
    put["call"]["op"]["kind"] = "put";
    EXPECT_EQ(word(put), "wrong-kind");
    // The operation is an allowed get, but it names a history object, so the object's kind has to
    // be checked as well as the operation's.
    json history = {{"call",
                     {{"session", session_id},
                      {"op",
                       {{"kind", "get"},
                        {"account", a1},
                        {"object", {{"kind", "history"}, {"id", uuid}, {"nonce", "n"}}}}}}}};
    EXPECT_EQ(word(history), "wrong-kind");
    // A get names its target by uuid or by object, exactly one of them. Both forms are permitted
    // kinds, so this call passes the first checks and fails in the reading instead.
    json both = get;
    both["call"]["op"]["object"] = {{"kind", "settings"}, {"nonce", "n"}};
    EXPECT_EQ(word(both), "bad-request");
    json neither = get;
    neither["call"]["op"].erase("uuid");
    EXPECT_EQ(word(neither), "bad-request");
    // Unknown members of the operation are ignored, not refused.
    json extra = get;
    extra["call"]["op"]["unknown"] = 1;
    EXPECT_EQ(word(extra), "read");
    json top = {
        {"call", {{"session", session_id}, {"op", {{"kind", "top"}, {"continuation", 5}}}}}};
    EXPECT_EQ(word(top), "bad-request");
}

class RestoreSessionTest : public ::testing::Test {
protected:
    // A session is measured on two clocks. The tests move both by the same amount unless they mean
    // to part them.
    Instant now{std::chrono::steady_clock::now(), 5'000'000};
    State state;

    RestoreCall top(std::optional<std::string> continuation = std::nullopt) {
        RestoreCall call;
        call.session = session_id;
        call.kind = RestoreOpKind::top;
        call.continuation = continuation;
        return call;
    }
    Result<StorageReplyRecord> answer(int status, std::string body) {
        StorageReplyRecord record;
        record.status = static_cast<std::uint16_t>(status);
        record.body = std::move(body);
        if (status == 403) {
            record.s3_code = "SignatureDoesNotMatch";
        }
        return record;
    }
};

TEST_F(RestoreSessionTest, PagesOfAccountsHaveOneLiveHandle) {
    // For S3 the spaces around the typed secret are dropped; the WebDAV test below expects them
    // kept.
    ASSERT_TRUE(*open_restore_session(state, s3_place(), " key ", session_id, now));
    EXPECT_EQ(state.restore_session->secret, "key");
    auto first = prepare_restore_read(state, top(), now);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->request.url.href(),
              "https://s3.example.com/notes/?list-type=2&delimiter=%2F&max-keys=1000");
    auto page = finish_restore_read(
        state, first->generation, true,
        answer(200, s3_listing("<Prefix>" + a1 + "/</Prefix>", "true", "t1")), s3_place());
    ASSERT_TRUE(page) << page.error();
    // The caller gets the handle "page-1" in place of the storage's own token t1, which turns up
    // again only in the query of the next request.
    EXPECT_EQ(page->body, "{\"accounts\":[\"" + a1 + "\"],\"next\":\"page-1\"}");

    EXPECT_EQ(prepare_restore_read(state, top("page-0"), now).error(), "bad-request");
    auto second = prepare_restore_read(state, top("page-1"), now);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second->request.url.query,
              "list-type=2&delimiter=%2F&continuation-token=t1&max-keys=1000");
    page = finish_restore_read(state, second->generation, true,
                               answer(200, s3_listing("", "true", "t2")), s3_place());
    EXPECT_EQ(page->body, "{\"accounts\":[],\"next\":\"page-2\"}");
    // The second page was issued as "page-2", so the earlier handle is dead although it once
    // worked.
    EXPECT_EQ(prepare_restore_read(state, top("page-1"), now).error(), "bad-request");
    auto third = prepare_restore_read(state, top("page-2"), now);
    page = finish_restore_read(state, third->generation, true, answer(200, s3_listing("", "false")),
                               s3_place());
    // The last page has no next handle, and finishing it also retires "page-2".
    EXPECT_EQ(page->body, "{\"accounts\":[],\"next\":null}");
    EXPECT_EQ(prepare_restore_read(state, top("page-2"), now).error(), "bad-request");
    // An unusable listing is "bad-answer"; error statuses pass through unchanged.
    auto fourth = prepare_restore_read(state, top(), now);
    EXPECT_EQ(finish_restore_read(state, fourth->generation, true, answer(200, "<x/>"), s3_place())
                  .error(),
              "bad-answer");
    EXPECT_EQ(
        finish_restore_read(state, fourth->generation, true, answer(500, "<x/>"), s3_place())->body,
        "<x/>");
}

TEST_F(RestoreSessionTest, ReadsAndRefusals) {
    ASSERT_TRUE(open_restore_session(state, webdav_place(), " pw ", session_id, now));
    EXPECT_EQ(state.restore_session->secret, " pw ");
    RestoreCall get;
    get.session = session_id;
    get.kind = RestoreOpKind::get;
    get.account = a1;
    get.object = ObjectCall{ObjectKind::settings, {}, std::string(48, 'c')};
    auto read = prepare_restore_read(state, get, now);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->request.url.href(),
              "https://dav.example.com/my%20dav/" + a1 + "/s/" + std::string(48, 'c'));
    // One capital letter is enough to make the account invalid; case is not folded.
    get.account = "A" + a1.substr(1);
    EXPECT_EQ(prepare_restore_read(state, get, now).error(), "bad-account");
    get.account = a1;
    get.object->nonce = "short";
    EXPECT_EQ(prepare_restore_read(state, get, now).error(), "bad-name");
    RestoreCall lists;
    lists.session = session_id;
    lists.kind = RestoreOpKind::lists;
    lists.account = a1;
    // A continuation is refused for a WebDAV listing before a request is built; without it the
    // same call becomes a PROPFIND.
    lists.continuation = "t";
    EXPECT_EQ(prepare_restore_read(state, lists, now).error(), "bad-query");
    lists.continuation.reset();
    EXPECT_EQ(prepare_restore_read(state, lists, now)->request.method, "PROPFIND");
    auto listing = prepare_restore_read(state, top(), now);
    EXPECT_EQ(listing->request.url.href(), "https://dav.example.com/my%20dav/");
    EXPECT_EQ(listing->request.headers.front(),
              (std::pair<std::string, std::string>{"depth", "1"}));

    // A refused secret ends the session; its id then answers "no-session".
    auto refused = answer(401, "no");
    // The 401 is still handed to the caller as an ordinary reply. The generation comes from the
    // first read of this test, so preparing further reads in between has not made it stale.
    EXPECT_EQ(finish_restore_read(state, read->generation, false, refused, webdav_place())->status,
              401);
    EXPECT_FALSE(state.restore_session);
    EXPECT_EQ(prepare_restore_read(state, top(), now).error(), "no-session");
    // With the id remembered as expired, the same read reports that time ran out, not that the
    // session is unknown. Opening a new session forgets that id, so it answers "no-session" again.
    state.expired_session = session_id;
    EXPECT_EQ(prepare_restore_read(state, top(), now).error(), "time-up");
    ASSERT_TRUE(open_restore_session(state, webdav_place(), "pw", std::string(64, '6'), now));
    EXPECT_FALSE(state.expired_session);
    EXPECT_EQ(prepare_restore_read(state, top(), now).error(), "no-session");
    EXPECT_EQ(open_restore_session(state, webdav_place(), "tab\t", session_id, now).error(),
              "bad-secret");
}

TEST_F(RestoreSessionTest, AReadKeepsTheSessionFromGoingIdle) {
    ASSERT_TRUE(open_restore_session(state, s3_place(), "key", session_id, now));
    // The idle limit is 1800 seconds. The read at 1700 restarts that count, so at 3000 the session
    // has been idle for only 1300.
    Instant later{now.monotonic + std::chrono::seconds(1700), now.wall_ms + 1700000};
    ASSERT_TRUE(prepare_restore_read(state, top(), later));
    Instant after{now.monotonic + std::chrono::seconds(3000), now.wall_ms + 3000000};
    expire_restore_session(state, after.monotonic, after.wall_ms);
    EXPECT_TRUE(state.restore_session);
    // A read refused before sending does not count as use.
    RestoreCall bad;
    bad.session = session_id;
    bad.kind = RestoreOpKind::get;
    bad.account = a1;
    bad.uuid = "nope";
    Instant much_later{now.monotonic + std::chrono::seconds(3400), now.wall_ms + 3400000};
    EXPECT_EQ(prepare_restore_read(state, bad, much_later).error(), "bad-name");
    // 3500 is exactly 1800 seconds after the good read at 1700, and reaching the limit already
    // ends the session. Had the refused read at 3400 counted, only 100 seconds would have passed.
    Instant end{now.monotonic + std::chrono::seconds(3500), now.wall_ms + 3500000};
    expire_restore_session(state, end.monotonic, end.wall_ms);
    EXPECT_FALSE(state.restore_session);
}

TEST_F(RestoreSessionTest, TheWatchAsksNearTheEndAndGoOnRenews) {
    using std::chrono::seconds;
    auto at = [&](std::uint64_t second) {
        return Instant{now.monotonic + seconds(second), now.wall_ms + second * 1000};
    };
    ASSERT_TRUE(*open_restore_session(state, s3_place(), "key", session_id, now));
    // Two hours are 7200 seconds: at 6899 there are 301 left and no question, at 6900 exactly 300
    // and the question is due.
    EXPECT_FALSE(restore_watch_round(state, at(6899)).ask);
    WatchRound round = restore_watch_round(state, at(6900));
    EXPECT_TRUE(round.ask);
    EXPECT_EQ(round.seconds_left, 300u);
    // The wall clock alone may bring the question (a machine that slept).
    EXPECT_TRUE(restore_watch_round(state, Instant{now.monotonic, now.wall_ms + 7000 * 1000}).ask);

    // Nothing happens to a session that was not being asked, or to another generation.
    EXPECT_FALSE(apply_go_on_answer(state, round.generation, GoOnAnswer::go_on, at(6950)));
    EXPECT_EQ(state.restore_session->started.wall_ms, now.wall_ms);
    // The test sets this flag itself, because a watch round only reports that the question is due
    // and does not mark it as being asked.
    state.restore_session->asking = true;
    EXPECT_FALSE(restore_watch_round(state, at(6960)).ask) << "no second question";
    EXPECT_FALSE(apply_go_on_answer(state, round.generation + 1, GoOnAnswer::go_on, at(6960)));
    // Going on renews the session but returns false, as nothing in the state file changes; the
    // dismissal further down returns true.
    EXPECT_FALSE(apply_go_on_answer(state, round.generation, GoOnAnswer::go_on, at(6960)));
    EXPECT_FALSE(state.restore_session->asking);
    EXPECT_FALSE(restore_watch_round(state, at(6960 + 6899)).ask);
    // Moves the last use forward by hand so that the idle limit does not end the session first: at
    // 6960 + 7199 it has been idle for 1199 seconds, and only the two-hour limit is tested.
    state.restore_session->last_used = at(6960 + 6000);
    expire_restore_session(state, at(6960 + 7199).monotonic, at(6960 + 7199).wall_ms);
    EXPECT_TRUE(state.restore_session) << "two more hours from the answer";

    state.restore_session->asking = true;
    // The renewed session would last until 6960 + 7200 = 14160, so at 14000 it is the dismissal
    // that ends it, not the clock.
    EXPECT_TRUE(apply_go_on_answer(state, round.generation, GoOnAnswer::dismissed, at(14000)));
    EXPECT_FALSE(state.restore_session);
    EXPECT_EQ(state.expired_session, session_id);
    // The next round tells the watch task to stop and leaves restore_open cleared.
    EXPECT_TRUE(restore_watch_round(state, at(14060)).ended);
    EXPECT_FALSE(state.restore_open);
}

}  // namespace
}  // namespace tessellarium::own_storage
