/*
 * Runs the asset handler against real files in a temporary home folder and checks which requests
 * get bytes and which status the others get. The fixture lays out a notes folder, a denied key
 * folder, a link from one to the other, and a pipe and a folder named like pictures. The fixture
 * and the app share one scope object, so a grant added by the test counts from the next `get`.
 */
#include "asset_protocol/asset_protocol.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "framework/testing_app.h"

namespace tessellarium::asset_protocol {
namespace {

namespace fs = std::filesystem;

// The leading slash belongs to the URL and the path's own slashes are escaped: "/tmp/a b" becomes
// "/%2Ftmp%2Fa%20b".
std::string encoded(const fs::path& path) {
    std::string text = "/";
    // Unsigned, because isalnum is undefined for negative values and a sign-extended byte would
    // print more than two hex digits.
    for (unsigned char c : path.string()) {
        bool plain = std::isalnum(c) || c == '.' || c == '-' || c == '_';
        if (plain) {
            text.push_back(static_cast<char>(c));
        } else {
            // Room for '%', two digits and the closing zero.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            text += escape;
        }
    }
    return text;
}

class AssetProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "asset-protocol-XXXXXX").string();
        // Canonical, because the handler compares the real path of the open file; a link within
        // the temporary folder's own path would make the grants miss.
        root = fs::canonical(::mkdtemp(pattern.data()));
        fs::create_directories(root / "home/notes");
        fs::create_directories(root / "home/.ssh");
        write(root / "home/notes/cat picture.PNG", "png bytes");
        write(root / "home/notes/other.png", "other");
        write(root / "home/.ssh/id.png", "key");
        fs::create_symlink(root / "home/.ssh/id.png", root / "home/notes/link.png");
        ::mkfifo((root / "home/notes/pipe.png").c_str(), 0600);
        fs::create_directories(root / "home/notes/folder.png");
        app.folders.home = root / "home";
        app.managed().manage(scope);
        directories = {(root / "home").string(), (root / "data").string(),
                       (root / "local").string(), (root / "config").string(),
                       (root / "cache").string()};
    }
    void TearDown() override {
        // Taking an error code keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    HttpResponse get(const std::string& url_path) {
        // The variables are filled in from `directories`, so the real home folder plays no part.
        auto handler = make_asset_handler({"$HOME/.ssh/**", "$APPDATA/**"}, directories);
        return handler(app, {url_path, {}, "main"});
    }

    fs::path root;
    testing::FakeApp app;
    std::shared_ptr<fs_plugin::AssetScope> scope = std::make_shared<fs_plugin::AssetScope>();
    context::BaseDirectories directories;
};

TEST_F(AssetProtocolTest, ServesOnlyGrantedRegularFilesOutsideTheDenyList) {
    // The key, the link, the pipe and the folder are granted too, so their 403 must come from the
    // deny rule or the file type, not from a missing grant.
    scope->allow_file(root / "home/notes/cat picture.PNG");
    scope->allow_file(root / "home/.ssh/id.png");
    scope->allow_file(root / "home/notes/link.png");
    scope->allow_file(root / "home/notes/pipe.png");
    scope->allow_file(root / "home/notes/folder.png");

    auto served = get(encoded(root / "home/notes/cat picture.PNG"));
    EXPECT_EQ(served.status, 200);
    // The file ends in ".PNG", so this also shows that the type lookup ignores case.
    EXPECT_EQ(served.content_type, "image/png");
    EXPECT_EQ(std::string(served.body.begin(), served.body.end()), "png bytes");
    // The path written as it is, not encoded, names the same file.
    EXPECT_EQ(get((root / "home/notes/cat picture.PNG").string()).status, 200);

    struct Case {
        fs::path path;
        int status;
    };
    const Case cases[] = {
        {root / "home/notes/other.png", 403},  // never granted
        {root / "home/.ssh/id.png", 403},      // granted, but denied
        {root / "home/notes/link.png", 403},   // a link into the denied folder
        {root / "home/notes/pipe.png", 403},   // a pipe must not block the read
        {root / "home/notes/folder.png", 403},
        {root / "home/notes/missing.png", 404},
        {root / "home/notes/../notes/other.png", 403},
    };
    for (const auto& test : cases)
        EXPECT_EQ(get(encoded(test.path)).status, test.status) << test.path;
    // An empty path has no leading slash, and below, an encoded zero byte is refused as malformed.
    EXPECT_EQ(get("").status, 400);
    EXPECT_EQ(get("/%2Fa%00b.png").status, 400);

    // A folder grant reaches the files below it.
    scope->allow_directory(root / "home/notes", true);
    EXPECT_EQ(get(encoded(root / "home/notes/other.png")).status, 200);
    // The link lies in the granted folder, but the file it opens is the denied key.
    EXPECT_EQ(get(encoded(root / "home/notes/link.png")).status, 403);
}

}  // namespace
}  // namespace tessellarium::asset_protocol
