/*
 * Sends commands to the file-system plugin as a window would and checks both the replies and what
 * is left on disk, in a fresh temporary tree for each test. The fixture starts the plugin on a
 * fake app, and call() wraps a payload in an Invoke whose resolver hands the reply back through a
 * promise. Tests and plugin share the app's managed state: scopes granted there decide what a
 * command may touch, and open handles live in the resource table. A test therefore grants folders
 * first, then calls, then inspects the files directly.
 */
#include "fs_plugin/fs_plugin.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "file_types/opened_file.h"
#include "framework/resources.h"
#include "framework/testing_app.h"

namespace tessellarium::fs_plugin {
namespace {

namespace fs = std::filesystem;

// Gives each test its own directory tree, plugin and managed state, so grants and open handles
// never carry over from one test to the next.
class FsPluginTest : public ::testing::Test {
protected:
    // The folders are filled in before initialize because the plugin's deny patterns depend on
    // them. A failed ASSERT here makes the framework skip the test body, though TearDown still
    // runs.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fs-plugin-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable string. The canonical
        // form matters because writes are refused when a link lies on the way to the entry, and
        // the temporary directory may itself be reached through one.
        root = fs::canonical(::mkdtemp(pattern.data()));
        app.folders.home = root / "home";
        app.folders.roaming = root / "home/.config/app.tessellarium";
        app.folders.local = root / "home/.local/share/app.tessellarium";
        app.folders.cache = root / "home/.cache/app.tessellarium";
        fs::create_directories(root / "home/notes");
        // Stands for a denied folder throughout: the tests expect refusal here even when a grant
        // covers it.
        fs::create_directories(root / "home/.ssh");
        plugin = make_fs_plugin();
        ASSERT_TRUE(plugin->initialize(app));
        // The plugin stores its open files in this same table, which lets a test close a handle by
        // its id without going through a command.
        app.managed().manage(resources);
    }

    // A reply together with the id of the thread that delivered it, so a test can tell whether the
    // work left the calling thread.
    struct Answer {
        Reply reply;
        std::thread::id thread;
    };

    // Sends one call and waits for its answer, wherever it comes from.
    Answer call(const std::string& command, Payload payload, Headers headers = {}) {
        std::promise<Answer> promise;
        auto answered = promise.get_future();
        Invoke invoke;
        // The Invoke carries the full prefixed name, while handle() below receives the bare
        // command.
        invoke.command = "plugin:fs|" + command;
        invoke.payload = std::move(payload);
        invoke.headers = std::move(headers);
        invoke.window_label = "main";
        invoke.resolver = Resolver(invoke.command, [&promise](Reply reply) {
            // The id is read inside the callback, so it belongs to whichever thread answers and
            // not to the one waiting.
            promise.set_value({std::move(reply), std::this_thread::get_id()});
        });
        // True is expected even for calls that fail, since the failure travels in the reply.
        EXPECT_TRUE(plugin->handle(app, command, invoke));
        EXPECT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return answered.get();
    }
    // Turns every reply that is not an error into an empty string, so comparing with "" checks for
    // success and prints the error text when the check fails.
    static std::string error_of(const Answer& answer) {
        return answer.reply.kind == Reply::Kind::error ? answer.reply.error : "";
    }
    // Returns an empty string for a missing file as well, so existence has to be checked
    // separately.
    static std::string contents(const fs::path& path) {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    // Uses the raw form of the command: the bytes are the whole payload, which leaves the handle
    // id to travel in a header. The reply's value is the number of bytes written.
    Answer write_chunk(std::uint32_t rid, const std::string& text) {
        Headers headers;
        headers.add("rid", std::to_string(rid));
        return call("write", Bytes(text.begin(), text.end()), headers);
    }
    // The error_code overload keeps a failed clean-up from throwing. Links in the tree are removed
    // themselves, not followed.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Bypasses the plugin, so files can be placed in denied folders too. The temporary stream
    // closes at the end of the statement, which puts the text on disk before the next line runs.
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Folds success and failure into one string; the prefix keeps an error apart from file
    // contents.
    static std::string text(const Result<Bytes>& read) {
        return read ? std::string(read->begin(), read->end()) : "error: " + read.error();
    }

    fs::path root;
    testing::FakeApp app;
    std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
    // Declared last and so destroyed first, while the app and the resource table still exist.
    std::unique_ptr<Plugin> plugin;
};

TEST_F(FsPluginTest, OpenedFilesReadOnlyOnceGrantedAndNeverThroughADeniedFolder) {
    auto scope = app.managed().get<OpenedFileScope>();
    ASSERT_TRUE(scope);
    fs::path note = root / "home/notes/a.md";
    write(note, "# a");
    write(root / "home/.ssh/id.md", "secret");
    // A folder link inside a granted folder that leads into a denied one.
    fs::create_directory_symlink(root / "home/.ssh", root / "home/notes/keys");

    EXPECT_EQ(text(read_opened_file(note.string(), 100, scope.get())), "error: forbidden path");
    scope->grant(note);
    EXPECT_EQ(text(read_opened_file(note.string(), 100, scope.get())), "# a");

    // The grant reaches the file-system plugin's own scope too.
    auto fs_scope = app.managed().get<FsScope>();
    EXPECT_TRUE(fs_scope->is_allowed(note));

    // Even a grant naming this exact file does not override the deny rule.
    scope->grant(root / "home/.ssh/id.md");
    EXPECT_EQ(text(read_opened_file((root / "home/.ssh/id.md").string(), 100, scope.get())),
              "error: forbidden path");
    // By name, notes/keys/id.md lies inside the granted folder; it is refused because the link
    // leads to .ssh.
    fs_scope->allow_directory(root / "home/notes", true);
    EXPECT_EQ(text(read_opened_file((root / "home/notes/keys/id.md").string(), 100, scope.get())),
              "error: forbidden path");
}

TEST_F(FsPluginTest, FileHandlesWriteChunksInOrderOffTheCallingThread) {
    app.managed().get<FsScope>()->allow_directory(root / "home/notes", true);
    fs::path target = root / "home/notes/big.bin";
    // At 25 bytes this is longer than the 14 written below, so without truncation a tail of the
    // old text would show up in the final comparison.
    write(target, "old contents that must go");

    auto opened =
        call("open",
             nlohmann::json{{"path", target.string()},
                            {"options", {{"write", true}, {"create", true}, {"truncate", true}}}});
    ASSERT_EQ(error_of(opened), "");
    EXPECT_NE(opened.thread, std::this_thread::get_id());
    auto rid = opened.reply.value.get<std::uint32_t>();

    auto first = write_chunk(rid, "first ");
    EXPECT_EQ(first.reply.value, 6);
    EXPECT_EQ(write_chunk(rid, "second").reply.value, 6);
    // The JSON form names the handle and lists the bytes as numbers: 33 is "!" and 10 is a
    // newline. It continues at the position where the raw chunks stopped.
    auto as_json = call("write", nlohmann::json{{"rid", rid}, {"data", {33, 10}}});
    EXPECT_EQ(as_json.reply.value, 2);
    EXPECT_TRUE(resources->close(rid));
    EXPECT_EQ(contents(target), "first second!\n");
    // Once closed, the id no longer resolves, so a late chunk gets an error and reaches no file.
    EXPECT_EQ(error_of(write_chunk(rid, "late")),
              "resource id " + std::to_string(rid) + " is invalid");
}

TEST_F(FsPluginTest, OpenChecksScopeDenyListAndOptions) {
    // The grant covers all of home, so the refusal for .ssh/config below can come only from the
    // deny patterns.
    app.managed().get<FsScope>()->allow_directory(root / "home", true);
    write(root / "home/notes/here.md", "x");
    write(root / "home/.ssh/config", "x");
    struct Case {
        fs::path path;
        nlohmann::json options;
        std::string error;  // empty: opens
    };
    // System failures are expected as the errno text with its Linux number. Asking for create
    // without write, or for append together with truncate, is an invalid combination (22). The
    // relative path is refused as given, not resolved against the working directory.
    const Case cases[] = {
        {root / "home/notes/here.md", nlohmann::json::object(), ""},  // reading by default
        {root / "home/notes/new.md", {{"write", true}, {"create", true}}, ""},
        {root / "home/notes/here.md",
         {{"write", true}, {"createNew", true}},
         "File exists (os error 17)"},
        {root / "home/notes/missing.md",
         {{"write", true}},
         "No such file or directory (os error 2)"},
        {root / "home/notes/here.md", {{"create", true}}, "Invalid argument (os error 22)"},
        {root / "home/notes/here.md",
         {{"write", true}, {"append", true}, {"truncate", true}},
         "Invalid argument (os error 22)"},
        {root / "home/notes/here.md", {{"write", "yes"}}, "invalid type for option write"},
        {root / "home/.ssh/config",
         {{"write", true}},
         "forbidden path: " + (root / "home/.ssh/config").string()},
        {root / "elsewhere.md",
         {{"write", true}, {"create", true}},
         "forbidden path: " + (root / "elsewhere.md").string()},
        {"relative.md", {{"write", true}, {"create", true}}, "forbidden path: relative.md"},
    };
    for (const auto& test : cases) {
        auto answer =
            call("open", nlohmann::json{{"path", test.path.string()}, {"options", test.options}});
        EXPECT_EQ(error_of(answer), test.error) << test.path << " " << test.options.dump();
    }
    // The refused open asked for create, so the scope check has to come before the file is made.
    EXPECT_FALSE(fs::exists(root / "elsewhere.md"));
    EXPECT_TRUE(fs::exists(root / "home/notes/new.md"));
}

// The payload is the file's bytes, so the path and options travel in headers. Percent encoding
// lets the path hold characters such as a space.
TEST_F(FsPluginTest, WriteFileTakesAPercentEncodedPathHeaderAndMkdirItsRecursiveOption) {
    app.managed().get<FsScope>()->allow_directory(root / "home/notes", true);
    std::string folder = (root / "home/notes").string();
    struct Case {
        std::string header;
        std::string error;  // empty: written to `folder`/"a b%.md"
    };
    // %20 decodes to a space and %25 to a percent sign. A cut-off or non-hexadecimal escape
    // rejects the whole path instead of being taken literally.
    const Case cases[] = {
        {folder + "/a%20b%25.md", ""},
        {folder + "/a%2", "missing file path"},
        {folder + "/a%zz.md", "missing file path"},
    };
    for (const auto& test : cases) {
        Headers headers;
        headers.add("path", test.header);
        auto answer = call("write_file", Bytes{'o', 'k'}, headers);
        EXPECT_EQ(error_of(answer), test.error) << test.header;
    }
    EXPECT_EQ(contents(root / "home/notes/a b%.md"), "ok");

    // Options that cannot be read must not fall back to truncating the file.
    struct OptionsCase {
        std::string options;
        std::string error;
        std::string after;
    };
    // The order matters, as each case starts from the file the previous one left: "ok" grows to
    // "okok" by appending, both unreadable options leave it alone, and the empty object overwrites
    // it with "ok".
    const OptionsCase option_cases[] = {
        {R"({"append":true})", "", "okok"},
        {R"({"append":"yes"})", "invalid type for option append", "okok"},
        {R"({"append":tru)", "invalid options", "okok"},
        {R"({})", "", "ok"},
    };
    for (const auto& test : option_cases) {
        Headers headers;
        headers.add("path", folder + "/a%20b%25.md");
        headers.add("options", test.options);
        EXPECT_EQ(error_of(call("write_file", Bytes{'o', 'k'}, headers)), test.error)
            << test.options;
        EXPECT_EQ(contents(root / "home/notes/a b%.md"), test.after) << test.options;
    }

    fs::path deep = root / "home/notes/one/two";
    EXPECT_EQ(error_of(call("mkdir", nlohmann::json{{"path", deep.string()}})),
              "No such file or directory (os error 2)");
    EXPECT_EQ(error_of(call("mkdir", nlohmann::json{{"path", deep.string()},
                                                    {"options", {{"recursive", true}}}})),
              "");
    EXPECT_TRUE(fs::is_directory(deep));
    // The parent exists by now, so a plain mkdir would succeed; the wrongly typed option alone
    // causes the refusal.
    EXPECT_EQ(error_of(call("mkdir", nlohmann::json{{"path", (deep / "three").string()},
                                                    {"options", {{"recursive", "yes"}}}})),
              "invalid type for option recursive");
    EXPECT_FALSE(fs::exists(deep / "three"));
}

// A private key saved over an existing readable file must not stay readable: the mode given is
// set before the bytes land, whether the file is new or not.
TEST_F(FsPluginTest, WriteFileHonoursItsModeOption) {
    app.managed().get<FsScope>()->allow_directory(root / "home/keys", true);
    fs::create_directories(root / "home/keys");
    struct Case {
        std::string name;
        bool exists;  // made 0644 before the write
        std::string options;
        std::string error;
        unsigned mode;  // of the file afterwards; 0 when it must not exist
    };
    // 384 is octal 0600, and 4096 is octal 010000, one above the largest mode, 07777. A null mode
    // counts as none given, so "kept" stays at 0644. "plain" expects 0644 because the 022 mask set
    // below takes the group and other write bits from 0666.
    const Case cases[] = {
        {"new", false, R"({"mode":384})", "", 0600},
        {"old", true, R"({"mode":384})", "", 0600},
        {"plain", false, R"({})", "", 0644},
        {"kept", true, R"({"mode":null})", "", 0644},
        {"text", false, R"({"mode":"0600"})", "invalid type for option mode", 0},
        {"big", false, R"({"mode":4096})", "invalid type for option mode", 0},
        {"minus", false, R"({"mode":-1})", "invalid type for option mode", 0},
    };
    ::mode_t previous = ::umask(022);
    for (const auto& test : cases) {
        fs::path file = root / "home/keys" / test.name;
        if (test.exists) {
            std::ofstream(file) << "old";
            fs::permissions(file, static_cast<fs::perms>(0644));
        }
        Headers headers;
        headers.add("path", file.string());
        headers.add("options", test.options);
        EXPECT_EQ(error_of(call("write_file", Bytes{'k', 'e', 'y'}, headers)), test.error)
            << test.name;
        // A bad mode must be refused before the file is created, so there is nothing further to
        // inspect.
        if (test.mode == 0) {
            EXPECT_FALSE(fs::exists(file)) << test.name;
            continue;
        }
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << test.name;
        // The mask drops the file-type bits that st_mode also holds.
        EXPECT_EQ(info.st_mode & 07777, test.mode) << test.name;
        EXPECT_EQ(contents(file), "key") << test.name;
    }
    ::umask(previous);
}

TEST_F(FsPluginTest, RemoveTakesOneEntryUnderTheWriteChecksAndNeverFollowsALink) {
    app.managed().get<FsScope>()->allow_directory(root / "home/notes", true);
    fs::path notes = root / "home/notes";
    write(notes / "old.md.zq-tmp", "leftover");
    write(root / "home/.ssh/id", "key");
    write(root / "outside.md", "keep");
    fs::create_directories(notes / "empty");
    fs::create_directories(notes / "full");
    write(notes / "full/a.md", "a");
    fs::create_symlink(root / "outside.md", notes / "link.md");
    write(notes / "target.md", "target");
    // Unlike link.md, this link leads to a file inside the granted folder, so removing it is
    // allowed.
    fs::create_symlink(notes / "target.md", notes / "inner-link.md");
    fs::create_directory_symlink(root / "home/.ssh", notes / "keys");
    struct Case {
        fs::path path;
        nlohmann::json options;
        std::string error;  // empty: removed
    };
    // A folder goes only when empty (39 otherwise), and asking for recursive removal is answered
    // with 95 even for a plain file. The path through notes/keys is refused because it leads into
    // .ssh.
    const Case cases[] = {
        {notes / "old.md.zq-tmp", nullptr, ""},
        {notes / "empty", nullptr, ""},
        {notes / "inner-link.md", nullptr, ""},  // the link goes, its target stays
        // A link is judged by where it leads, as every write is; the link and its target stay.
        {notes / "link.md", nullptr, "forbidden path: " + (notes / "link.md").string()},
        {notes / "missing.md", nullptr, "No such file or directory (os error 2)"},
        {notes / "full", nullptr, "Directory not empty (os error 39)"},
        {notes / "full/a.md", {{"recursive", true}}, "Operation not supported (os error 95)"},
        {notes / "full/a.md", {{"recursive", "yes"}}, "invalid type for option recursive"},
        {notes / "keys/id", nullptr, "forbidden path: " + (notes / "keys/id").string()},
        {root / "home/.ssh/id", nullptr, "forbidden path: " + (root / "home/.ssh/id").string()},
        {root / "outside.md", nullptr, "forbidden path: " + (root / "outside.md").string()},
    };
    for (const auto& test : cases) {
        nlohmann::json payload{{"path", test.path.string()}};
        // Null stands for leaving the options out of the payload altogether.
        if (!test.options.is_null())
            payload["options"] = test.options;
        auto answer = call("remove", payload);
        EXPECT_EQ(error_of(answer), test.error) << test.path;
        struct stat info {};
        // After any error the entry must still be there, except for missing.md, which never
        // existed. For inner-link.md the error is empty, so refused is false and lstat has to
        // fail.
        bool refused = !test.error.empty() && test.path.filename() != "missing.md";
        // lstat looks at the link itself; stat would follow it and report on the target.
        EXPECT_EQ(::lstat(test.path.c_str(), &info) == 0, refused) << test.path;
    }
    // Confirms that neither the refused calls nor the removal of inner-link.md touched the files
    // behind the paths.
    EXPECT_EQ(contents(root / "outside.md"), "keep");
    EXPECT_EQ(contents(root / "home/.ssh/id"), "key");
    EXPECT_EQ(contents(notes / "full/a.md"), "a");
    EXPECT_EQ(contents(notes / "target.md"), "target");
}

}  // namespace
}  // namespace tessellarium::fs_plugin
