/*
 * Checks which memfds SharedRegion agrees to map and what its copies hold. Each test builds a
 * Memfd with known first bytes, maps it through its descriptor, and compares the outcome with what
 * the size and seals call for.
 */
#include "framework/page_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

// A memfd as the web process makes it: sized, filled, optionally sealed.
struct Memfd {
    int descriptor = -1;
    Memfd(std::size_t size, int seals) {
        descriptor = ::memfd_create("page-bytes-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        EXPECT_GE(descriptor, 0);
        EXPECT_EQ(::ftruncate(descriptor, static_cast<off_t>(size)), 0);
        // The first bytes become a0, a1, a2, a3; the rest stay zero from ftruncate.
        for (std::size_t at = 0; at < 4 && at < size; ++at) {
            unsigned char byte = static_cast<unsigned char>(0xa0 + at);
            EXPECT_EQ(::pwrite(descriptor, &byte, 1, static_cast<off_t>(at)), 1);
        }
        // Sealing comes last, because F_SEAL_GROW would make the ftruncate above fail.
        if (seals) {
            EXPECT_EQ(::fcntl(descriptor, F_ADD_SEALS, seals), 0);
        }
    }
    ~Memfd() { ::close(descriptor); }
};

// Leaves out F_SEAL_WRITE, so a test can still change bytes after the region is mapped.
constexpr int both_seals = F_SEAL_SHRINK | F_SEAL_GROW;

TEST(SharedRegion, MapsOnlyASealedRegionOfTheAgreedSize) {
    struct Case {
        const char* name;
        std::size_t size;
        int seals;
        std::size_t expected;
        bool maps;
    };
    // Each refused row breaks one condition only: a missing seal or a size that differs from the
    // 65536 asked for.
    const Case cases[] = {
        {"sealed", 65536, both_seals, 65536, true},
        {"sealed and closed to new seals", 65536, both_seals | F_SEAL_SEAL, 65536, true},
        {"unsealed: could shrink under the reader", 65536, 0, 65536, false},
        {"may still shrink", 65536, F_SEAL_GROW, 65536, false},
        {"may still grow", 65536, F_SEAL_SHRINK, 65536, false},
        {"smaller than agreed", 4096, both_seals, 65536, false},
        {"larger than agreed", 131072, both_seals, 65536, false},
    };
    for (const auto& test : cases) {
        Memfd memfd(test.size, test.seals);
        // The temporary region is unmapped at the end of this statement, before memfd closes its
        // descriptor.
        EXPECT_EQ(SharedRegion::map_sealed(memfd.descriptor, test.expected).has_value(), test.maps)
            << test.name;
    }
    EXPECT_FALSE(SharedRegion::map_sealed(-1, 65536));
}

TEST(SharedRegion, CopiesWhatTheWriterPutThereAndNoMore) {
    Memfd memfd(65536, both_seals);
    auto region = SharedRegion::map_sealed(memfd.descriptor, 65536);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->copy_prefix(3), (Bytes{0xa0, 0xa1, 0xa2}));
    EXPECT_EQ(region->copy_prefix(0), Bytes{});
    EXPECT_EQ(region->copy_prefix(65536)->size(), 65536u);
    // One byte past the region must give nothing, while the full 65536 above is still allowed.
    EXPECT_FALSE(region->copy_prefix(65537));

    // The copy is the host's own: later writes by the web process do not reach it.
    auto copied = region->copy_prefix(1);
    // Written through the descriptor, the new byte shows in the shared mapping: a fresh copy reads
    // 0x11, and the earlier one keeps 0xa0.
    unsigned char changed = 0x11;
    ASSERT_EQ(::pwrite(memfd.descriptor, &changed, 1, 0), 1);
    EXPECT_EQ(copied, (Bytes{0xa0}));
    EXPECT_EQ(region->copy_prefix(1), (Bytes{0x11}));

    // Moving keeps one mapping.
    SharedRegion moved = std::move(*region);
    EXPECT_EQ(moved.copy_prefix(1), (Bytes{0x11}));
}

}  // namespace
}  // namespace tessellarium
