/*
 * Checks how dialog options are read, how a default path is split, what a pick grants and how
 * dialogs interact with the IPC gate. A scripted dialog replaces the desktop: it records each
 * request and returns a preset answer. Most tests call the functions directly; the one for
 * duplicate keys goes through open_dialog on a fake app, because duplicates are looked for in the
 * raw text that only the command sees. The gate is reached through a free function and shared by
 * the tests, so each has to leave it released.
 */
#include "dialog_plugin/dialog_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "framework/testing_app.h"
#include "gate/ipc_gate.h"

namespace tessellarium::dialog {
namespace {

namespace fs = std::filesystem;

class ScriptedDialogs : public FileDialogs {
public:
    std::optional<fs::path> show(const DialogRequest& request) override {
        shown.push_back(request);
        // The count is sampled here because it has dropped again by the time run_dialog_task
        // returns.
        open_while_shown = ipc_gate().open_dialogs();
        return answer;
    }
    std::vector<DialogRequest> shown;
    // Left empty, it plays a user who cancels.
    std::optional<fs::path> answer;
    std::uint64_t open_while_shown = 0;
};

TEST(DialogOptions, OptionsAreReadStrictly) {
    auto empty = read_dialog_options(nlohmann::json::object(), false);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->directory);
    EXPECT_TRUE(empty->filters.empty());
    // In the filters value the outermost braces make the array, the next the filter object and the
    // innermost its key and value pairs.
    auto full =
        read_dialog_options({{"title", "Open"},
                             {"filters", {{{"name", "Markdown"}, {"extensions", {"md", "txt"}}}}},
                             {"defaultPath", "/notes"},
                             {"directory", true},
                             {"recursive", true}},
                            false);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->filters[0].extensions, (std::vector<std::string>{"md", "txt"}));
    // Each entry breaks one rule: unknown key, wrong type, filter without extensions, filter
    // without name, filter with an extra key, and a value that is no object.
    const nlohmann::json refused[] = {
        {{"unknown", 1}},
        {{"directory", "yes"}},
        {{"filters", {{{"name", "x"}}}}},
        {{"filters", {{{"extensions", {"md"}}}}}},
        {{"filters", {{{"name", "x"}, {"extensions", {"md"}}, {"extra", 1}}}}},
        nlohmann::json::array(),
    };
    for (const auto& options : refused)
        EXPECT_FALSE(read_dialog_options(options, false)) << options.dump();
    // The same key is accepted for an open, as shown above, and refused for a save.
    EXPECT_FALSE(read_dialog_options({{"directory", true}}, true));
}

// The command as the endpoint hands it over: the parsed payload and the text it came from.
std::string call_open_dialog(testing::FakeApp& app, const std::string& body) {
    // The resolver refers to this local promise, so the function has to wait for the answer before
    // it returns.
    std::promise<std::string> answered;
    Invoke invoke;
    invoke.command = "open_dialog";
    // The command asks ensure_main_window about this label before it shows anything.
    invoke.window_label = "main";
    invoke.payload = nlohmann::json::parse(body);
    // Parsing leaves one of two equal keys, so the payload alone could not reveal a duplicate; the
    // command needs the text as well.
    invoke.raw_json = body;
    invoke.resolver = Resolver("open_dialog", [&answered](Reply reply) {
        // Errors come back as plain text and values as dumped JSON, so a cancelled dialog reads
        // "null".
        answered.set_value(reply.kind == Reply::Kind::error ? reply.error : reply.value.dump());
    });
    app.runtime().spawn(open_dialog(app, std::move(invoke)));
    auto future = answered.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
}

TEST(DialogOptions, KeysGivenTwiceAreRefusedBeforeAnyDialog) {
    testing::FakeApp app;
    auto dialogs = std::make_shared<ScriptedDialogs>();
    // Managed under the base type because the command asks for FileDialogs, not for the scripted
    // class.
    app.managed().manage(std::static_pointer_cast<FileDialogs>(dialogs));
    app.managed().manage(std::make_shared<fs_plugin::AssetScope>());
    struct Case {
        const char* body;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"options":{"title":"a","title":"b"}})",
         "invalid args `options` for command `open_dialog`: duplicate field `title`"},
        {R"({"options":{"filters":[{"name":"M","extensions":["md"],"name":"N"}]}})",
         "invalid args `options` for command `open_dialog`: duplicate field `name`"},
        {R"({"options":{"title":"a"},"options":{"title":"b"}})",
         "invalid args `options` for command `open_dialog`: duplicate field `options`"},
        // The same key in two different objects is no duplicate.
        {R"({"options":{"title":"a","filters":[{"name":"M","extensions":["md"]},
            {"name":"T","extensions":["txt"]}]}})",
         "null"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(call_open_dialog(app, test.body), test.answer) << test.body;
    // Four calls but one dialog: only the last case got past the duplicate check.
    EXPECT_EQ(dialogs->shown.size(), 1u);
}

TEST(DialogOptions, TheDefaultPathSetsFolderAndName) {
    char pattern[] = "/tmp/dialog-XXXXXX";
    // mkdtemp fills in the pattern in place, hence the writable array. The folder has to be real
    // because apply_default_path asks the file system whether it is one.
    fs::path root = mkdtemp(pattern);
    DialogRequest existing_folder;
    apply_default_path(root.string(), existing_folder);
    EXPECT_EQ(existing_folder.starting_folder, root);
    EXPECT_FALSE(existing_folder.proposed_name);
    DialogRequest new_file;
    // report.md was never created, so the path is split instead of being taken as a folder.
    apply_default_path((root / "report.md").string(), new_file);
    EXPECT_EQ(new_file.starting_folder, root);
    EXPECT_EQ(new_file.proposed_name, "report.md");
    DialogRequest bare;
    apply_default_path("report.md", bare);
    EXPECT_FALSE(bare.starting_folder);
    EXPECT_EQ(bare.proposed_name, "report.md");
    DialogRequest windows_style;
    // The backslashes act as separators. sub does not exist either, yet it becomes the starting
    // folder, since only the full path is looked up.
    apply_default_path(root.string() + "\\sub\\x.md", windows_style);
    EXPECT_EQ(windows_style.starting_folder, root / "sub");
    fs::remove_all(root);
}

TEST(DialogTask, PicksAreGrantedAndTheDialogIsCounted) {
    ScriptedDialogs dialogs;
    fs_plugin::FsScope fs_scope;
    fs_plugin::AssetScope assets;
    dialogs.answer = fs::path("/picked/folder");
    DialogOptions folder;
    folder.directory = true;
    auto picked = run_dialog_task(dialogs, &fs_scope, &assets, folder, false);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->value(), "/picked/folder");
    // One while the dialog was shown and zero after the task: the count covers the dialog and is
    // given back.
    EXPECT_EQ(dialogs.open_while_shown, 1u);
    EXPECT_EQ(ipc_gate().open_dialogs(), 0u);
    EXPECT_EQ(dialogs.shown[0].kind, DialogKind::pick_folder);
    EXPECT_TRUE(fs_scope.is_allowed("/picked/folder/a.md"));
    EXPECT_FALSE(fs_scope.is_allowed("/picked/folder/sub/a.md"));  // not recursive
    // The asset scope reaches the subfolder although recursive was off, unlike the file scope
    // above.
    EXPECT_TRUE(assets.is_allowed("/picked/folder/sub/a.png"));

    dialogs.answer = fs::path("/picked/one.md");
    auto saved = run_dialog_task(dialogs, &fs_scope, &assets, {}, true);
    EXPECT_EQ(saved->value(), "/picked/one.md");
    EXPECT_EQ(dialogs.shown[1].kind, DialogKind::save_file);
    EXPECT_TRUE(fs_scope.is_allowed("/picked/one.md"));
    // The save's sibling is granted with it, and nothing else beside it.
    EXPECT_TRUE(fs_scope.is_allowed("/picked/one.md.zq-tmp"));
    EXPECT_FALSE(fs_scope.is_allowed("/picked/two.md"));
    EXPECT_FALSE(fs_scope.is_allowed("/picked/one.md.zq-tmp2"));

    // An opened file gets no sibling: only a save writes one.
    dialogs.answer = fs::path("/picked/read.md");
    ASSERT_TRUE(run_dialog_task(dialogs, &fs_scope, &assets, {}, false));
    EXPECT_TRUE(fs_scope.is_allowed("/picked/read.md"));
    EXPECT_FALSE(fs_scope.is_allowed("/picked/read.md.zq-tmp"));

    // An empty answer stands for a cancelled dialog, which is a success without a value.
    dialogs.answer.reset();
    auto cancelled = run_dialog_task(dialogs, &fs_scope, &assets, {}, false);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value());
    // The missing asset scope matters only once something is picked: cancelling still succeeds,
    // and the pick below fails.
    EXPECT_EQ(run_dialog_task(dialogs, &fs_scope, nullptr, {}, false).has_value(), true);
    dialogs.answer = fs::path("/x.md");
    EXPECT_EQ(run_dialog_task(dialogs, &fs_scope, nullptr, {}, false).error(), "failed");
    // The failed call gave its count back as well.
    EXPECT_EQ(ipc_gate().open_dialogs(), 0u);
}

TEST(DialogTask, ADialogWaitsWhileTheGateIsHeld) {
    ScriptedDialogs dialogs;
    fs_plugin::AssetScope assets;
    // With the gate held, the task has to wait in enter_native_dialog, before show is called.
    auto hold = hold_ipc_gate();
    ASSERT_TRUE(hold);
    std::atomic<bool> finished{false};
    std::thread task([&] {
        run_dialog_task(dialogs, nullptr, &assets, {}, false);
        finished = true;
    });
    // Gives the thread time to arrive at the gate; a task that did not wait would normally have
    // shown its dialog by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(dialogs.shown.empty());
    // Releasing the hold lets the task go on. The join comes before the last check, so the list of
    // requests is read only after the thread has finished writing it.
    hold.reset();
    task.join();
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

}  // namespace
}  // namespace tessellarium::dialog
