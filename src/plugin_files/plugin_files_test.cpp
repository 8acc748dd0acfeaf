/*
 * Checks the name rule and the store and error words as plain functions, then runs PluginFileStore
 * against a real temporary folder that the Store fixture makes and removes around each test.
 * Links, leftovers and other entries the store would not create itself are placed directly on
 * disk. The last test runs a writer thread against repeated listings.
 */
#include "plugin_files/plugin_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace tessellarium::plugin_files {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/plugin-files-XXXXXX";
        root = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST(PluginNames, TheFileNameRule) {
    // Each entry breaks a rule: empty, leading dot, double dot, reserved suffix, then characters
    // outside the allowed set.
    const std::string_view refused[] = {
        "", ".hidden", "a..b", "model.onnx.partial", "a/b", "a\\b", "a:b", "a b", "caf\xC3\xA9",
    };
    for (auto name : refused)
        EXPECT_FALSE(is_valid_file_name(name)) << name;
    EXPECT_FALSE(is_valid_file_name(std::string(129, 'a')));
    EXPECT_TRUE(is_valid_file_name(std::string(128, 'a')));
    EXPECT_TRUE(is_valid_file_name("Model_v2-Small.onnx"));
    EXPECT_TRUE(is_valid_file_name("ppocrv6-small-det-0123456789ab.onnx"));
}

TEST(PluginNames, StoreWordsAndErrorWords) {
    EXPECT_EQ(store_folder("zq-plugins"), "files");
    EXPECT_EQ(store_folder("zq-on-device-ai"), "smart-connections");
    // Store words are matched by exact case, and a folder name is not itself a store word.
    EXPECT_FALSE(store_folder("ZQ-plugins"));
    EXPECT_FALSE(store_folder("files"));
    auto code = [](int value) { return std::error_code(value, std::generic_category()); };
    EXPECT_EQ(store_error_word(code(ENOENT)), "gone");
    EXPECT_EQ(store_error_word(code(ENOSPC)), "full");
    EXPECT_EQ(store_error_word(code(EACCES)), "io");
}

TEST_F(Store, WriteReadListDeleteClear) {
    PluginFileStore store(root / "plugins");
    // The folder does not exist yet, which lists as empty.
    EXPECT_EQ(store.list("files")->size(), 0u);
    EXPECT_EQ(store.read("files", "a.onnx").error(), "gone");
    ASSERT_TRUE(store.write("files", "a.onnx", bytes_of("first")));
    ASSERT_TRUE(store.write("files", "a.onnx", bytes_of("second")));
    EXPECT_EQ(*store.read("files", "a.onnx"), bytes_of("second"));
    EXPECT_EQ(*store.list("files"), std::vector<std::string>{"a.onnx"});
    ASSERT_TRUE(store.remove("files", "a.onnx"));
    // The second remove finds nothing and must still succeed, as must the second clear below.
    ASSERT_TRUE(store.remove("files", "a.onnx"));
    ASSERT_TRUE(store.write("files", "b.onnx", bytes_of("b")));
    ASSERT_TRUE(store.clear("files"));
    ASSERT_TRUE(store.clear("files"));
    EXPECT_FALSE(fs::exists(root / "plugins" / "files"));
}

TEST_F(Store, ListingSkipsFoldersLinksAndRemovesLeftovers) {
    PluginFileStore store(root / "plugins");
    fs::path folder = root / "plugins" / "files";
    ASSERT_TRUE(store.write("files", "keep.bin", bytes_of("k")));
    // Written past the store, so it is not registered as in progress and the listing must delete
    // it.
    std::ofstream(folder / "keep.bin.partial") << "leftover";
    fs::create_directory(folder / "sub.dir");
    fs::create_symlink(folder / "keep.bin", folder / "link.bin");
    std::ofstream(root / "outside.bin") << "outside";
    // One link points inside the store and this one outside; both must be left out.
    fs::create_symlink(root / "outside.bin", folder / "away.bin");
    std::ofstream(folder / ".hidden") << "x";
    EXPECT_EQ(*store.list("files"), std::vector<std::string>{"keep.bin"});
    // What the listing leaves out does not read either.
    EXPECT_EQ(store.read("files", "link.bin").error(), "gone");
    EXPECT_EQ(store.read("files", "away.bin").error(), "gone");
    EXPECT_FALSE(fs::exists(folder / "keep.bin.partial"));
    EXPECT_TRUE(fs::exists(folder / ".hidden"));
}

TEST_F(Store, AListingNeverTakesThePartialFileOfAWriteInProgress) {
    PluginFileStore store(root / "plugins");
    ASSERT_TRUE(store.write("files", "seed", bytes_of("s")));
    // 8 << 20 is 8,388,608 bytes, enough work per write for listings to fall in the middle of it.
    std::vector<std::uint8_t> big(8 << 20, 7);
    std::atomic<bool> done{false};
    // Filled by the writer alone and read after join, so it needs no lock.
    std::vector<Status> results;
    std::thread writer([&] {
        for (int round = 0; round < 20; ++round)
            results.push_back(store.write("files", "model.bin", big));
        done = true;
    });
    while (!done)
        ASSERT_TRUE(store.list("files"));
    writer.join();
    // Had a listing deleted a live partial file, its rename would fail and the result would say
    // "gone".
    for (const auto& result : results)
        EXPECT_TRUE(result) << result.error();
    EXPECT_EQ(store.read("files", "model.bin")->size(), big.size());
}

}  // namespace
}  // namespace tessellarium::plugin_files
