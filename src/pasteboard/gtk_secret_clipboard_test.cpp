// Runs against a real X server (the suite script starts Xvfb) and reads the clipboard with xclip,
// as another program would.
#include "pasteboard/gtk_secret_clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace tessellarium::pasteboard {
namespace {

// Runs a shell command while the main loop keeps serving clipboard requests; answers its output.
std::string run_while_serving(const std::string& command) {
    auto output = std::async(std::launch::async, [command] {
        std::string text;
        FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
        if (!pipe) {
            return text;
        }
        char buffer[256];
        while (std::size_t count = fread(buffer, 1, sizeof buffer, pipe)) {
            text.append(buffer, count);
        }
        pclose(pipe);
        return text;
    });
    while (output.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    return output.get();
}

void serve_for(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string clipboard_text() {
    return run_while_serving("xclip -o -selection clipboard");
}

// Serves until the clipboard reads empty or the deadline passes; answers how long that took.
std::chrono::steady_clock::duration serve_until_cleared(
    std::chrono::steady_clock::time_point since) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && !clipboard_text().empty()) {
        serve_for(std::chrono::milliseconds(100));
    }
    return std::chrono::steady_clock::now() - since;
}

class GtkSecretClipboardTest : public testing::Test {
protected:
    static void SetUpTestSuite() { display_ready = gtk_init_check(nullptr, nullptr); }
    void SetUp() override {
        if (!display_ready) {
            GTEST_SKIP() << "no X display";
        }
        clipboard = make_gtk_secret_clipboard();
        copies = std::make_unique<SecretCopies>(*clipboard, gtk_main_loop_scheduler());
    }

    static inline bool display_ready = false;
    std::unique_ptr<SecretClipboard> clipboard;
    std::unique_ptr<SecretCopies> copies;
};

// The delays are a few seconds so a slow machine still reads the copy before the timer fires.
TEST_F(GtkSecretClipboardTest, OffersTextWithPasswordHintAndClearsAfterDelay) {
    auto copied = std::chrono::steady_clock::now();
    ASSERT_EQ(copies->copy_secret("hunter2 \xc3\xa9", 3), std::nullopt);
    std::string targets = run_while_serving("xclip -o -selection clipboard -t TARGETS");
    EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos) << targets;
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
    EXPECT_EQ(run_while_serving("xclip -o -selection clipboard -t x-kde-passwordManagerHint"),
              "secret");
    EXPECT_EQ(clipboard_text(), "hunter2 \xc3\xa9");
    auto took = serve_until_cleared(copied);
    EXPECT_EQ(clipboard_text(), "");
    // Whole-second timers may fire up to a second early; an immediate clear would still fail.
    EXPECT_GE(took, std::chrono::milliseconds(2000));
}

TEST_F(GtkSecretClipboardTest, LaterCopyByAnotherProgramSurvivesTheTimer) {
    auto copied = std::chrono::steady_clock::now();
    ASSERT_EQ(copies->copy_secret("hunter2", 3), std::nullopt);
    EXPECT_EQ(clipboard_text(), "hunter2");
    // xclip keeps the selection from a background process until it has served two requests.
    run_while_serving("printf theirs | xclip -i -selection clipboard -loops 2 >/dev/null");
    serve_for(std::chrono::duration_cast<std::chrono::milliseconds>(
        copied + std::chrono::milliseconds(3600) - std::chrono::steady_clock::now()));
    EXPECT_EQ(clipboard_text(), "theirs");
    EXPECT_EQ(clipboard_text(), "theirs");
}

TEST_F(GtkSecretClipboardTest, ClearNowFromAnotherThread) {
    ASSERT_EQ(copies->copy_secret("at exit", 600), std::nullopt);
    EXPECT_EQ(clipboard_text(), "at exit");
    auto clearing = std::async(std::launch::async, [this] { copies->clear_now(); });
    while (clearing.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    EXPECT_EQ(clipboard_text(), "");
}

}  // namespace
}  // namespace tessellarium::pasteboard
