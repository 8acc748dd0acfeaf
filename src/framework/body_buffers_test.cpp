#include "framework/body_buffers.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

TEST(BodyBuffers, AGivenBackBufferServesTheNextLargeBodyOfItsSizeOrLess) {
    constexpr std::size_t large = std::size_t{3} << 20;
    Bytes first = take_body_buffer(large);
    ASSERT_EQ(first.size(), large);
    first[large - 1] = 0x5a;
    const std::uint8_t* memory = first.data();
    give_back_body_buffer(std::move(first));

    // Larger than any spare: a fresh buffer, the spare stays.
    Bytes larger = take_body_buffer(large + 1);
    EXPECT_EQ(larger.size(), large + 1);
    EXPECT_NE(larger.data(), memory);

    Bytes again = take_body_buffer(large - 100);
    EXPECT_EQ(again.size(), large - 100);
    EXPECT_EQ(again.data(), memory);
    // Taken once: the next call of the same size gets other memory.
    Bytes other = take_body_buffer(large - 100);
    EXPECT_NE(other.data(), memory);
}

TEST(BodyBuffers, AHugeBufferIsNotKeptIdle) {
    constexpr std::size_t huge = (std::size_t{64} << 20) + 1;
    give_back_body_buffer(take_body_buffer(huge));
    // Had the huge buffer been kept, this call would be handed it.
    Bytes next = take_body_buffer(std::size_t{40} << 20);
    EXPECT_EQ(next.size(), std::size_t{40} << 20);
    EXPECT_LT(next.capacity(), huge);
}

}  // namespace
}  // namespace tessellarium
