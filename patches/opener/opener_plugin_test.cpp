/*
 * Checks which addresses and paths an opener scope lets through, how a path becomes a file
 * address, and how scopes are assembled for a window and command. Scopes are built from JSON
 * entries by the same reader the lookup relies on, then passed to the URL and path checks, whose
 * results are compared as success or as exact error text. The cases share no state: each builds
 * its own scope from a fixed home folder.
 */
#include "opener_plugin.h"

#include <gtest/gtest.h>

namespace tessellarium::opener {
namespace {

// The read results are dereferenced unchecked, so pass only entries that can be read; unreadable
// ones are tested by calling the reader directly.
OpenerScope scope_of(std::vector<nlohmann::json> allow, std::vector<nlohmann::json> deny) {
    context::BaseDirectories directories{"/home/me", "", "", "", ""};
    OpenerScope scope;
    for (const auto& entry : allow)
        scope.allow.push_back(*read_scope_entry(entry, directories));
    for (const auto& entry : deny)
        scope.deny.push_back(*read_scope_entry(entry, directories));
    return scope;
}

TEST(OpenerFileUri, EscapesEverythingThatWouldChangeTheAddress) {
    EXPECT_EQ(file_uri("/home/me/a-b_c.~1/x.pdf"), "file:///home/me/a-b_c.~1/x.pdf");
    // Here "%" becomes %25, the space %20, "#" %23 and "?" %3F, while the slashes and the dot stay
    // as they are.
    EXPECT_EQ(file_uri("/home/me/50% #1?.md"), "file:///home/me/50%25%20%231%3F.md");
    // Escaping goes byte by byte: the two UTF-8 bytes of one letter give two escapes.
    EXPECT_EQ(file_uri("/t/\xc3\xa9"), "file:///t/%C3%A9");
}

TEST(OpenerScope, UrlEntriesAllowDenyAndPrograms) {
    auto scope = scope_of({{{"url", "https://**"}}}, {{{"url", "https://bad.example/**"}}});
    EXPECT_TRUE(check_open_url(scope, "https://good.example/x", std::nullopt));
    // An entry without "app" accepts the name "inAppBrowser" as well as no name, but refuses
    // "firefox" below.
    EXPECT_TRUE(check_open_url(scope, "https://good.example/x", std::string("inAppBrowser")));
    EXPECT_EQ(check_open_url(scope, "https://good.example/x", std::string("firefox")).error(),
              "Not allowed to open url https://good.example/x with firefox");
    // This address matches both lists, so the case pins that a deny entry wins over an allow
    // entry.
    EXPECT_EQ(check_open_url(scope, "https://bad.example/x", std::nullopt).error(),
              "Not allowed to open url https://bad.example/x");
    EXPECT_FALSE(check_open_url(OpenerScope{}, "https://good.example/x", std::nullopt));
    auto any = scope_of({{{"url", "https://**"}, {"app", true}}}, {});
    EXPECT_TRUE(check_open_url(any, "https://a/", std::string("firefox")));
    auto named = scope_of({{{"url", "https://**"}, {"app", "firefox"}}}, {});
    EXPECT_TRUE(check_open_url(named, "https://a/", std::string("firefox")));
    EXPECT_FALSE(check_open_url(named, "https://a/", std::string("chromium")));
}

TEST(OpenerScope, PathEntriesAndUnreadableEntries) {
    auto scope = scope_of({{{"path", "$HOME/docs/**"}}, {{"path", "$NOWHERE/**"}}}, {});
    EXPECT_TRUE(check_open_path(scope, "/home/me/docs/a.pdf", std::nullopt, false));
    EXPECT_EQ(check_open_path(scope, "/etc/passwd", std::nullopt, false).error(),
              "Not allowed to open path /etc/passwd");
    // A path entry never answers for a URL check, even when the text would match its pattern.
    EXPECT_FALSE(check_open_url(scope, "/home/me/docs/a.pdf", std::nullopt));
    EXPECT_EQ(read_scope_entry(5, {}).error(),
              "data did not match any variant of untagged enum EntryRaw");
    EXPECT_EQ(read_application(5).error(),
              "data did not match any variant of untagged enum Application");
    EXPECT_TRUE(application_matches(Application{}, std::nullopt));
    EXPECT_FALSE(application_matches(Application{}, std::string("x")));
    // An explicit false refuses even a call that names no program, unlike the default two lines
    // up, which accepts it.
    EXPECT_FALSE(application_matches(Application{false}, std::nullopt));
}

TEST(OpenerScope, LookupReadsTheCommandScopeThenTheGlobalOne) {
    context::BaseDirectories directories{"/home/me", "", "", "", ""};
    CommandScopeSource commands = [](std::string_view window,
                                     std::string_view command) -> std::optional<nlohmann::json> {
        if (window == "main" && command == "plugin:opener|open_path")
            return nlohmann::json{{"allow", {{{"path", "$HOME/docs/**"}}}},
                                  {"deny", {{{"path", "$HOME/docs/private/**"}}}}};
        if (command == "plugin:opener|open_url")
            return nlohmann::json{{"allow", {5}}};
        return std::nullopt;
    };
    auto lookup =
        make_scope_lookup(commands, directories, {{"allow", {{{"path", "$HOME/shared/**"}}}}});
    auto scope = lookup("main", "plugin:opener|open_path");
    ASSERT_TRUE(scope) << scope.error();
    EXPECT_TRUE(check_open_path(*scope, "/home/me/docs/a.pdf", std::nullopt, false));
    EXPECT_TRUE(check_open_path(*scope, "/home/me/shared/b.pdf", std::nullopt, false));
    // The file matches the allowed docs pattern too; only the deny entry keeps it out.
    EXPECT_FALSE(check_open_path(*scope, "/home/me/docs/private/c.pdf", std::nullopt, false));

    // Another window gets only the global scope.
    auto other = lookup("vedud", "plugin:opener|open_path");
    ASSERT_TRUE(other);
    EXPECT_FALSE(check_open_path(*other, "/home/me/docs/a.pdf", std::nullopt, false));
    EXPECT_TRUE(check_open_path(*other, "/home/me/shared/b.pdf", std::nullopt, false));

    auto unreadable = lookup("main", "plugin:opener|open_url");
    // One unreadable entry fails the whole lookup instead of being skipped.
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "data did not match any variant of untagged enum EntryRaw");
}

}  // namespace
}  // namespace tessellarium::opener
