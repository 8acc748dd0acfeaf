/*
 * Checks that glob escaping round-trips, then takes one scope over a real temporary folder through
 * a grant, a link, a forbidden pattern and a deny rule.
 */
#include "fs_plugin/file_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fs_plugin/fs_plugin.h"

namespace tessellarium::fs_plugin {
namespace {

namespace fs = std::filesystem;

TEST(ScopeGlob, EscapedPathsMatchOnlyThemselves) {
    EXPECT_EQ(unescape_glob(escape_glob("/a*b?[c]")), "/a*b?[c]");
    EXPECT_TRUE(context::glob_match(escape_glob("/x[1]*?"), "/x[1]*?"));
    // Unescaped, the pattern would match this text: "[1]" takes the 1, "*" the a and "?" the b.
    EXPECT_FALSE(context::glob_match(escape_glob("/x[1]*?"), "/x1ab"));
}

TEST(FileScopes, GrantsDenyEntriesAndLinks) {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/file-scope-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "notes/sub");
    fs::create_directories(root / "secret");
    std::ofstream(root / "secret/key.md") << "k";
    fs::create_symlink(root / "secret/key.md", root / "notes/link.md");
    FsScope scope;
    int events = 0;
    scope.listen([&](const fs::path&) { ++events; });
    scope.allow_directory(root / "notes", true);
    EXPECT_EQ(events, 1);
    // The file does not exist; a grant also covers entries yet to be created.
    EXPECT_TRUE(scope.is_allowed(root / "notes/sub/a.md"));
    EXPECT_FALSE(scope.is_allowed(root / "other.md"));
    EXPECT_FALSE(scope.is_allowed("relative.md"));
    // A link inside the grant that leads out of it is judged by its target.
    EXPECT_FALSE(scope.is_allowed(root / "notes/link.md"));
    scope.forbid_pattern(escape_glob((root / "notes/sub").string()) + "/**");
    EXPECT_FALSE(scope.is_allowed(root / "notes/sub/a.md"));
    // The scope's grant covers both names below, so the differing answers come from the deny rule
    // alone.
    context::DenyRule deny({escape_glob(root.string()) + "/notes/*.md"});
    EXPECT_FALSE(fs_command_allows(scope, deny, root / "notes/a.md"));
    EXPECT_TRUE(fs_command_allows(scope, deny, root / "notes/a.txt"));
    EXPECT_EQ(forbidden_path_text("/x"), "forbidden path: /x");
    fs::remove_all(root);
}

}  // namespace
}  // namespace tessellarium::fs_plugin
