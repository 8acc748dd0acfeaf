#include "context/path_scope.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "context/app_config.h"

namespace tessellarium::context {
namespace {

TEST(Glob, Matching) {
    struct Case {
        const char* pattern;
        const char* path;
        bool literal_dot;
        bool matches;
    };
    const Case cases[] = {
        {"/home/a/.ssh/**", "/home/a/.ssh/id_rsa", false, true},
        {"/home/a/.ssh/**", "/home/a/.ssh/sub/deeper/key", false, true},
        {"/home/a/.ssh/**", "/home/a/.ssh", false, false},
        {"/home/a/.ssh/**", "/home/a/.sshx/key", false, false},
        {"/home/a/bin", "/home/a/bin", false, true},
        {"/home/a/bin", "/home/a/bin/tool", false, false},
        {"/home/a/*.md", "/home/a/notes.md", false, true},
        {"/home/a/*.md", "/home/a/sub/notes.md", false, false},
        {"/home/a/note?.md", "/home/a/note1.md", false, true},
        {"/home/a/note?.md", "/home/a/note12.md", false, false},
        {"/home/**/key", "/home/key", false, true},
        {"/home/**/key", "/home/a/b/key", false, true},
        {"/home/a/Library/Application Support/x/**", "/home/a/Library/Application Support/x/y",
         false, true},
        // The literal-dot rule: a wildcard does not stand for a leading dot.
        {"/home/a/*", "/home/a/.profile", false, true},
        {"/home/a/*", "/home/a/.profile", true, false},
        {"/home/a/.*", "/home/a/.profile", true, true},
        {"/home/a/**", "/home/a/.config/x", true, false},
        {"/home/a/**", "/home/a/docs/x", true, true},
        {"relative/**", "/relative/x", false, false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(glob_match(test.pattern, test.path,
                             GlobOptions{.require_literal_leading_dot = test.literal_dot}),
                  test.matches)
            << test.pattern << " ~ " << test.path;
    }
}

TEST(PathScope, NormalizesByText) {
    EXPECT_EQ(normalize_absolute_path("/a/./b//c/../d/"), "/a/b/d");
    EXPECT_EQ(normalize_absolute_path("/../../etc"), "/etc");
    EXPECT_EQ(normalize_absolute_path("/"), "/");
    EXPECT_FALSE(normalize_absolute_path("a/b").has_value());
    EXPECT_FALSE(normalize_absolute_path(std::string_view("/a\0b", 4)).has_value());
}

TEST(PathScope, ExpandsKnownVariablesOnly) {
    BaseDirectories directories{"/home/ada/", "/data", "/local", "/config", "/cache"};
    EXPECT_EQ(expand_scope_pattern("$HOME/.ssh/**", directories), "/home/ada/.ssh/**");
    EXPECT_EQ(expand_scope_pattern("$APPLOCALDATA/**", directories), "/local/**");
    EXPECT_EQ(expand_scope_pattern("$APPDATA/**", directories), "/data/**");
    EXPECT_EQ(expand_scope_pattern("$HOME", directories), "/home/ada");
    EXPECT_FALSE(expand_scope_pattern("$HOMEX/**", directories).has_value());
    EXPECT_FALSE(expand_scope_pattern("$DESKTOP/**", directories).has_value());
    EXPECT_FALSE(expand_scope_pattern("/etc/**", directories).has_value());
    BaseDirectories no_home{};
    EXPECT_FALSE(expand_scope_pattern("$HOME/**", no_home).has_value());
}

class AssetScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("tessellarium-scope-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "home/.ssh");
        std::filesystem::create_directories(root_ / "home/Pictures");
        std::ofstream(root_ / "home/.ssh/id_ed25519") << "secret";
        std::ofstream(root_ / "home/Pictures/cat.png") << "picture";
        home_ = (root_ / "home").string();
        directories_ = {home_, root_ / "data", root_ / "local", root_ / "config", root_ / "cache"};
        auto config = make_app_config(configured_build_settings());
        scope_ =
            AssetProtocolScope(config.asset_scope_allow, config.asset_scope_deny, directories_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
    std::string home_;
    BaseDirectories directories_;
    AssetProtocolScope scope_;
};

TEST_F(AssetScopeTest, ServesNothingUntilGranted) {
    EXPECT_FALSE(scope_.serves(home_ + "/Pictures/cat.png"));
    scope_.grant_file(home_ + "/Pictures/cat.png");
    EXPECT_TRUE(scope_.serves(home_ + "/Pictures/cat.png"));
    EXPECT_TRUE(scope_.serves(home_ + "/Pictures/./cat.png"));
    EXPECT_FALSE(scope_.serves(home_ + "/Pictures/dog.png"));
    EXPECT_FALSE(scope_.serves("Pictures/cat.png"));
}

TEST_F(AssetScopeTest, GrantedFileUnderSshStaysUnserved) {
    const std::string key = home_ + "/.ssh/id_ed25519";
    scope_.grant_file(key);
    EXPECT_FALSE(scope_.serves(key));
    // The same file reached through "..", or through a link from a granted place.
    scope_.grant_file(home_ + "/Pictures/../.ssh/id_ed25519");
    EXPECT_FALSE(scope_.serves(home_ + "/Pictures/../.ssh/id_ed25519"));
    std::filesystem::create_symlink(key, root_ / "home/Pictures/key.png");
    scope_.grant_file(home_ + "/Pictures/key.png");
    EXPECT_FALSE(scope_.serves(home_ + "/Pictures/key.png"));
    std::filesystem::create_directory_symlink(root_ / "home/.ssh", root_ / "home/Pictures/album");
    scope_.grant_file(home_ + "/Pictures/album/id_ed25519");
    EXPECT_FALSE(scope_.serves(home_ + "/Pictures/album/id_ed25519"));
}

TEST_F(AssetScopeTest, OwnDataFoldersStayUnserved) {
    for (const auto& path :
         {directories_.app_data + "/db.sqlite", directories_.app_local_data + "/own-storage.json",
          directories_.app_config + "/x", directories_.app_cache + "/y",
          home_ + "/.gnupg/secring.gpg", home_ + "/.config/gh/hosts.yml",
          home_ + "/.local/share/keyrings/login.keyring"}) {
        scope_.grant_file(path);
        EXPECT_FALSE(scope_.serves(path)) << path;
    }
}

TEST(PathScope, DenyEntriesIgnoreTheLiteralDotRule) {
    BaseDirectories directories{"/home/ada", "/d", "/l", "/c", "/k"};
    PathScope scope({"$HOME/**"}, {"$HOME/.ssh/**"}, directories,
                    GlobOptions{.require_literal_leading_dot = true});
    EXPECT_TRUE(scope.denied("/home/ada/.ssh/.hidden-key"));
    EXPECT_TRUE(scope.allowed("/home/ada/Notes/a.md"));
    EXPECT_FALSE(scope.allowed("/home/ada/.profile"));
    EXPECT_TRUE(
        PathScope({}, {"$NOWHERE/**"}, directories, GlobOptions{}).unknown_patterns().size() == 1);
}

}  // namespace
}  // namespace tessellarium::context
