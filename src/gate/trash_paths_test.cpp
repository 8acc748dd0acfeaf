/*
 * Checks how a Markdown file is moved into its root's .trash folder, and which pictures beside
 * such a file may be granted, on real files in a temporary home. The fixture builds a deny scope
 * from the command deny patterns and an allow check around one root, and hands both to the
 * functions under test. Plain tests cover names, deny entries and extensions; fixture tests cover
 * name clashes, races and refusals. Tests may change root and allowed_root midway, since the
 * helpers read both at each call.
 */
#include "gate/trash_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "context/command_allow_list.h"

namespace tessellarium::markdown_paths {
namespace {

namespace fs = std::filesystem;

// Each test gets its own home with a Notes root inside, so tests share no files. The deny scope is
// built once in SetUp and stays fixed, while root and allowed_root are open to change.
class Trash : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/trash-XXXXXX";
        home = mkdtemp(pattern);
        root = home / "Notes";
        fs::create_directories(root / "notes");
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& pattern : context::command_scope_deny_patterns())
            entries.push_back({{"path", pattern}});
        // Every base directory lies below the temporary home, so deny patterns built on them point
        // there and not at the home of whoever runs the tests.
        context::BaseDirectories directories{
            home.string(), (home / ".config/app").string(), (home / ".local/share/app").string(),
            (home / ".config/app").string(), (home / ".cache/app").string()};
        deny = build_deny_scope(entries, directories);
        allowed_root = root;
    }
    // remove_all deletes symbolic links themselves and does not follow them.
    void TearDown() override { fs::remove_all(home); }

    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // caller goes on. An existing file is overwritten.
    void make_file(const fs::path& relative, const std::string& text = "x") {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }
    // The slash matters: with a base of /tmp/t/Notes, a bare prefix test would also let
    // /tmp/t/Notes2 through. The lambda reads allowed_root when it is called, not when it is made.
    ScopeAllows allows() {
        return [this](const fs::path& path) {
            auto text = path.string();
            auto base = allowed_root.string();
            return text == base || text.starts_with(base + "/");
        };
    }
    Status trash(std::string_view relative, std::string_view window = "main") {
        return trash_markdown_file(window, deny, allows(), root.string(), relative);
    }

    fs::path home;
    fs::path root;
    fs::path allowed_root;
    std::optional<DenyScope> deny;
};

// The 1000 names are the plain one, the numbers 2 to 999 and the given time, so 1 + 998 + 1. Index
// i below 999 carries number i + 1, with index 0 left plain. The number goes before the last
// extension only, and a name that merely starts with a dot counts as all stem, hence ".md 2".
TEST(TrashNames, CandidatesFollowTheStemAndExtension) {
    auto names = trash_candidate_names("plan.md", 1234);
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names[0], "plan.md");
    EXPECT_EQ(names[1], "plan 2.md");
    EXPECT_EQ(names[998], "plan 999.md");
    EXPECT_EQ(names[999], "plan 1234.md");
    EXPECT_EQ(trash_candidate_names("archive.tar.md", 1)[1], "archive.tar 2.md");
    EXPECT_EQ(trash_candidate_names(".md", 1)[1], ".md 2");
    EXPECT_EQ(trash_candidate_names("README", 1)[1], "README 2");
}

// A deny entry is either a string or an object with a "path", whose other keys are ignored; other
// shapes give one fixed error text. A well-formed entry with the unknown variable $NOWHERE yields
// no scope at all. In the extension checks only the last extension of the last path part counts,
// in either case.
TEST(TrashNames, DenyEntriesAndMarkdownPaths) {
    EXPECT_EQ(*read_deny_path("$HOME/.ssh/**"), "$HOME/.ssh/**");
    EXPECT_EQ(*read_deny_path({{"path", "/x"}, {"other", 1}}), "/x");
    EXPECT_EQ(read_deny_path(5).error(),
              "data did not match any variant of untagged enum DenyPath");
    EXPECT_EQ(read_deny_path({{"glob", "/x"}}).error(),
              "data did not match any variant of untagged enum DenyPath");
    EXPECT_FALSE(build_deny_scope(nlohmann::json::array({"$NOWHERE/x"}), {}));
    for (auto path : {"a.md", "b.MARKDOWN", "c.mdown", "d.Mkd", "e.txt"})
        EXPECT_TRUE(is_markdown_or_text_path(path)) << path;
    for (auto path : {"a.pdf", "md", "a.md/b", "a.md.bak"})
        EXPECT_FALSE(is_markdown_or_text_path(path)) << path;
}

TEST_F(Trash, ClashingNamesTakeTheNextNumber) {
    make_file("notes/plan.md", "1");
    make_file("other/plan.md", "2");
    make_file("third/plan.md", "3");
    make_file("archive.tar.md");
    ASSERT_TRUE(trash("notes/plan.md"));
    ASSERT_TRUE(trash("other/plan.md"));
    ASSERT_TRUE(trash("third/plan.md"));
    EXPECT_FALSE(fs::exists(root / "notes/plan.md"));
    std::ifstream first(root / ".trash/plan.md"), second(root / ".trash/plan 2.md"),
        third(root / ".trash/plan 3.md");
    std::string a, b, c;
    first >> a;
    second >> b;
    third >> c;
    // Each file holds its own digit, so "123" shows both that nothing was lost and that names were
    // given in the order of the calls.
    EXPECT_EQ(a + b + c, "123");
    make_file("archive.tar.md");
    ASSERT_TRUE(trash("archive.tar.md"));
    make_file("archive.tar.md");
    ASSERT_TRUE(trash("archive.tar.md"));
    EXPECT_TRUE(fs::exists(root / ".trash/archive.tar 2.md"));
}

// Calls move_to_trash directly, because a fixed time makes the last candidate name predictable.
TEST_F(Trash, AfterNineHundredNinetyNineNamesTheMillisecondFormThenNothing) {
    fs::create_directory(root / ".trash");
    std::ofstream(root / ".trash/a.md") << "taken";
    for (int number = 2; number <= 999; ++number) {
        fs::path taken = root / ".trash" / ("a " + std::to_string(number) + ".md");
        // A dangling link holds its name as well.
        if (number == 500)
            fs::create_symlink(root / "nowhere", taken);
        else
            std::ofstream(taken) << "taken";
    }
    // a.md and the numbers 2 to 999 are now taken, which leaves "a 1700000000123.md" as the one
    // free candidate.
    make_file("a.md", "mine");
    ASSERT_TRUE(move_to_trash(root / "a.md", root / ".trash", "a.md", *deny, 1700000000123));
    std::ifstream moved(root / ".trash/a 1700000000123.md");
    std::string text;
    moved >> text;
    EXPECT_EQ(text, "mine");
    EXPECT_TRUE(fs::is_symlink(root / ".trash/a 500.md"));

    // With the same time again all 1000 candidates are taken, so the move must fail and leave the
    // source where it was.
    make_file("a.md", "again");
    auto refused = move_to_trash(root / "a.md", root / ".trash", "a.md", *deny, 1700000000123);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "destination exists");
    EXPECT_TRUE(fs::exists(root / "a.md"));
}

TEST_F(Trash, NothingIsEverOverwrittenUnderRaces) {
    constexpr int files = 40;
    for (int index = 0; index < files; ++index)
        make_file("d" + std::to_string(index) + "/same.md", std::to_string(index));
    // Made beforehand so that the threads compete for names alone, not for creating the folder.
    fs::create_directory(root / ".trash");
    std::atomic<int> moved{0};
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 4; ++worker) {
        threads.emplace_back([&, worker] {
            // Worker 1 takes 1, 5, 9 up to 37; the four strides share out the 40 files without
            // overlap.
            for (int index = worker; index < files; index += 4) {
                if (trash("d" + std::to_string(index) + "/same.md"))
                    ++moved;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(moved, files);
    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(root / ".trash")) {
        std::ifstream stream(entry.path());
        std::string text;
        stream >> text;
        contents.insert(text);
    }
    // Every source held a different number, so 40 distinct texts mean that no move replaced
    // another's file.
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(files));
}

TEST_F(Trash, RefusedPathsAnswerForbiddenPath) {
    make_file("notes/a.md");
    make_file(".hidden/a.md");
    make_file("notes/a.pdf");
    fs::create_directories(root / "folder.md");
    fs::create_directories(home / "elsewhere");
    std::ofstream(home / "elsewhere/x.md") << "x";
    fs::create_symlink(home / "elsewhere", root / "linked");
    fs::create_symlink(root / "notes/a.md", root / "link.md");
    // In order: a hidden folder, "..", a leading ".", an absolute path, a wrong extension, an
    // empty path, a linked folder, a linked file, a folder with a Markdown name and a drive-letter
    // path. The answer is the same for all, so it does not tell which rule refused.
    const std::string_view refused[] = {".hidden/a.md", "notes/../notes/a.md",
                                        "./notes/a.md", "/etc/x.md",
                                        "notes/a.pdf",  "",
                                        "linked/x.md",  "link.md",
                                        "folder.md",    "C:\\x.md"};
    for (auto relative : refused)
        EXPECT_EQ(trash(relative).error(), "forbidden path") << relative;
    // The path is one that would pass; only the window name differs.
    EXPECT_EQ(trash("notes/a.md", "vedud").error(), "forbidden path");
    EXPECT_TRUE(fs::exists(root / "notes/a.md"));
    // Had the linked folder been followed, a .trash could have appeared beside its target.
    EXPECT_FALSE(fs::exists(home / "elsewhere/.trash"));
}

// The root must be absolute and free of "..", even where it leads back to the same folder. Next
// comes the allow check, and a permitted root that does not exist answers with the system's error
// instead of "forbidden path".
TEST_F(Trash, RootsAreCheckedBeforeAnyFile) {
    make_file("notes/a.md");
    EXPECT_EQ(trash_markdown_file("main", deny, allows(), "Notes", "notes/a.md").error(),
              "forbidden path");
    EXPECT_EQ(
        trash_markdown_file("main", deny, allows(), (root / "../Notes").string(), "notes/a.md")
            .error(),
        "forbidden path");
    allowed_root = home / "Other";
    EXPECT_EQ(trash("notes/a.md").error(), "forbidden path");
    EXPECT_EQ(trash_markdown_file("main", deny, allows(), (home / "Other/missing").string(), "a.md")
                  .error(),
              "No such file or directory (os error 2)");
    // A root inside a denied place.
    root = home / ".ssh";
    // The allow check now accepts this root, so the refusal below can come only from the deny
    // scope, which wins over it.
    allowed_root = root;
    make_file("key.md");
    EXPECT_EQ(trash("key.md").error(), "forbidden path");
    // Having no deny scope means refusal, not freedom from denials.
    EXPECT_EQ(trash_markdown_file("main", std::nullopt, allows(), root.string(), "key.md").error(),
              "forbidden path");
}

TEST_F(Trash, ATrashThatIsAFileIsRefused) {
    make_file("a.md");
    std::ofstream(root / ".trash") << "not a folder";
    EXPECT_EQ(trash("a.md").error(), "forbidden path");
    EXPECT_TRUE(fs::exists(root / "a.md"));
}

// Unlike the trash call, "." parts are accepted here and dropped from the returned path. Most
// refused pictures exist on disk, such as ../cat.png, so their place or type is what rules them
// out.
TEST_F(Trash, PictureGrantStaysBelowTheFileFolder) {
    make_file("a.md");
    make_file("img/cat.PNG");
    make_file(".assets/cat.png");
    make_file("img/cat.tiff");
    fs::create_symlink(root / "img", root / "imglink");
    std::ofstream(home / "cat.png") << "x";
    std::string file = (root / "a.md").string();
    EXPECT_EQ(check_file_picture(deny, allows(), file, "img/cat.PNG"), root / "img/cat.PNG");
    EXPECT_EQ(check_file_picture(deny, allows(), file, "./img/./cat.PNG"), root / "img/cat.PNG");
    for (auto picture : {"../cat.png", "/tmp/cat.png", ".assets/cat.png", "img/cat.tiff", "img/cat",
                         "imglink/cat.PNG", "img/missing.png"})
        EXPECT_FALSE(check_file_picture(deny, allows(), file, picture)) << picture;
    allowed_root = home / "Other";
    EXPECT_FALSE(check_file_picture(deny, allows(), file, "img/cat.PNG"));
    allowed_root = root;
    // The document is checked as well as the picture: a.pdf in place of a.md ends the grant.
    EXPECT_FALSE(check_file_picture(deny, allows(), (root / "a.pdf").string(), "img/cat.PNG"));
}

}  // namespace
}  // namespace tessellarium::markdown_paths
