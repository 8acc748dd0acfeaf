/*
 * Checks which refusal `decode_avif` gives for each body kind and around the size limit.
 */
#include "avif/decode_avif.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessellarium::avif {
namespace {

TEST(PlatformAnswers, DecodeAvifChecksKindThenSize) {
    // Exactly at the limit still counts as fitting; one byte more does not.
    std::vector<std::uint8_t> at_limit(most_picture_bytes);
    std::vector<std::uint8_t> over_limit(most_picture_bytes + 1);
    std::vector<std::uint8_t> small = {0, 0, 0, 28, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'};
    EXPECT_EQ(decode_avif(RequestBodyKind::raw_bytes, at_limit),
              "AVIF is decoded by the webview on this platform");
    EXPECT_EQ(decode_avif(RequestBodyKind::raw_bytes, small),
              "AVIF is decoded by the webview on this platform");
    EXPECT_EQ(decode_avif(RequestBodyKind::raw_bytes, over_limit), "picture too large");
    EXPECT_EQ(decode_avif(RequestBodyKind::json, small), "expected the picture as raw bytes");
    // This body breaks both rules, so the answer shows that the kind is looked at before the size.
    EXPECT_EQ(decode_avif(RequestBodyKind::json, over_limit), "expected the picture as raw bytes");
}

}  // namespace
}  // namespace tessellarium::avif
