/*
 * Runs the installer on real files in a temporary folder and starts the written launcher through a
 * real shell, so that quoting, file modes and exit codes are checked as a user would meet them.
 * The fixture lays out a home, a data folder and a resource folder for a given name and derives
 * `paths` from them; a test that calls `make_home` again moves on to new folders under the same
 * root. The test that runs the real client needs Node.js 20 or newer in one of the system folders
 * it puts on PATH.
 */
#include "cli_install/cli_install.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessellarium::cli_install {
namespace {

struct CommandOutput {
    // Stays -1 when the command could not be started or was ended by a signal, so it matches no
    // expected exit status.
    int status = -1;
    std::string output;
};

CommandOutput run_command(const std::string& command) {
    CommandOutput result;
    // popen hands over standard output only; standard error is joined to it because the launcher
    // prints its Node.js message there.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> chunk{};
    // A count of 0, at the end of the output or on an error, ends the loop. The pipe is drained
    // before pclose waits, so the command cannot hang on a full pipe.
    while (std::size_t count = std::fread(chunk.data(), 1, chunk.size(), pipe))
        result.output.append(chunk.data(), count);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A file that cannot be opened reads as an empty string, which the concurrent reader further down
// allows for.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_text(const std::filesystem::path& path, std::string_view text, mode_t mode = 0644) {
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the whole text is written before
    // the mode is set.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

struct stat status_of(const std::filesystem::path& path) {
    // The word `struct` is needed because the function of the same name hides the type.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

// A temporary home, the app's folders inside it and the shipped client as the resource.
class CliInstallTest : public ::testing::Test {
protected:
    void SetUp() override { make_home("home"); }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void make_home(const std::string& name) {
        // The root is made once per test; later calls put another home beside the first, and
        // `TearDown` removes them together.
        if (root.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "cli-install-XXXXXX").string();
            // mkdtemp replaces the X characters in place, so the string must be writable and
            // afterwards holds the real folder name.
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            root = pattern;
        }
        folders.home = root / name;
        folders.local_data = folders.home / ".local" / "share" / "app.tessellarium";
        folders.resources = root / (name + " resources");
        std::filesystem::create_directories(folders.home);
        std::filesystem::create_directories(folders.resources);
        std::filesystem::copy_file(CLI_TEST_CLIENT_SCRIPT, folders.resources / "zq.mjs",
                                   std::filesystem::copy_options::overwrite_existing);
        // Taken without a check because all three folders were set above, which is all that
        // `cli_paths` asks for.
        paths = *cli_paths(folders);
    }

    // Runs the launcher the way a user's shell would, with Node.js found on PATH.
    CommandOutput run_launcher(const std::filesystem::path& launcher, const std::string& path,
                               const std::string& arguments) {
        // The assignment in front of the command changes PATH for the launcher alone, so its
        // search for `node` sees just the given folders.
        return run_command("PATH=" + *shell_single_quoted(path) + " " +
                           *shell_single_quoted(launcher.string()) + " " + arguments);
    }

    std::filesystem::path root;
    CliFolders folders;
    CliPaths paths;
};

TEST(CliQuoting, SingleQuotesAndRefusedBreaks) {
    EXPECT_EQ(shell_single_quoted("/home/a b/zq.mjs"), "'/home/a b/zq.mjs'");
    // The C++ literal doubles the backslash; the shell text is 'it'\''s'.
    EXPECT_EQ(shell_single_quoted("it's"), "'it'\\''s'");
    // Between single quotes a shell leaves dollar signs, backticks and double quotes alone, so
    // only the outer quotes are added.
    EXPECT_EQ(shell_single_quoted("$HOME `x` \"q\" %PATH%"), "'$HOME `x` \"q\" %PATH%'");
    EXPECT_EQ(shell_single_quoted("a\nb"), std::nullopt);
    EXPECT_EQ(shell_single_quoted("a\rb"), std::nullopt);
}

TEST(CliMarker, FoundOnAnyLine) {
    std::string marker(launcher_marker);
    EXPECT_TRUE(has_launcher_marker("#!/bin/sh\n# " + marker + "; note\n"));
    EXPECT_TRUE(has_launcher_marker("@echo off\r\nrem " + marker + "\r\n"));
    // Bytes that are not valid UTF-8 in front of the marker do not hide it.
    EXPECT_TRUE(has_launcher_marker("\xff\xfe " + marker));
    EXPECT_FALSE(has_launcher_marker("#!/bin/sh\nexec node zq.mjs\n"));
    // Cut after 20 characters by a line feed, so neither line holds the whole marker.
    EXPECT_FALSE(has_launcher_marker(marker.substr(0, 20) + "\n" + marker.substr(20)));
}

TEST_F(CliInstallTest, InstallsAndRunsHelpThroughTheLauncher) {
    // The second name is full of characters that a shell treats specially, so a quoting mistake
    // would show as soon as the launcher runs.
    for (std::string name : {"plain", "it's a \"home\" with $dollar `tick` and  spaces"}) {
        make_home(name);
        // Leaves out the launcher folder, which is why the status must offer a line for PATH.
        std::string path = "/usr/local/bin:/usr/bin:/bin";
        CliAnswer answer = install_cli(folders, path);
        ASSERT_FALSE(answer.error) << name << ": " << *answer.error;
        EXPECT_TRUE(answer.status.installed) << name;
        EXPECT_EQ(answer.status.command, (folders.home / ".local/bin/tessellarium").string());
        EXPECT_FALSE(answer.status.on_path);
        EXPECT_EQ(answer.status.path_line, "export PATH=\"$HOME/.local/bin:$PATH\"");
        EXPECT_EQ(status_of(paths.launcher).st_mode & 07777, 0755u);
        EXPECT_EQ(status_of(paths.installed_script.parent_path()).st_mode & 07777, 0700u);
        EXPECT_EQ(read_text(paths.installed_script), read_text(paths.source_script));
        // Installing makes the main launcher only; a second one has to exist already to be
        // refreshed.
        EXPECT_FALSE(std::filesystem::exists(paths.second_launcher));

        auto help = run_launcher(paths.launcher, path, "help");
        EXPECT_EQ(help.status, 0) << name << ": " << help.output;
        // A search backwards from position 0 can match only at the very start, so this tests for a
        // prefix.
        EXPECT_EQ(help.output.rfind("Usage: tessellarium", 0), 0u) << help.output;
        // Arguments pass through unchanged, spaces and quotes included.
        auto usage = run_launcher(paths.launcher, path, "call 'no such.method'");
        // The client's own exit status arrives here because the launcher replaces itself with
        // node.
        EXPECT_EQ(usage.status, 2) << usage.output;
        EXPECT_NE(usage.output.find("Unknown method no such.method;"), std::string::npos)
            << usage.output;

        // With the launcher folder on PATH (written with a trailing slash), it is found by name.
        std::string with_launcher = paths.launcher_folder.string() + "/:" + path;
        EXPECT_TRUE(cli_status(folders, with_launcher).status.on_path);
        EXPECT_EQ(cli_status(folders, with_launcher).status.path_line, std::nullopt);
        auto by_name =
            run_command("PATH=" + *shell_single_quoted(with_launcher) + " tessellarium help");
        EXPECT_EQ(by_name.status, 0) << by_name.output;

        // Installing again keeps one launcher and changes nothing that is current.
        EXPECT_FALSE(install_cli(folders, path).error);
    }
}

TEST_F(CliInstallTest, ForeignLauncherIsNotOursAndUntouched) {
    std::string foreign = "#!/bin/sh\necho mine\n";
    // Mode 0700 differs from the installer's 0755, so a changed mode would show as well as changed
    // text.
    write_text(paths.launcher, foreign, 0700);
    CliAnswer answer = install_cli(folders, "");
    EXPECT_EQ(answer.error, "not_ours");
    EXPECT_EQ(read_text(paths.launcher), foreign);
    EXPECT_EQ(status_of(paths.launcher).st_mode & 07777, 0700u);
    // The refusal comes before the script is copied, so no half of an installation is left behind.
    EXPECT_FALSE(std::filesystem::exists(paths.installed_script));
    EXPECT_FALSE(cli_status(folders, "").status.installed);

    // A folder in the launcher's place cannot be read: not ours either.
    std::filesystem::remove(paths.launcher);
    std::filesystem::create_directories(paths.launcher);
    EXPECT_EQ(install_cli(folders, "").error, "not_ours");
}

TEST_F(CliInstallTest, FailuresAreFailed) {
    EXPECT_EQ(cli_status(CliFolders{}, "").error, "failed");
    // Only the local data folder is empty here: one unknown folder is enough to fail.
    EXPECT_EQ(install_cli(CliFolders{folders.resources, {}, folders.home}, "").error, "failed");

    // A script path with a line break cannot be put on a launcher line.
    make_home("line\nbreak");
    EXPECT_EQ(install_cli(folders, "").error, "failed");
    EXPECT_FALSE(std::filesystem::exists(paths.launcher));

    // No shipped script to copy.
    make_home("no resource");
    std::filesystem::remove(paths.source_script);
    // The script is copied before the launcher is written, so a failed copy leaves no launcher.
    EXPECT_EQ(install_cli(folders, "").error, "failed");
    EXPECT_FALSE(std::filesystem::exists(paths.launcher));
}

TEST_F(CliInstallTest, LauncherAsksForNode20) {
    ASSERT_FALSE(install_cli(folders, "").error);
    std::filesystem::path fake_bin = root / "fake bin";
    // Two majors below 20, and a node that prints an empty line in place of a version.
    for (std::string version : {"v18.19.1", "v8.0.0", ""}) {
        write_text(fake_bin / "node", "#!/bin/sh\necho '" + version + "'\n", 0755);
        // The fake folder is all of PATH, yet the launcher still runs: it is called by its full
        // path and names /bin/sh in full.
        auto result = run_launcher(paths.launcher, fake_bin.string(), "help");
        EXPECT_EQ(result.status, 127) << version;
        EXPECT_EQ(result.output, std::string(node_message) + "\n") << version;
    }
    // No Node.js at all.
    auto missing = run_launcher(paths.launcher, (root / "empty").string(), "help");
    EXPECT_EQ(missing.status, 127);
    EXPECT_EQ(missing.output, std::string(node_message) + "\n");
    // A newer major version is let through.
    write_text(fake_bin / "node",
               "#!/bin/sh\n[ \"$1\" = --version ] && echo v100.0.0 && exit\n"
               "echo ran \"$@\"\n",
               0755);
    // For any call but `--version` the fake node prints its arguments, so the output shows the
    // script path and `help` just as the launcher passed them on.
    auto newer = run_launcher(paths.launcher, fake_bin.string(), "help");
    EXPECT_EQ(newer.status, 0);
    EXPECT_EQ(newer.output, "ran " + paths.installed_script.string() + " help\n");
}

TEST_F(CliInstallTest, StartUpRefresh) {
    // Not installed: nothing is written.
    refresh_cli_install(folders);
    EXPECT_FALSE(std::filesystem::exists(paths.installed_script));
    EXPECT_FALSE(std::filesystem::exists(paths.launcher));

    ASSERT_FALSE(install_cli(folders, "").error);
    std::string current_launcher = read_text(paths.launcher);
    // A rewrite renames a new file over the old one and so changes the inode; an equal inode shows
    // that nothing was written.
    ino_t launcher_inode = status_of(paths.launcher).st_ino;
    ino_t script_inode = status_of(paths.installed_script).st_ino;

    // Unchanged: neither the script nor the launcher is rewritten.
    refresh_cli_install(folders);
    EXPECT_EQ(status_of(paths.launcher).st_ino, launcher_inode);
    EXPECT_EQ(status_of(paths.installed_script).st_ino, script_inode);

    // An update ships a new script; an old marked "zq" launcher is brought up to date, while a
    // user's own "zq" would be left alone.
    write_text(paths.source_script, "// new client\n");
    write_text(paths.second_launcher, "#!/bin/sh\n# " + std::string(launcher_marker) + "\nold\n");
    refresh_cli_install(folders);
    EXPECT_EQ(read_text(paths.installed_script), "// new client\n");
    // Both launchers carry the same text, so the renewed second one must equal the first.
    EXPECT_EQ(read_text(paths.second_launcher), current_launcher);
    EXPECT_EQ(status_of(paths.second_launcher).st_mode & 07777, 0755u);

    write_text(paths.second_launcher, "#!/bin/sh\necho my own zq\n", 0700);
    std::filesystem::remove(paths.launcher);
    // With the main launcher deleted and the second one unmarked, the refresh has no launcher to
    // write.
    refresh_cli_install(folders);
    EXPECT_EQ(read_text(paths.second_launcher), "#!/bin/sh\necho my own zq\n");
    EXPECT_FALSE(std::filesystem::exists(paths.launcher));
}

TEST_F(CliInstallTest, ConcurrentWritersNeverTearTheFile) {
    std::filesystem::path target = root / "shared.txt";
    // The two contents differ in letter and length, so a mixed or shortened file would equal
    // neither.
    std::string first(256 * 1024, 'a');
    std::string second(128 * 1024, 'b');
    auto writer = [&](const std::string& content) {
        for (int round = 0; round < 40; ++round)
            EXPECT_FALSE(write_via_tmp(target, content, 0644));
    };
    // Each thread gets its own copy of the content but shares `target` by reference, so both must
    // be joined before this test returns.
    std::thread one(writer, first);
    std::thread two(writer, second);
    // A reader meanwhile always sees one whole version.
    for (int read = 0; read < 200; ++read) {
        std::string seen = read_text(target);
        // Empty is allowed because the reader may come before the first rename, when there is no
        // file yet.
        EXPECT_TRUE(seen.empty() || seen == first || seen == second) << seen.size();
    }
    one.join();
    two.join();
    std::string final_text = read_text(target);
    EXPECT_TRUE(final_text == first || final_text == second);
    // After 80 writes in all, no temporary sibling may be left over.
    for (const auto& entry : std::filesystem::directory_iterator(root))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace
}  // namespace tessellarium::cli_install
