/*
 * Tests the path checks from the bottom up: the glob matcher, normalising and expanding by text,
 * and then the deny rule on real files. The first three tests work on strings alone. The others
 * use a fixture that builds a temporary home with links for each test and removes it afterwards,
 * because link resolution can only be seen on an actual file system. The deny patterns come from
 * the program's own configuration, so the rule is tested with the list it is configured with.
 */
#include "context/path_scope.h"

#include <filesystem>
#include <fstream>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "context/app_config.h"

namespace tessellarium::context {
namespace {

namespace fs = std::filesystem;

TEST(Glob, Matching) {
    struct Case {
        const char* pattern;
        const char* path;
        GlobOptions options;
        bool matches;
    };
    constexpr GlobOptions plain{};
    constexpr GlobOptions any_case{.ignore_case = true};
    constexpr GlobOptions literal_dot{.require_literal_leading_dot = true};
    const Case cases[] = {
        {"/home/a/.ssh/**", "/home/a/.ssh/id_rsa", plain, true},
        {"/home/a/.ssh/**", "/home/a/.ssh/sub/deeper/key", plain, true},
        {"/home/a/.ssh/**", "/home/a/.ssh", plain, false},
        {"/home/a/.ssh/**", "/home/a/.sshx/key", plain, false},
        {"/home/a/bin", "/home/a/bin", plain, true},
        {"/home/a/bin", "/home/a/bin/tool", plain, false},
        {"/home/a/*.md", "/home/a/notes.md", plain, true},
        {"/home/a/*.md", "/home/a/sub/notes.md", plain, false},
        {"/home/a/note?.md", "/home/a/note1.md", plain, true},
        {"/home/a/note?.md", "/home/a/note12.md", plain, false},
        {"/home/a/?", "/home/a/b/", plain, false},
        {"/home/a/Library/Application Support/x/**", "/home/a/Library/Application Support/x/y",
         plain, true},
        // Sets, and the escaped forms grants use for names holding wildcards.
        {"/x[[]1[]]/*", "/x[1]/y", plain, true},
        {"/x[[]1[]]/*", "/x1/y", plain, false},
        {"/a[*]", "/a*", plain, true},
        {"/a[*]", "/ab", plain, false},
        {"/a[!b]", "/ac", plain, true},
        {"/a[!b]", "/ab", plain, false},
        {"/a[b-d]", "/a/", plain, false},
        // Case, only when asked for.
        {"/Home/.SSH/**", "/home/.ssh/id", plain, false},
        {"/Home/.SSH/**", "/home/.ssh/id", any_case, true},
        // The literal-dot rule: a wildcard does not stand for a leading dot.
        {"/home/a/*", "/home/a/.profile", plain, true},
        {"/home/a/*", "/home/a/.profile", literal_dot, false},
        {"/home/a/.*", "/home/a/.profile", literal_dot, true},
        {"/home/a/**", "/home/a/.config/x", literal_dot, false},
        {"/home/a/**", "/home/a/docs/x", literal_dot, true},
        {"relative/**", "/relative/x", plain, false},
        // Window labels are matched by the same glob.
        {"main", "main", plain, true},
        {"main", "vedud", plain, false},
    };
    // The message prints pattern, path and both options, because rows that differ only in options
    // could not otherwise be told apart.
    for (const auto& test : cases) {
        EXPECT_EQ(glob_match(test.pattern, test.path, test.options), test.matches)
            << test.pattern << " ~ " << test.path << " case " << test.options.ignore_case << " dot "
            << test.options.require_literal_leading_dot;
    }
}

// No file needs to exist here. In the first case "c" is dropped by the ".." after it, and the
// doubled and trailing slashes vanish.
TEST(ScopePaths, NormalizeByText) {
    EXPECT_EQ(normalize_absolute_path("/a/./b//c/../d/"), "/a/b/d");
    EXPECT_EQ(normalize_absolute_path("/../../etc"), "/etc");
    EXPECT_EQ(normalize_absolute_path("/"), "/");
    EXPECT_FALSE(normalize_absolute_path("a/b").has_value());
    // The length of 4 keeps the NUL inside the view. Built from the bare literal, the view would
    // end at "/a", a valid path.
    EXPECT_FALSE(normalize_absolute_path(std::string_view("/a\0b", 4)).has_value());
}

TEST(ScopePaths, ExpandKnownVariablesOnly) {
    // The home folder ends in a slash on purpose: the results below must not contain "//".
    BaseDirectories directories{"/home/ada/", "/data", "/local", "/config", "/cache"};
    EXPECT_EQ(expand_scope_pattern("$HOME/.ssh/**", directories), "/home/ada/.ssh/**");
    EXPECT_EQ(expand_scope_pattern("$APPLOCALDATA/**", directories), "/local/**");
    EXPECT_EQ(expand_scope_pattern("$APPDATA/**", directories), "/data/**");
    EXPECT_EQ(expand_scope_pattern("$HOME", directories), "/home/ada");
    EXPECT_FALSE(expand_scope_pattern("$HOMEX/**", directories).has_value());
    EXPECT_FALSE(expand_scope_pattern("$DESKTOP/**", directories).has_value());
    EXPECT_FALSE(expand_scope_pattern("/etc/**", directories).has_value());
    // All folders are empty here, and an unset home must not produce a pattern that starts at the
    // root.
    BaseDirectories no_home{};
    EXPECT_FALSE(expand_scope_pattern("$HOME/**", no_home).has_value());
}

// The one deny rule, on a small home: the denied folders, a granted notes folder, and links from
// the notes folder to the denied ones (a folder, a file, a dangling one and a chain).
class DenyRuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X characters, so it needs a mutable string and
        // not a constant.
        std::string pattern = (fs::temp_directory_path() / "deny-rule-XXXXXX").string();
        // The root is made canonical because the temporary folder may itself lie behind a link;
        // resolved paths could then not be compared with ones built from home_.
        root_ = fs::canonical(::mkdtemp(pattern.data()));
        home_ = (root_ / "home").string();
        fs::create_directories(root_ / "home/.ssh");
        fs::create_directories(root_ / "home/notes/sub");
        fs::create_directories(root_ / "data");
        std::ofstream(root_ / "home/.ssh/id_ed25519") << "secret";
        fs::create_directory_symlink(root_ / "home/.ssh", root_ / "home/notes/keys");
        fs::create_symlink(root_ / "home/.ssh/id_ed25519", root_ / "home/notes/key.png");
        // The target is never created, so this link dangles: writing through it would create a
        // file inside ".ssh".
        fs::create_symlink(root_ / "home/.ssh/authorized_keys", root_ / "home/notes/dangling");
        // A relative target is read from the link's own folder, so "chain" leads to "notes/keys"
        // and from there to ".ssh", two hops in all.
        fs::create_symlink("keys", root_ / "home/notes/chain");
        // From "home/notes/sub" the two ".." steps reach "home", so this link also ends in ".ssh".
        fs::create_directory_symlink("../../.ssh", root_ / "home/notes/sub/up");
        // The local, config and cache folders are only named, never created; expansion needs an
        // absolute path, not an existing folder.
        directories_ = {home_, (root_ / "data").string(), (root_ / "local").string(),
                        (root_ / "config").string(), (root_ / "cache").string()};
    }
    // remove_all() deletes links themselves and does not follow them.
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    std::string home_;
    BaseDirectories directories_;
};

TEST_F(DenyRuleTest, MatchesAsWrittenAndAsResolved) {
    auto config = make_app_config(configured_build_settings());
    std::vector<std::string> unknown;
    DenyRule rule = DenyRule::expand(config.asset_scope_deny, directories_, &unknown);
    // Each configured pattern must start with one of the five known variables, since one that does
    // not would be left out of the rule and protect nothing.
    EXPECT_TRUE(unknown.empty());
    struct Case {
        std::string path;
        bool denied;
    };
    // The allowed rows include files and folders that do not exist yet, so a missing path alone is
    // no reason to deny. In "keys/../x/../.ssh/config" the text form stays under "notes" and
    // passes; following "keys" first leads back to the home folder and on to ".ssh". The last row
    // has 11 characters, a NUL and "/x", hence the length of 14.
    const Case cases[] = {
        {home_ + "/notes/a.md", false},
        {home_ + "/notes/sub/new.md", false},
        {home_ + "/notes/missing/deeper.md", false},
        {home_ + "/.ssh/id_ed25519", true},
        {home_ + "/.ssh/.hidden", true},
        {home_ + "/.SSH/id_ed25519", true},
        {home_ + "/notes/../.ssh/id_ed25519", true},
        {home_ + "/notes/key.png", true},
        {home_ + "/notes/keys/id_ed25519", true},
        {home_ + "/notes/keys/new-file", true},
        {home_ + "/notes/keys/missing/deeper", true},
        {home_ + "/notes/keys/../x/../.ssh/config", true},
        {home_ + "/notes/dangling", true},
        {home_ + "/notes/chain/id_ed25519", true},
        {home_ + "/notes/sub/up/config", true},
        {directories_.app_data + "/db.sqlite", true},
        {home_ + "/.gnupg/secring.gpg", true},
        {home_ + "/.local/share/keyrings/login.keyring", true},
        {"notes/a.md", true},
        {home_ + std::string("/notes/a.md\0/x", 14), true},
    };
    for (const auto& test : cases)
        EXPECT_EQ(rule.matches(test.path), test.denied) << test.path;
}

TEST_F(DenyRuleTest, ResolvesLinksBeforeClimbing) {
    // "keys/.." climbs from the link's target, as the kernel does, not back into "notes".
    EXPECT_EQ(resolve_scope_path(home_ + "/notes/keys/../x"), home_ + "/x");
    // The target's path comes back although no such file exists, which is what lets the rule deny
    // a create through the link.
    EXPECT_EQ(resolve_scope_path(home_ + "/notes/dangling"), home_ + "/.ssh/authorized_keys");
    // A missing folder is kept as plain text, so the ".." after it simply removes it again.
    EXPECT_EQ(resolve_scope_path(home_ + "/notes/missing/../a.md"), home_ + "/notes/a.md");
    // The link names itself, so the walk meets it again on every hop until the limit ends it with
    // no result.
    fs::create_symlink("loop", root_ / "home/notes/loop");
    EXPECT_FALSE(resolve_scope_path(home_ + "/notes/loop/x").has_value());
    EXPECT_FALSE(resolve_scope_path("notes").has_value());
}

}  // namespace
}  // namespace tessellarium::context
