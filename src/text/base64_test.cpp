/*
 * Checks base64 encoding against a table, decodes each result back, and lists malformed texts for
 * which the decoder must give nothing.
 */
#include "text/base64.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {std::string_view("\xff\xfe\x00", 3), "//4A"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(plain), encoded);
        EXPECT_EQ(base64_decode_text(encoded), std::string(plain)) << encoded;
    }
}

// In "Zh==" the "h" stands for 33, binary 100001, whose last four bits belong to no byte. They
// must be zero, as in "Zg==", or two texts would decode to the same byte.
TEST(Base64, RefusesEveryNonCanonicalForm) {
    for (std::string_view text :
         {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zm9v=", "Zg==Zg==", "Zm-v", "Zm 9v", "Zm9v\n"})
        EXPECT_EQ(base64_decode(text), std::nullopt) << text;
}

}  // namespace
}  // namespace tessellarium
