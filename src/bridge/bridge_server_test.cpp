/*
 * Drives the bridge service over its real local socket, with a scripted front end on one side and
 * raw sockets or Node processes on the other. The fixture starts the service and reads the
 * endpoint and key back from the pointer file, and the tests connect with those values. What
 * reached the front end is judged from its record of taken requests and events, and cleanup from
 * the files left in the test folders. Tests that wait for a timeout shorten the limits through
 * BridgeConfig, which has to be passed before the service starts.
 */
#include "bridge/bridge_server.h"

#include <array>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge/bridge_commands.h"
#include "bridge/bridge_test_support.h"

namespace tessellarium::bridge {
namespace {

using namespace std::chrono_literals;
using testing::echo_reply;
using testing::RawClient;
using testing::ScriptedFrontEnd;

// The MAC is computed over these exact bytes, so the same text has to be signed and sent;
// reformatting it between the two steps would make the request fail.
constexpr std::string_view status_request = R"({"method":"status","client":"cli"})";

// A status of -1 means that the command could not be launched or did not exit normally. The output
// mixes standard output and standard error.
struct CommandOutput {
    int status = -1;
    std::string output;
};

CommandOutput run_command(const std::string& command) {
    CommandOutput result;
    // popen hands the text to a shell, so paths and scripts inside a command must go through
    // shell_quoted first.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> chunk{};
    // Reads to the end of the output before pclose, which waits for the command; a command blocked
    // on a full pipe would otherwise not finish.
    while (std::size_t count = std::fread(chunk.data(), 1, chunk.size(), pipe))
        result.output.append(chunk.data(), count);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes keep each character literal except the quote itself, so a quote closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string result = "'";
    for (char character : text) {
        if (character == '\'')
            result += "'\\''";
        else
            result += character;
    }
    return result + "'";
}

// Uses lstat, so a symbolic link would show its own mode and not its target's. The mask removes
// the file type, which lets a socket compare equal to 0600. A missing path gives 0, which matches
// none of the modes expected below.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class BridgeServerTest : public ::testing::Test {
protected:
    // The service is shut down while the front end it refers to still exists. The front end then
    // goes before the service, because attach() gave it a reference to that service. The check
    // covers a test that ends before creating one.
    void TearDown() override {
        if (service)
            service->shutdown();
        front_end.reset();
        service.reset();
    }

    // The two objects refer to each other, so the front end is built first and attached once the
    // service exists. Nothing is listening yet; tests that examine starting itself call this and
    // not start().
    void make_service(ScriptedFrontEnd::Script script, BridgeConfig config = {}) {
        front_end = std::make_unique<ScriptedFrontEnd>(std::move(script));
        service =
            std::make_unique<BridgeService>(pool.executor(), *front_end, folders.bridge(), config);
        front_end->attach(*service);
    }

    // Takes the key and endpoint from the pointer file as a client would, so the file has to be in
    // place by the time the service reports that it started.
    void start(ScriptedFrontEnd::Script script, BridgeConfig config = {}) {
        make_service(std::move(script), config);
        BridgeAnswer answer = pool.run(service->start("main"));
        ASSERT_FALSE(answer.error) << *answer.error;
        auto pointer = testing::read_pointer(folders.pointer_path());
        ASSERT_TRUE(pointer);
        key = pointer->key;
        socket_path = pointer->endpoint;
    }

    // Members are destroyed in reverse order, so the folders and the pool outlast the service that
    // uses their paths and executor.
    testing::UserFolders folders;
    testing::WorkerPool pool;
    std::unique_ptr<ScriptedFrontEnd> front_end;
    std::unique_ptr<BridgeService> service;
    Key key{};
    std::filesystem::path socket_path;
};

TEST_F(BridgeServerTest, AnswersThroughTheFrontEndAndKeepsFilesPrivate) {
    start(echo_reply);
    EXPECT_EQ(socket_path.parent_path(), folders.runtime / "app.tessellarium");
    EXPECT_EQ(mode_of(socket_path.parent_path()), 0700u);
    EXPECT_EQ(mode_of(socket_path), 0600u);
    EXPECT_EQ(mode_of(folders.pointer_path()), 0600u);
    EXPECT_EQ(mode_of(folders.pointer_path().parent_path()), 0700u);

    RawClient client(socket_path);
    // The nested array and null show that params of any shape reach the front end and come back
    // with the same value.
    auto reply = client.request(
        key,
        R"({"method":"notes.read","params":{"id":"n1","extra":[1,{"a":null}]},"client":"mcp"})");
    ASSERT_TRUE(reply);
    auto value = nlohmann::json::parse(*reply);
    EXPECT_EQ(value["result"]["method"], "notes.read");
    EXPECT_EQ(value["result"]["params"],
              nlohmann::json::parse(R"({"id":"n1","extra":[1,{"a":null}]})"));
    EXPECT_EQ(value["result"]["client"], "mcp");
    // A connection carries one request: the server closes it after the reply.
    EXPECT_TRUE(client.closes_without_line());
    EXPECT_EQ(front_end->event_count(pending_event), 1);

    auto taken = front_end->taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0]["id"], "req-1");
    // The clock is read after the reply, so a deadline set 30000 ms after queueing cannot lie
    // beyond now_ms + 30000. The lower bound leaves five seconds for a slow run.
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    auto deadline = taken[0]["deadlineMs"].get<std::int64_t>();
    EXPECT_GT(deadline, now_ms + 25000);
    EXPECT_LE(deadline, now_ms + 30000);
}

TEST_F(BridgeServerTest, SaveRoundTripsThroughTheRealClient) {
    // Answers in the shape of a finished save. A request without tags gets an empty array here,
    // while the checks below look at the params as they were sent.
    start([](const nlohmann::json& request) -> std::optional<std::string> {
        nlohmann::json result = {{"noteId", "note-7"},
                                 {"title", "Plan"},
                                 {"tags", request["params"].value("tags", nlohmann::json::array())},
                                 {"folder", {{"id", "f1"}, {"path", "Agent"}}},
                                 {"rev", "0123456789abcdef"},
                                 {"bytes", 12},
                                 {"via", "app"}};
        return nlohmann::json{{"ok", true}, {"result", result}}.dump();
    });
    std::filesystem::path note = folders.root.path() / "plan.md";
    // Curly quotes, a dash, a double space and a tab would reveal any re-encoding or trimming
    // between the client and the front end.
    std::string markdown = "# Plan\n\nWrite the “bridge” — with spaces  and\ttabs.\n";
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // command reads it.
    std::ofstream(note) << markdown;
    // Set for the single command, so the client finds the pointer file under the test's data
    // folder and not the user's own.
    std::string environment = "XDG_DATA_HOME=" + shell_quoted(folders.data_home.string()) + " ";
    std::string client = "node " + shell_quoted(BRIDGE_TEST_CLIENT_SCRIPT);

    // Passes one tag as a separate argument and one after an equals sign; both have to arrive, in
    // this order, as plan and work.
    auto from_file = run_command(environment + client + " save --tag plan --tag=work " +
                                 shell_quoted(note.string()));
    EXPECT_EQ(from_file.status, 0) << from_file.output;
    EXPECT_EQ(from_file.output, "Saved \"Plan\" in Agent (note-7).\n");

    auto from_stdin = run_command(environment + client + " save < " + shell_quoted(note.string()));
    EXPECT_EQ(from_stdin.status, 0) << from_stdin.output;

    auto taken = front_end->taken();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0]["method"], "notes.create");
    EXPECT_EQ(taken[0]["client"], "cli");
    EXPECT_EQ(taken[0]["params"]["markdown"], markdown);
    EXPECT_EQ(taken[0]["params"]["tags"], nlohmann::json::array({"plan", "work"}));
    EXPECT_EQ(taken[1]["params"]["markdown"], markdown);
    // Without tag options the key has to be absent, not an empty array.
    EXPECT_FALSE(taken[1]["params"].contains("tags"));

    // An error reply reaches the user as its code.
    service->shutdown();
    // No server is listening any more, so this checks the client's own message and its exit status
    // of 3, not a reply.
    auto stopped = run_command(environment + client + " save " + shell_quoted(note.string()));
    EXPECT_EQ(stopped.status, 3) << stopped.output;
    EXPECT_NE(stopped.output.find("not running"), std::string::npos) << stopped.output;
}

TEST_F(BridgeServerTest, NinthConcurrentClientIsDroppedAndTheFirstEightAreServed) {
    start(echo_reply);
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::string> server_nonces;
    for (int index = 0; index < 8; ++index) {
        clients.push_back(std::make_unique<RawClient>(socket_path));
        // A client that has finished the handshake keeps its permit while the server waits for its
        // request line. The eight therefore fill the default limit, provided their requests follow
        // within the five-second line timeout.
        auto server_nonce = clients.back()->handshake(key);
        ASSERT_TRUE(server_nonce) << index;
        server_nonces.push_back(*server_nonce);
    }
    RawClient ninth(socket_path);
    // The connection itself succeeds, because the permit is checked after the accept; the refusal
    // shows up as a close without a line.
    ASSERT_TRUE(ninth.connected());
    ninth.send(R"({"v":1,"cn":"0123456789abcdef0123456789abcdef"})"
               "\n");
    EXPECT_TRUE(ninth.closes_without_line());

    for (int index = 0; index < 8; ++index) {
        std::string json(status_request);
        // Each MAC uses the nonce of its own connection, so the nonces are kept in the same order
        // as the clients.
        clients[index]->send(request_mac(key, server_nonces[index], json) + " " + json + "\n");
        auto reply = clients[index]->read_line();
        ASSERT_TRUE(reply) << index;
        EXPECT_EQ(nlohmann::json::parse(*reply)["result"]["method"], "status");
    }
    // Their permits are back: a new client is served again.
    clients.clear();
    // A permit returns when the server's coroutine ends, which can be slightly after the client
    // has gone. The loop therefore retries up to 50 times with 20 ms pauses, about a second in
    // total.
    for (int attempt = 0; attempt < 50; ++attempt) {
        RawClient again(socket_path);
        if (auto reply = again.request(key, status_request)) {
            EXPECT_EQ(nlohmann::json::parse(*reply)["ok"], true);
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    FAIL() << "no client was served after the eight finished";
}

TEST_F(BridgeServerTest, ServerLinesForBadInput) {
    BridgeConfig config;
    // Keeps the case that sends no hello short: the server gives up after 300 ms instead of five
    // seconds.
    config.line_timeout = 300ms;
    config.max_json = 4096;
    start(
        [](const nlohmann::json& request) -> std::optional<std::string> {
            std::string method = request["method"];
            // The text has a raw line feed inside, which would split the reply into two lines, so
            // the server has to replace it.
            if (method == "multi.line")
                return R"({"ok":true,"result":"a)"
                       "\n"
                       R"(b"})";
            // Leading spaces keep this valid JSON, so size alone disqualifies it: 5000 + 11 = 5011
            // characters against a limit of 4096.
            if (method == "big")
                return std::string(5000, ' ') + R"({"ok":true})";
            return echo_reply(request);
        },
        config);

    struct Case {
        const char* name;
        std::string hello;
        std::optional<std::string> line;  // nothing: closed without a line
    };
    std::string nonce = "0123456789abcdef0123456789abcdef";
    // Two of these hellos earn a line: the one that is too long and the one with the number 2 as
    // its version. A version given as text, a nonce in upper case, bad UTF-8 and silence all end
    // in a plain close.
    std::vector<Case> cases = {
        {"hello over its limit", std::string(4097, ' ') + "\n", std::string(too_large_line)},
        {"version 2", R"({"v":2,"cn":")" + nonce + "\"}\n", std::string(unsupported_line)},
        {"version as text", R"({"v":"1","cn":")" + nonce + "\"}\n", std::nullopt},
        {"upper-case nonce",
         R"({"v":1,"cn":"0123456789ABCDEF0123456789ABCDEF"})"
         "\n",
         std::nullopt},
        {"invalid UTF-8", "{\"v\":1,\"cn\":\"\xff\"}\n", std::nullopt},
        {"no hello in time", "", std::nullopt},
    };
    for (const Case& test : cases) {
        RawClient client(socket_path);
        client.send(test.hello);
        if (test.line) {
            // Both sides are optionals, so a connection closed without the expected line counts as
            // a mismatch too.
            EXPECT_EQ(client.read_line(), test.line) << test.name;
        }
        EXPECT_TRUE(client.closes_without_line()) << test.name;
    }

    // The line is built by a function, because its MAC depends on a server nonce that is known
    // only after the handshake.
    struct RequestCase {
        const char* name;
        std::function<std::string(const std::string& server_nonce)> line;
        std::optional<std::string> reply;
    };
    // With max_json at 4096 the reader's limit is 4161. The line of 4162 characters exceeds it,
    // while "0 " with 4097 spaces is 4099 long, fits, and is refused for its JSON size. That case
    // has no real MAC, so the size answer does not depend on one.
    std::vector<RequestCase> requests = {
        {"wrong key",
         [&](const std::string& server_nonce) {
             Key other = key;
             // Flipping one bit keeps the MAC well formed but wrong, and the server then closes
             // without explaining why.
             other[5] ^= 0x40;
             return request_mac(other, server_nonce, status_request) + " " +
                    std::string(status_request);
         },
         std::nullopt},
        {"bad body",
         [&](const std::string& server_nonce) {
             // A repeated key under a correct MAC: an authenticated client is told about the bad
             // request, unlike one with the wrong key.
             std::string json = R"({"method":"a","method":"b"})";
             return request_mac(key, server_nonce, json) + " " + json;
         },
         std::string(bad_request_line)},
        {"JSON over its limit", [&](const std::string&) { return "0 " + std::string(4097, ' '); },
         std::string(too_large_line)},
        {"line over its limit", [&](const std::string&) { return std::string(4096 + 66, 'x'); },
         std::string(too_large_line)},
        {"reply with a line feed",
         [&](const std::string& server_nonce) {
             std::string json = R"({"method":"multi.line"})";
             return request_mac(key, server_nonce, json) + " " + json;
         },
         std::string(too_large_line)},
        {"reply over its limit",
         [&](const std::string& server_nonce) {
             std::string json = R"({"method":"big"})";
             return request_mac(key, server_nonce, json) + " " + json;
         },
         std::string(too_large_line)},
    };
    for (const RequestCase& test : requests) {
        RawClient client(socket_path);
        auto server_nonce = client.handshake(key);
        ASSERT_TRUE(server_nonce) << test.name;
        client.send(test.line(*server_nonce) + "\n");
        if (test.reply) {
            EXPECT_EQ(client.read_line(), test.reply) << test.name;
        }
        EXPECT_TRUE(client.closes_without_line()) << test.name;
    }
    // Nothing unauthenticated or malformed reached the front end.
    for (const nlohmann::json& request : front_end->taken())
        EXPECT_NE(request["method"], "a");
}

TEST_F(BridgeServerTest, ThreeUnansweredRequestsStopTheBridge) {
    BridgeConfig config;
    config.request_deadline = 300ms;
    start([](const nlohmann::json&) { return std::nullopt; }, config);

    for (int index = 0; index < 3; ++index) {
        RawClient client(socket_path);
        // The third client gets its timeout line as well, although the server stops itself just
        // before writing it.
        EXPECT_EQ(client.request(key, status_request), std::string(timeout_line)) << index;
    }
    // The stop is reported from a pool thread, so the test waits for the event before looking at
    // the files.
    ASSERT_TRUE(front_end->wait_for_event(stopped_event, 1, 5s));
    EXPECT_FALSE(service->running());
    EXPECT_FALSE(std::filesystem::exists(folders.pointer_path()));
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    EXPECT_FALSE(RawClient(socket_path).connected());
    EXPECT_EQ(front_end->event_count(stopped_event), 1);

    // A late reply for a timed-out request changes nothing and still answers null.
    BridgeAnswer late = service->reply("main", "req-1", R"({"ok":true})");
    EXPECT_FALSE(late.error);
    EXPECT_TRUE(late.value.is_null());
}

TEST_F(BridgeServerTest, AnsweredRequestOrHeldGateKeepsTheBridgeRunning) {
    BridgeConfig config;
    config.request_deadline = 300ms;
    start(
        [](const nlohmann::json& request) -> std::optional<std::string> {
            if (request["method"] == "answer")
                return R"({"ok":true,"result":null})";
            return std::nullopt;
        },
        config);
    auto ask = [&](std::string_view method) {
        RawClient client(socket_path);
        return client.request(key, R"({"method":")" + std::string(method) + R"("})");
    };
    // The count runs 1, 2, back to 0 with the answer, then 1, 2, and so stays below the default
    // limit of 3.
    EXPECT_EQ(ask("ignore"), std::string(timeout_line));
    EXPECT_EQ(ask("ignore"), std::string(timeout_line));
    EXPECT_EQ(ask("answer"), R"({"ok":true,"result":null})");
    EXPECT_EQ(ask("ignore"), std::string(timeout_line));
    EXPECT_EQ(ask("ignore"), std::string(timeout_line));
    EXPECT_TRUE(service->running());

    // The count is still 2 here, so a single counted timeout would stop the bridge; the three that
    // follow show that a held gate keeps them out of the count.
    front_end->gate_held = true;
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(ask("ignore"), std::string(timeout_line));
    EXPECT_TRUE(service->running());
    EXPECT_EQ(front_end->event_count(stopped_event), 0);
    EXPECT_TRUE(std::filesystem::exists(folders.pointer_path()));
}

TEST_F(BridgeServerTest, StopClosesWaitingConnectionsWithoutALine) {
    // The default deadline of 30 seconds stays in force, so the closes seen below come from the
    // stop and not from a timeout.
    start([](const nlohmann::json&) { return std::nullopt; });
    RawClient client(socket_path);
    auto server_nonce = client.handshake(key);
    ASSERT_TRUE(server_nonce);
    client.send(request_mac(key, *server_nonce, status_request) + " " +
                std::string(status_request) + "\n");
    // Once taken, this request waits in the server's awaiting_ map, the first of the two places
    // that a stop has to empty.
    ASSERT_TRUE(front_end->wait_for_taken(1, 5s));

    // A second request is still queued when the bridge stops.
    RawClient queued(socket_path);
    auto queued_nonce = queued.handshake(key);
    ASSERT_TRUE(queued_nonce);
    // With the front end detached, the next request is announced but not taken, so it remains in
    // pending_, the second place.
    front_end->detach();
    queued.send(request_mac(key, *queued_nonce, status_request) + " " +
                std::string(status_request) + "\n");
    ASSERT_TRUE(front_end->wait_for_event(pending_event, 2, 5s));

    EXPECT_FALSE(pool.run(service->stop("main")).error);
    EXPECT_TRUE(client.closes_without_line());
    EXPECT_TRUE(queued.closes_without_line());
    // Taking after a stop gives an empty list.
    EXPECT_TRUE(service->take("main").requests.empty());
    EXPECT_FALSE(std::filesystem::exists(folders.pointer_path()));
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    // An operator stop is no self-stop.
    EXPECT_EQ(front_end->event_count(stopped_event), 0);
}

TEST_F(BridgeServerTest, StartReplacesARunningBridge) {
    start(echo_reply);
    // Saved first, because the second start makes a new endpoint and a new key, and the old values
    // are needed for comparison.
    std::filesystem::path first_socket = socket_path;
    Key first_key = key;
    ASSERT_FALSE(pool.run(service->start("main")).error);
    auto pointer = testing::read_pointer(folders.pointer_path());
    ASSERT_TRUE(pointer);
    EXPECT_NE(pointer->endpoint, first_socket.string());
    EXPECT_NE(pointer->key, first_key);
    EXPECT_FALSE(std::filesystem::exists(first_socket));
    RawClient client(pointer->endpoint);
    EXPECT_TRUE(client.request(pointer->key, status_request));
}

TEST_F(BridgeServerTest, StalePointerFilesAreReplacedAndALiveOneIsKept) {
    make_service(echo_reply);
    std::filesystem::create_directories(folders.pointer_path().parent_path());
    // Three ways of being stale: a well-formed file whose socket does not exist, text that is not
    // JSON, and a file with a malformed key.
    std::vector<std::string> stale = {
        serialize_pointer_file({(folders.runtime / "gone.sock").string(), Key{}}),
        "{not json",
        R"({"v":1,"endpoint":"/nowhere","key":"abc"})",
    };
    for (const std::string& text : stale) {
        std::ofstream(folders.pointer_path()) << text;
        // The probe alone has to delete the stale file. The file is then written again, so that
        // start() meets it as well and has to replace it by itself.
        pool.run(service->startup_probe(folders.pointer_path()));
        EXPECT_FALSE(std::filesystem::exists(folders.pointer_path())) << text;

        std::ofstream(folders.pointer_path()) << text;
        BridgeAnswer answer = pool.run(service->start("main"));
        ASSERT_FALSE(answer.error) << text << ": " << *answer.error;
        auto pointer = testing::read_pointer(folders.pointer_path());
        ASSERT_TRUE(pointer) << text;
        EXPECT_NE(serialize_pointer_file(*pointer), text);
        // Ends this round's bridge, so that the next one begins with nothing but its stale file.
        service->shutdown();
    }

    // Another process's live bridge: its pointer file stays as it is.
    ASSERT_FALSE(pool.run(service->start("main")).error);
    std::string live = file_text(folders.pointer_path());
    // A second service on the same folders plays the other process. It finds the first bridge
    // through the pointer file and has to refuse to start while that bridge answers.
    ScriptedFrontEnd other_front_end(echo_reply);
    BridgeService other(pool.executor(), other_front_end, folders.bridge());
    BridgeAnswer answer = pool.run(other.start("main"));
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(*answer.error, "already_running");
    pool.run(other.startup_probe(folders.pointer_path()));
    // The whole text is compared, so even a rewrite with the same endpoint and a new key would be
    // noticed.
    EXPECT_EQ(file_text(folders.pointer_path()), live);
    EXPECT_TRUE(service->running());
}

TEST_F(BridgeServerTest, ShutdownDuringStartEndsItWithStoppedAndNoPointerFile) {
    make_service(echo_reply);
    // A pointer file names a socket whose server, instead of answering the probe, quits the
    // app (as the tray's quit would while the start is between its probe and its slot update).
    std::filesystem::path decoy_path = folders.runtime / "decoy.sock";
    LocalAcceptor decoy(pool.executor(),
                        asio::local::stream_protocol::endpoint(decoy_path.string()));
    std::filesystem::create_directories(folders.pointer_path().parent_path());
    std::ofstream(folders.pointer_path()) << serialize_pointer_file({decoy_path.string(), Key{}});
    // A separate thread is needed because accept() blocks until the start, run from the test
    // thread, connects to probe the socket. Reading the hello first ensures that the shutdown
    // comes while the start is still waiting for an answer.
    std::thread quitter([&] {
        LocalSocket peer = decoy.accept();
        std::array<char, 128> hello{};
        peer.read_some(asio::buffer(hello));
        service->shutdown();
    });
    BridgeAnswer answer = pool.run(service->start("main"));
    // Joined before the assertions: a fatal one returns at once, and destroying a thread that is
    // still joinable would terminate the whole test program.
    quitter.join();
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(*answer.error, "stopped");
    EXPECT_FALSE(service->running());
    EXPECT_FALSE(std::filesystem::exists(folders.pointer_path()));
    // The interrupted start must not leave the socket folder behind either.
    EXPECT_FALSE(std::filesystem::exists(folders.runtime / "app.tessellarium"));
}

TEST_F(BridgeServerTest, CommandsRefuseOtherWindowsAndFolderErrorsAreWords) {
    make_service(echo_reply);
    // The window label has to match exactly: another name, an empty one, a different case and a
    // trailing space are each refused by all four commands.
    for (std::string label : {"vedud", "", "Main", "main "}) {
        EXPECT_EQ(pool.run(service->start(label)).error, "forbidden") << label;
        EXPECT_EQ(pool.run(service->stop(label)).error, "forbidden") << label;
        EXPECT_EQ(service->take(label).error, "forbidden") << label;
        EXPECT_EQ(service->reply(label, "req-1", "{}").error, "forbidden") << label;
    }
    EXPECT_FALSE(service->running());
    EXPECT_FALSE(std::filesystem::exists(folders.pointer_path()));

    ScriptedFrontEnd shell(echo_reply);
    // Each service lacks one folder, first the data folder and then the runtime folder, and each
    // gap has its own error text.
    BridgeService no_data(pool.executor(), shell, BridgeFolders{{}, folders.runtime});
    EXPECT_EQ(pool.run(no_data.start("main")).error, "no_data_dir");
    BridgeService no_runtime(pool.executor(), shell,
                             BridgeFolders{folders.bridge().local_data, {}});
    auto answer = pool.run(no_runtime.start("main"));
    ASSERT_TRUE(answer.error);
    // rfind with position 0 can match only at the very start, so this tests for the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(answer.error->rfind("pipe: ", 0), 0u) << *answer.error;
    EXPECT_FALSE(std::filesystem::exists(folders.pointer_path()));
}

TEST_F(BridgeServerTest, AnotherUsersClientIsClosedWithoutALine) {
    // Switching to another account takes root, so an ordinary run skips this test.
    if (::geteuid() != 0 || ::access("/usr/sbin/runuser", X_OK) != 0)
        GTEST_SKIP() << "needs root and runuser to act as another user";
    start(echo_reply);
    // Open the way to the socket, so that the peer check is what stops the other user.
    ::chmod(folders.root.path().c_str(), 0711);
    ::chmod(folders.runtime.c_str(), 0711);
    ::chmod(socket_path.parent_path().c_str(), 0711);
    ::chmod(socket_path.c_str(), 0666);
    // Sends a valid hello and exits with 0 only if the socket closes with nothing received. EPIPE
    // and ECONNRESET are tolerated, because the server may close before the hello is written;
    // another socket error exits with 2, so a blocked path cannot pass as a refusal.
    std::string script =
        "const s=require('net').createConnection(process.argv[1]);let got='';"
        "s.on('connect',()=>s.write('{\"v\":1,\"cn\":\"0123456789abcdef0123456789abcdef\"}\\n'));"
        "s.on('data',d=>got+=d);s.on('error',e=>{if(!['EPIPE','ECONNRESET'].includes(e.code))"
        "{console.log('error '+e.code);process.exit(2)}});"
        "s.on('close',()=>{console.log(got===''?'closed without a line':'got '+got);"
        "process.exit(got===''?0:1)});";
    auto result = run_command("runuser -u nobody -- node -e " + shell_quoted(script) + " " +
                              shell_quoted(socket_path.string()));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "closed without a line\n");
    EXPECT_TRUE(front_end->taken().empty());
    // The same user is still served.
    RawClient client(socket_path);
    EXPECT_TRUE(client.request(key, status_request));
}

}  // namespace
}  // namespace tessellarium::bridge
