#include <gtest/gtest.h>

#include "text/utf8.h"
#include "text/utf8_append.h"

namespace tessellarium {
namespace {

TEST(Utf8, ValidityTable) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"plain é € 𝄞", true},
        {"", true},
        {"\xc3", false},              // cut short
        {"\xc3(", false},             // not a continuation
        {"\xc0\xaf", false},          // overlong two bytes
        {"\xe0\x80\xaf", false},      // overlong three bytes
        {"\xf0\x80\x80\xaf", false},  // overlong four bytes
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF itself
        {"\xff", false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(is_valid_utf8(item.text), item.valid) << testing::PrintToString(item.text);
    // ASCII runs are passed a word at a time: a bad or cut sequence must be seen wherever a run
    // leaves it, inside a word, at its edge or at the very end.
    for (std::size_t run : {1, 7, 8, 9, 15, 16, 17}) {
        for (const auto& item : cases) {
            std::string before = std::string(run, 'a') + std::string(item.text);
            std::string around = before + std::string(run, 'b');
            EXPECT_EQ(is_valid_utf8(before), item.valid) << testing::PrintToString(before);
            EXPECT_EQ(is_valid_utf8(around), item.valid) << testing::PrintToString(around);
        }
    }
}

TEST(Utf8, SequenceLengthGivesTheCodePoint) {
    char32_t code_point = 0;
    EXPECT_EQ(utf8_sequence_length("a\xe2\x82\xac", 1, &code_point), 3u);
    EXPECT_EQ(code_point, U'\u20ac');
    EXPECT_EQ(utf8_sequence_length("a", 1), 0u);
}

TEST(Utf8, LossyReplacesEachStrayByteOnly) {
    EXPECT_EQ(lossy_utf8("a\xff"
                         "b\xc0\xaf"
                         "é"),
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd\xef\xbf\xbd"
              "é");
    EXPECT_EQ(lossy_utf8("\xe2\x82"), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf8, AppendedCodePointsReadBackAsTheSame) {
    for (char32_t code :
         {U'A', U'\u00e9', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
        std::string text;
        append_utf8(text, code);
        char32_t read = 0;
        ASSERT_EQ(utf8_sequence_length(text, 0, &read), text.size()) << static_cast<unsigned>(code);
        EXPECT_EQ(read, code);
    }
}

}  // namespace
}  // namespace tessellarium
