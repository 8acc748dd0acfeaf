/*
 * Checks sealing and opening against each other with random keys and secrets: a round trip must
 * restore the secret, while a changed label, key or blob must be refused. The fixture draws new
 * values for each test, so no test relies on another.
 */
#include "keystore/master_key_seal.h"

#include <gtest/gtest.h>

namespace tessellarium::keystore {
namespace {

class MasterKeySeal : public testing::Test {
protected:
    SecretBytes master_key = *random_bytes(master_key_size);
    SecretBytes secret = *random_bytes(32);
    std::string_view label = "tessellarium-device-wrap-v1";
};

TEST_F(MasterKeySeal, RoundTripsWithAFreshNonceEachTime) {
    auto first = seal_with_master_key(master_key.view(), label, secret.view());
    auto second = seal_with_master_key(master_key.view(), label, secret.view());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 1 + 12 + 32 + 16);
    EXPECT_EQ((*first)[0], master_key_seal_version);
    // Key, label and secret are the same, so only the nonce can make the blobs differ.
    EXPECT_NE(*first, *second);
    auto opened = open_with_master_key(master_key.view(), label, *first);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(constant_time_equal(opened->view(), secret.view()));
}

TEST_F(MasterKeySeal, RefusesAnotherLabelKeyVersionOrAnyFlippedBit) {
    auto blob = *seal_with_master_key(master_key.view(), label, secret.view());
    EXPECT_FALSE(open_with_master_key(master_key.view(), "tessellarium-device-wrap-v2", blob));
    auto other_key = *random_bytes(master_key_size);
    EXPECT_FALSE(open_with_master_key(other_key.view(), label, blob));
    // Index 0 turns version 1 into 0 and fails the version check; the later bytes fail
    // authentication.
    for (std::size_t index = 0; index < blob.size(); ++index) {
        Bytes flipped = blob;
        flipped[index] ^= 0x01;
        EXPECT_FALSE(open_with_master_key(master_key.view(), label, flipped)) << "byte " << index;
    }
    // One byte less shifts the boundaries: 31 bytes count as ciphertext and the tag is read from
    // one byte too early.
    Bytes truncated(blob.begin(), blob.end() - 1);
    EXPECT_FALSE(open_with_master_key(master_key.view(), label, truncated));
    EXPECT_FALSE(open_with_master_key(master_key.view(), label, Bytes{}));
}

TEST_F(MasterKeySeal, RefusesAMasterKeyOfTheWrongSize) {
    auto short_key = *random_bytes(16);
    EXPECT_FALSE(seal_with_master_key(short_key.view(), label, secret.view()));
}

}  // namespace
}  // namespace tessellarium::keystore
