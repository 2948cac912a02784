#include "core/foundation/digest.h"

#include <set>
#include <string>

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

// Every byte counts wherever it stands: in the 32-byte blocks, the 8-byte words after them or the
// last few bytes; so do the length and trailing zero bytes.
TEST(Digest, ChangeHashTellsEveryOneByteChange)
{
    std::string base;
    for (int i = 0; i < 1000; ++i) {
        base += static_cast<char>('a' + i * 7 % 26);
    }
    std::set<std::uint64_t> seen;
    std::size_t texts = 0;
    for (const std::size_t length : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 71, 999}) {
        const std::string text = base.substr(0, length);
        EXPECT_EQ(ChangeHashOf(text), ChangeHashOf(std::string(text))) << length;
        seen.insert(ChangeHashOf(text));
        seen.insert(ChangeHashOf(text + '\0'));
        texts += 2;
        for (std::size_t at = 0; at < length; at += std::max<std::size_t>(1, length / 13)) {
            std::string changed = text;
            changed[at] = static_cast<char>(changed[at] ^ 1);
            seen.insert(ChangeHashOf(changed));
            ++texts;
        }
    }
    EXPECT_EQ(seen.size(), texts);
}

} // namespace
} // namespace hm
