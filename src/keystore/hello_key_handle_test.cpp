/*
 * Exercises the text form of a hello key handle from both sides: a well-formed string must parse
 * and format back unchanged, and near misses must be refused. The constants build one valid
 * handle, and many of the refused strings differ from it in a single part. The credential prefix
 * check is tested on its own at the end.
 */
#include "keystore/hello_key_handle.h"

#include <gtest/gtest.h>

namespace tessellarium::keystore {
namespace {

const std::string name_digits = "0123456789abcdef0123456789abcdef";
const std::string credential = "Tessellarium-bio-" + name_digits;
const std::string challenge_hex(64, 'a');
// The length adds up as 4 for the tag, 49 for the credential (17 of prefix and 32 digits), 1 for
// the dot and 64 for the challenge: 118.
const std::string valid_handle = "wh1." + credential + "." + challenge_hex;

TEST(HelloKeyHandle, ParsesAValidHandleOf118Characters) {
    ASSERT_EQ(valid_handle.size(), 118u);
    auto handle = parse_hello_key_handle(valid_handle);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->credential_name, credential);
    // Two digits make one byte, so 64 times 'a' decodes to 32 bytes of 0xaa.
    EXPECT_EQ(handle->challenge, Bytes(32, 0xaa));
    EXPECT_EQ(format_hello_key_handle(*handle), valid_handle);
}

TEST(HelloKeyHandle, ChallengeMayBeUpperCase) {
    std::string upper = "wh1." + credential + "." + std::string(64, 'A');
    auto handle = parse_hello_key_handle(upper);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->challenge, Bytes(32, 0xaa));
}

TEST(HelloKeyHandle, RefusesEveryBrokenForm) {
    // Upper case is tolerated in the challenge only; in the name digits it breaks the handle.
    std::string upper_name = "Tessellarium-bio-0123456789ABCDEF0123456789abcdef";
    // Challenges of 62 and 66 digits are sound hexadecimal but decode to 31 and 33 bytes; the one
    // ending in 'g' has the right length but a bad digit.
    const std::string cases[] = {
        "",
        "wh1.",
        "wh1",
        "wh2." + credential + "." + challenge_hex,
        "WH1." + credential + "." + challenge_hex,
        "wh1." + upper_name + "." + challenge_hex,
        "wh1.Tessellarium-xyz-" + name_digits + "." + challenge_hex,
        "wh1.Tessellarium-bio-" + name_digits + "0." + challenge_hex,
        "wh1.Tessellarium-bio-" + name_digits.substr(1) + "." + challenge_hex,
        "wh1.Tessellarium-bio-0123456789abcdef0123456789abcdeg." + challenge_hex,
        "wh1." + credential + "." + std::string(62, 'a'),
        "wh1." + credential + "." + std::string(66, 'a'),
        "wh1." + credential + "." + std::string(63, 'a'),
        "wh1." + credential + "." + std::string(63, 'a') + "g",
        "wh1." + credential + ".",
        "wh1." + credential,
        "wh1." + credential + "." + challenge_hex + ".",
    };
    for (const std::string& text : cases)
        EXPECT_FALSE(parse_hello_key_handle(text)) << text;
}

TEST(HelloKeyHandle, OwnCredentialsCarryThePrefix) {
    EXPECT_TRUE(is_own_hello_credential(credential));
    EXPECT_FALSE(is_own_hello_credential("Other-bio-" + name_digits));
    EXPECT_FALSE(is_own_hello_credential("tessellarium-bio-"));
}

}  // namespace
}  // namespace tessellarium::keystore
