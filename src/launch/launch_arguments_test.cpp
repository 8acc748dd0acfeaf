/*
 * Pins down the argument rules with tables of inputs and expected results, then checks path
 * normalizing against real folders and links under /tmp. The queue test uses its own PendingOpens,
 * so the shared list stays untouched.
 */
#include "launch/launch_arguments.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace tessellarium {
namespace {

TEST(LaunchArguments, LooksLikeUrl) {
    struct Case {
        const char* text;
        bool url;
    };
    // The rejected rows break the rules in different ways: too short a scheme, a first character
    // that is no letter, an underscore, a slash before the colon, or no colon. The row ab: passes
    // because nothing has to follow the colon.
    for (auto [text, url] : std::initializer_list<Case>{
             {"https://example.com/a.md", true},
             {"tessellarium://note/1", true},
             {"mailto:someone@example.com", true},
             {"git+ssh://host/repo", true},
             {"a.b-c+d:rest", true},
             {"C:\\notes\\a.md", false},  // one letter before the colon: a drive
             {"C:/notes/a.md", false},
             {"ab:", true},
             {"1ab:x", false},
             {"ab_c:x", false},
             {"./a:b.md", false},
             {"dir/x:y.md", false},
             {"no colon.md", false},
             {":start", false},
             {"", false},
         }) {
        EXPECT_EQ(looks_like_url(text), url) << text;
    }
}

TEST(LaunchArguments, MarkdownOrTextByExtension) {
    for (const char* yes : {"a.md", "/x/b.MARKDOWN", "c.mdown", "d.MkD", "e.txt", "dir.v2/f.md"})
        EXPECT_TRUE(is_markdown_or_text(yes)) << yes;
    // Here md has no dot, notes.md/ ends in an empty name, dir.md/file has its dot in the folder,
    // and a.md.bak counts by its last extension alone.
    for (const char* no :
         {"a.pdf", "md", "/x/notes.md/", "dir.md/file", "a.md.bak", "a.", "a.m\xff"})
        EXPECT_FALSE(is_markdown_or_text(no)) << no;
}

TEST(LaunchArguments, AbsolutizeAgainstTheSendersFolder) {
    // Only b.MARKDOWN, sub/d.txt and with|bar.md are relative file names, so only they gain /work.
    std::vector<std::string> arguments = {"tessellarium", "b.MARKDOWN",         "-x",
                                          "--vedud",      "https://e.com/a.md", "/abs/c.md",
                                          "sub/d.txt",    "with|bar.md"};
    EXPECT_EQ(absolutize_launch_args(arguments, "/work"),
              (std::vector<std::string>{"tessellarium", "/work/b.MARKDOWN", "-x", "--vedud",
                                        "https://e.com/a.md", "/abs/c.md", "/work/sub/d.txt",
                                        "/work/with|bar.md"}));
    EXPECT_EQ(absolutize_launch_args(arguments, ""), arguments);
}

TEST(LaunchArguments, QueueSkipsProgramUrlsOtherFilesAndDeepLinkLaunches) {
    PendingOpens pending;
    queue_pending_opens(
        {"/bin/t", "/a.md", "https://x.org/b.md", "/c.pdf", "-v", "/d.txt", "/a.md"}, pending);
    // The repeated /a.md comes back twice: the queue keeps the order and does not remove
    // duplicates.
    EXPECT_EQ(pending.take(), (std::vector<std::string>{"/a.md", "/d.txt", "/a.md"}));
    EXPECT_TRUE(pending.take().empty());

    // The link comes after the file and in capitals, and still keeps the file from being queued.
    queue_pending_opens({"/bin/t", "/a.md", "TESSELLARIUM://note/1"}, pending);
    EXPECT_TRUE(pending.take().empty());
    // The program path is never a file to open, even when it looks like one.
    queue_pending_opens({"/bin/t.md"}, pending);
    EXPECT_TRUE(pending.take().empty());
}

TEST(LaunchArguments, InvalidUnicodeArgumentsAreDropped) {
    EXPECT_TRUE(is_valid_utf8("grüße ✓ 𝄞"));
    for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "\xf4\x90\x80\x80"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    // One bad byte drops the whole argument; the others keep their order.
    EXPECT_EQ(valid_unicode_arguments({"/bin/t", "bad\xff.md", "ok.md"}),
              (std::vector<std::string>{"/bin/t", "ok.md"}));
}

TEST(LaunchArguments, OpenedPathsAreNormalLinkResolvedAndAbsolute) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/launch-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    // Resolved at once, since /tmp may itself be a link, which would make the expected strings
    // differ.
    fs::path base = fs::canonical(pattern);
    fs::create_directories(base / "real" / "inner");
    fs::create_directory_symlink(base / "real", base / "linked");
    // Gives ".." two possible readings: deep/../y.md is y.md in the base folder when read
    // lexically, but real/y.md if the link were followed first.
    fs::create_directory_symlink(base / "real" / "inner", base / "deep");
    std::string real = (base / "real").string();
    std::string linked = (base / "linked").string();
    struct Case {
        std::string given;
        std::string queued;
    };
    const Case cases[] = {
        // The file need not exist: the links of the folders that do are still resolved.
        {linked + "/new.md", real + "/new.md"},
        {linked + "/./gone/../new.md", real + "/new.md"},
        {real + "/../linked/x.txt", real + "/x.txt"},
        // Lexical before links: ".." takes away the name written before it, as the shell does,
        // not a step up from the link's target.
        {(base / "deep").string() + "/../y.md", (base / "y.md").string()},
        {"relative/a.md", "relative/a.md"},
    };
    for (const auto& [given, queued] : cases)
        EXPECT_EQ(normalize_opened_path(given), queued) << given;
    // remove_all deletes the links themselves and does not follow them.
    fs::remove_all(base);
}

}  // namespace
}  // namespace tessellarium
