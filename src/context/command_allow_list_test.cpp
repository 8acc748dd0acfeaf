/*
 * Checks the built-in command allow list from the outside: which window may call which command,
 * what a refusal says, how many entries the resolved table holds, and which file scope travels
 * with a command. The tests build a fresh list with built_in() where they need one and share no
 * state, so they can run in any order. Admission is asked by window label and command key
 * together; an admitted call may bring a pointer to a scope, and that scope is then tried against
 * sample paths with a made-up home folder.
 */
#include "context/command_allow_list.h"

#include <set>

#include <gtest/gtest.h>

namespace tessellarium::context {
namespace {

// The rows pair a window with a key because neither decides alone: "own_storage_status" passes for
// "main" and is refused for "vedud", while "start_dragging" goes the other way round.
TEST(CommandAllowList, WindowAndCommandKeyTable) {
    auto list = CommandAllowList::built_in();
    struct Case {
        const char* window;
        std::string key;
        bool allowed;
    };
    const Case cases[] = {
        // application commands
        {"main", "backup_dest_begin", true},
        {"main", "own_storage_status", true},
        {"vedud", "own_storage_status", false},
        {"main", "open_url", true},
        {"vedud", "open_url", false},
        {"main", "vedud_dismiss", true},
        {"vedud", "vedud_dismiss", true},
        {"main", "device_key_open", true},
        {"vedud", "device_key_open", false},
        // phone-build names: admitted, the dispatcher then answers "not found"
        {"main", "fill_status", true},
        {"main", "share_limit_set", true},
        {"main", "health_sync_read_days", true},
        {"vedud", "fill_status", false},
        // plugin keys
        {"main", plugin_command_key("event", "listen"), true},
        {"vedud", plugin_command_key("event", "listen"), true},
        {"vedud", plugin_command_key("event", "emit_to"), true},
        {"vedud", plugin_command_key("window", "start_dragging"), true},
        {"main", plugin_command_key("window", "start_dragging"), false},
        {"main", plugin_command_key("window", "set_size"), true},
        {"vedud", plugin_command_key("window", "set_size"), false},
        {"main", plugin_command_key("fs", "write_text_file"), true},
        {"main", plugin_command_key("fs", "read_file"), false},
        {"vedud", plugin_command_key("fs", "read_file"), false},
        {"main", plugin_command_key("fs", "remove"), true},
        {"vedud", plugin_command_key("fs", "remove"), false},
        {"main", plugin_command_key("fs", "copy_file"), false},
        {"main", plugin_command_key("dialog", "open"), false},
        {"main", plugin_command_key("opener", "open_url"), false},
        {"main", plugin_command_key("global-shortcut", "register"), false},
        {"main", plugin_command_key("window-state", "save_window_state"), false},
        {"main", plugin_command_key("updater", "check"), true},
        {"main", plugin_command_key("app", "framework_version"), true},
        {"main", plugin_command_key("notification", "notify"), true},
        {"main", plugin_command_key("process", "restart"), true},
        {"main", plugin_command_key("process", "exit"), false},
        // keys compare exactly: case, separators and the plugin form all matter
        {"main", "Backup_Dest_Begin", false},
        {"main", "backup-dest-begin", false},
        {"main", "allow-backup-dest-begin", false},
        {"main", "plugin:Event|listen", false},
        {"main", "plugin:event|Listen", false},
        {"main", "event|listen", false},
        {"main", "listen", false},
        {"main", "", false},
        {"Main", "backup_dest_begin", false},
        {"MAIN", plugin_command_key("event", "listen"), false},
        {"about", "backup_dest_begin", false},
        {"", "backup_dest_begin", false},
        {"main ", "backup_dest_begin", false},
        {"main", "no_such_command", false},
    };
    // command_allowed() is asked as well as admit(), so the short form cannot drift from the full
    // answer. Both use the default origin, the application's own.
    for (const auto& test : cases) {
        auto admission = list.admit(test.window, test.key);
        EXPECT_EQ(admission.admitted, test.allowed) << test.window << " " << test.key;
        EXPECT_EQ(list.command_allowed(test.window, test.key), test.allowed);
        if (!test.allowed) {
            // The key is repeated in the refusal exactly as it was given, with no trimming or
            // quoting. The empty key therefore yields "Command  not allowed by ACL" with two
            // spaces.
            EXPECT_EQ(admission.refusal, "Command " + test.key + " not allowed by ACL");
        } else {
            EXPECT_TRUE(admission.refusal.empty());
        }
    }
}

// Both pairs are admitted in the table above, so the false origin argument is the only thing that
// turns them into refusals. The refusal text is the same as for an unknown command and does not
// reveal the origin as the cause.
TEST(CommandAllowList, RemoteOriginsAreAdmittedToNothing) {
    auto list = CommandAllowList::built_in();
    EXPECT_FALSE(list.admit("main", "backup_dest_begin", false).admitted);
    EXPECT_FALSE(list.admit("vedud", "vedud_dismiss", false).admitted);
    EXPECT_EQ(list.admit("main", "backup_dest_begin", false).refusal,
              "Command backup_dest_begin not allowed by ACL");
}

// These counts pin the resolved table, so adding or dropping a permission makes this test fail
// until the numbers are changed on purpose.
TEST(CommandAllowList, ResolvedTableSizes) {
    auto list = CommandAllowList::built_in();
    EXPECT_EQ(application_command_names().size(), 102u);
    // A set drops duplicates, so reaching 102 again proves that no name is listed twice.
    EXPECT_EQ(
        std::set(application_command_names().begin(), application_command_names().end()).size(),
        102u);
    EXPECT_EQ(phone_build_command_names().size(), 26u);
    EXPECT_EQ(phone_build_command_names().front(), "fill_app_wrap_write");
    EXPECT_EQ(phone_build_command_names().back(), "share_limit_set");

    auto main_keys = list.keys_for_window("main");
    EXPECT_EQ(main_keys.size(), 202u);
    // Counting the "plugin:" prefix splits the 202 keys of "main" into 100 plugin keys and 102
    // others, the same number as the application command names.
    std::size_t plugin_keys = 0;
    for (const auto& key : main_keys) {
        plugin_keys += key.starts_with("plugin:") ? 1 : 0;
    }
    EXPECT_EQ(plugin_keys, 100u);

    // Comparing as sets leaves the order of the returned keys open. The small window gets exactly
    // these six, so an extra key fails the test just as a missing one does.
    auto vedud_keys = list.keys_for_window("vedud");
    EXPECT_EQ(std::set(vedud_keys.begin(), vedud_keys.end()),
              (std::set<std::string>{"vedud_dismiss", "plugin:event|emit", "plugin:event|emit_to",
                                     "plugin:event|listen", "plugin:event|unlisten",
                                     "plugin:window|start_dragging"}));
    // A command that both windows may call has one entry per window.
    EXPECT_EQ(list.commands().at("vedud_dismiss").size(), 2u);
    // at() throws when the key is absent, so a command that vanished from the table fails the test
    // instead of adding an empty entry.
    EXPECT_EQ(list.commands().at("backup_dest_begin").size(), 1u);

    EXPECT_EQ(permission_source_names().size(), 20u);
    EXPECT_EQ(core_default_permissions().size(), 9u);
}

// Each underscore becomes a dash and the prefix comes from the flag. These names are permission
// identifiers, not command keys: the first table shows "allow-backup-dest-begin" being refused as
// a key.
TEST(CommandAllowList, PermissionNames) {
    EXPECT_EQ(command_permission("backup_dest_begin", true), "allow-backup-dest-begin");
    EXPECT_EQ(command_permission("backup_dest_begin", false), "deny-backup-dest-begin");
    EXPECT_EQ(command_permission("open_url", true), "allow-open-url");
}

// Covers the scopes in three steps: which command carries which number, what each scope holds, and
// which paths one of them denies.
TEST(CommandAllowList, ScopesCarryTheDenyEntries) {
    auto list = CommandAllowList::built_in();
    const std::pair<std::string, int> scoped[] = {
        {"read_opened_file", 1},
        {"grant_file_picture", 2},
        {"trash_markdown_file", 3},
        {plugin_command_key("fs", "open"), 4},
        {plugin_command_key("fs", "write"), 4},
        {plugin_command_key("fs", "write_file"), 4},
        {plugin_command_key("fs", "stat"), 5},
        {plugin_command_key("fs", "read_dir"), 6},
        {plugin_command_key("fs", "lstat"), 7},
        {plugin_command_key("fs", "write_text_file"), 8},
        {plugin_command_key("fs", "exists"), 9},
        {plugin_command_key("fs", "mkdir"), 10},
        {plugin_command_key("fs", "rename"), 11},
        {plugin_command_key("fs", "remove"), 12},
    };
    for (const auto& [key, number] : scoped) {
        auto admission = list.admit("main", key);
        ASSERT_TRUE(admission.admitted) << key;
        // Compares addresses, not contents. An admission points at the scope kept in the list, so
        // the list must outlive it, and commands such as "open", "write" and "write_file" share
        // scope 4.
        EXPECT_EQ(admission.scope, list.scope(number)) << key;
    }
    // An admitted command without a scope yields null, so callers must test the pointer before
    // using it. Numbers just outside 1 to 12 also give null.
    EXPECT_EQ(list.admit("main", "backup_dest_begin").scope, nullptr);
    EXPECT_EQ(list.scope(0), nullptr);
    EXPECT_EQ(list.scope(13), nullptr);

    for (int number = 1; number <= 12; ++number) {
        const CommandScope* scope = list.scope(number);
        // ASSERT stops the test here because the pointer is dereferenced next; the size check
        // below likewise guards front() and back() against an empty list.
        ASSERT_NE(scope, nullptr);
        EXPECT_TRUE(scope->allow.empty());
        ASSERT_EQ(scope->deny.size(), 33u);
        EXPECT_EQ(scope->deny.front(), "$HOME/.ssh/**");
        EXPECT_EQ(scope->deny.back(), "$HOME/.cache/app.tessellarium/**");
    }
    // An empty allow list must appear as [] and not as null or a missing member. The double braces
    // build an object with one "path" member, the form each entry takes.
    auto json = list.scope(8)->to_json();
    EXPECT_EQ(json["allow"], nlohmann::json::array());
    EXPECT_EQ(json["deny"][0], nlohmann::json({{"path", "$HOME/.ssh/**"}}));

    // Only the home folder is filled in. expand_scope_pattern() yields nothing for a variable
    // whose folder is empty, so the denials below have to come from "$HOME" patterns.
    BaseDirectories directories{"/home/ada", "", "", "", ""};
    // The admission is a temporary, but the scope it points at belongs to `list`, so the reference
    // stays valid for the rest of the test.
    const CommandScope& write_text = *list.admit("main", "plugin:fs|write_text_file").scope;
    struct Case {
        const char* path;
        bool denied;
    };
    // The near misses matter as much as the hits: ".sshkeys" and "binder" only begin like a denied
    // name, and another user's ".ssh" lies outside the given home. A relative path is denied
    // whatever it names.
    const Case cases[] = {
        {"/home/ada/.ssh/authorized_keys", true},
        {"/home/ada/.ssh/keys/id_ed25519", true},
        {"/home/ada/.ssh/.hidden", true},
        {"/home/ada/Notes/../.ssh/config", true},
        {"/home/ada/bin", true},
        {"/home/ada/bin/tool", true},
        {"/home/ada/.config/app.tessellarium", true},
        {"/home/ada/.config/app.tessellarium/settings.json", true},
        {"/home/ada/.local/share/keyrings/login.keyring", true},
        {"/home/ada/Library/Application Support/app.tessellarium/x", true},
        {"relative/.ssh/id_rsa", true},
        {"/home/ada/Notes/today.md", false},
        {"/home/ada/.sshkeys/today.md", false},
        {"/home/ada/binder/today.md", false},
        {"/home/ada/.config/other/settings.json", false},
        {"/home/bob/.ssh/id_rsa", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(write_text.denies(test.path, directories), test.denied) << test.path;
    }
}

}  // namespace
}  // namespace tessellarium::context
