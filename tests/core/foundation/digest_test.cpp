#include "core/foundation/digest.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(Digest, Md5AndCrc32OfKnownTexts)
{
    struct Case
    {
        const char* text;
        const char* md5;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", 0x00000000u},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", 0x352441c2u},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6", 0x414fa339u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Md5Hex(c.text), c.md5) << c.text;
        EXPECT_EQ(Crc32Of(c.text), c.crc) << c.text;
    }
}

TEST(Digest, DigestHelpers)
{
    TDigest digest = Md5Digest("abc");
    EXPECT_FALSE(IsEmptyDigest(digest));
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_TRUE(SameDigest(digest, Md5Digest("abc")));
    EXPECT_FALSE(SameDigest(digest, Md5Digest("abd")));
    ClearDigest(digest);
    EXPECT_TRUE(IsEmptyDigest(digest));
}

} // namespace
} // namespace hm
