/*
 * Tests SecretCopies on one thread and without real waiting: the scheduler merely stores the
 * actions in timers, and a test fires one by calling it. FakeClipboard gives its content a number
 * that moves on with a new copy, a foreign copy or a successful clear, which makes older placement
 * numbers stale. The tests follow the order of copies, timers and clear_now through that number
 * and the generations.
 */
#include "pasteboard/secret_clipboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessellarium::pasteboard {
namespace {

// A clipboard that other programs can also copy to.
class FakeClipboard : public SecretClipboard {
public:
    std::variant<std::uint64_t, std::string> place_secret(const std::string& text) override {
        // Refuses once, leaving content and number untouched, so the earlier secret is still the
        // current placement.
        if (refuse_next) {
            refuse_next = false;
            return std::string("SetClipboardData failed");
        }
        content = text;
        return ++placement;
    }
    void clear_if_unchanged(std::uint64_t expected) override {
        if (expected == placement) {
            content.clear();
            // Moving the number on makes a second clear of the same placement do nothing.
            ++placement;
        }
    }
    void copy_from_elsewhere(const std::string& text) {
        content = text;
        ++placement;
    }

    std::string content;
    std::uint64_t placement = 0;
    bool refuse_next = false;
};

struct PendingClear {
    std::chrono::seconds delay;
    std::function<void()> action;
};

class SecretCopiesTest : public testing::Test {
protected:
    // The clipboard and timers must be declared before copies, which refers to the one and whose
    // scheduler fills the other.
    FakeClipboard clipboard;
    std::vector<PendingClear> timers;
    SecretCopies copies{clipboard,
                        [this](std::chrono::seconds delay, std::function<void()> action) {
                            timers.push_back({delay, std::move(action)});
                        }};
};

TEST_F(SecretCopiesTest, SizeLimitIsInclusive) {
    EXPECT_EQ(copies.copy_secret(std::string(262'144, 'x'), 0), std::nullopt);
    EXPECT_EQ(clipboard.content.size(), 262'144u);
    // Set directly as a marker: the refused copy below must leave it in place.
    clipboard.content = "before";
    EXPECT_EQ(copies.copy_secret(std::string(262'145, 'x'), 30), "secret too large for clipboard");
    EXPECT_EQ(clipboard.content, "before");
    EXPECT_TRUE(timers.empty());
}

TEST_F(SecretCopiesTest, DelayIsClampedAndZeroNeverClears) {
    ASSERT_EQ(copies.copy_secret("a", 86'400), std::nullopt);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].delay, std::chrono::seconds(3'600));
    timers[0].action();
    EXPECT_EQ(clipboard.content, "");

    ASSERT_EQ(copies.copy_secret("b", 0), std::nullopt);
    // The count is still that of the first copy, as a delay of 0 schedules nothing.
    EXPECT_EQ(timers.size(), 1u);
    copies.clear_now();
    EXPECT_EQ(clipboard.content, "b");
}

TEST_F(SecretCopiesTest, OnlyTheLatestCopyIsCleared) {
    ASSERT_EQ(copies.copy_secret("first", 30), std::nullopt);
    ASSERT_EQ(copies.copy_secret("second", 30), std::nullopt);
    ASSERT_EQ(timers.size(), 2u);
    // This timer carries generation 1 while the newest is 2, so it returns before reaching the
    // clipboard.
    timers[0].action();
    EXPECT_EQ(clipboard.content, "second");
    timers[1].action();
    EXPECT_EQ(clipboard.content, "");
}

TEST_F(SecretCopiesTest, LaterCopyWithoutDelayDisarmsTheEarlierTimer) {
    ASSERT_EQ(copies.copy_secret("first", 30), std::nullopt);
    ASSERT_EQ(copies.copy_secret("kept", 0), std::nullopt);
    // The timer stops at the newer generation, and clear_now stops because the copy with delay 0
    // left nothing armed.
    timers[0].action();
    copies.clear_now();
    EXPECT_EQ(clipboard.content, "kept");
}

TEST_F(SecretCopiesTest, ForeignCopySurvivesTimerAndExit) {
    ASSERT_EQ(copies.copy_secret("secret", 30), std::nullopt);
    clipboard.copy_from_elsewhere("theirs");
    // The copier knows nothing of the foreign copy: it asks to clear placement 1, and the
    // clipboard, now at 2, ignores that. The secret is disarmed all the same, so clear_now then
    // does nothing.
    timers[0].action();
    EXPECT_EQ(clipboard.content, "theirs");
    copies.clear_now();
    EXPECT_EQ(clipboard.content, "theirs");
}

TEST_F(SecretCopiesTest, ClearNowEmptiesAnArmedSecretOnce) {
    ASSERT_EQ(copies.copy_secret("secret", 30), std::nullopt);
    copies.clear_now();
    EXPECT_EQ(clipboard.content, "");
    // The timer finds nothing armed and leaves a later foreign copy alone.
    clipboard.copy_from_elsewhere("theirs");
    timers[0].action();
    EXPECT_EQ(clipboard.content, "theirs");
}

TEST_F(SecretCopiesTest, FailedCopyKeepsTheEarlierTimerArmed) {
    ASSERT_EQ(copies.copy_secret("first", 30), std::nullopt);
    clipboard.refuse_next = true;
    EXPECT_EQ(copies.copy_secret("second", 30), "SetClipboardData failed");
    ASSERT_EQ(timers.size(), 1u);
    // The refused copy took generation 2 but never recorded it, so generation 1 is still the
    // newest and its timer clears.
    timers[0].action();
    EXPECT_EQ(clipboard.content, "");
}

TEST(Pasteboard, PicturesAreAlwaysEmpty) {
    EXPECT_EQ(pasteboard_pictures(), nlohmann::json::array());
}

}  // namespace
}  // namespace tessellarium::pasteboard
