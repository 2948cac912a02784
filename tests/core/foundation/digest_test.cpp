/*
 * Checks MD5 as hex text and as a TDigest byte array, CRC-32, and the digest helpers. It also
 * checks ChangeHashOf, whose result must be the same with each reader the machine offers and must
 * differ for every one-byte change.
 */
#include "core/foundation/digest.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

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
    // The first byte matches the leading "90" of the hex MD5 of "abc" above.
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
    for (int i = 0; i < 3000; ++i) {
        base += static_cast<char>('a' + i * 7 % 26);
    }
    // Plain is checked everywhere, and Wide only where CanChangeHashWith reports it usable.
    std::vector<TChangeHasher> hashers{TChangeHasher::Plain};
    if (CanChangeHashWith(TChangeHasher::Wide)) {
        hashers.push_back(TChangeHasher::Wide);
    }
    std::set<std::uint64_t> seen;
    std::size_t texts = 0;
    // The lengths sit on both sides of the 8-, 32-, 64- and 1024-byte boundaries, so blocks, words
    // and last bytes are each reached.
    for (const std::size_t length : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 71, 128, 999, 1024, 1087, 3000}) {
        const std::string text = base.substr(0, length);
        // The same text with one more zero byte must hash differently, so the length itself
        // counts.
        std::vector<std::string> variants{text, text + '\0'};
        // About 13 positions per text get their lowest bit flipped: 3000 bytes step by 230, and
        // texts shorter than 26 step by 1.
        for (std::size_t at = 0; at < length; at += std::max<std::size_t>(1, length / 13)) {
            variants.push_back(text);
            variants.back()[at] = static_cast<char>(text[at] ^ 1);
        }
        // Two stripes of 64 bytes trade places, within the first 1,024 bytes and across them.
        for (const std::size_t second : {64, 960, 1088}) {
            if (second + 64 <= length) {
                std::string swapped = text;
                std::swap_ranges(swapped.begin(), swapped.begin() + 64, swapped.begin() + static_cast<long>(second));
                variants.push_back(swapped);
            }
        }
        for (const std::string& variant : variants) {
            const std::uint64_t hash = ChangeHashOf(variant);
            for (TChangeHasher hasher : hashers) {
                EXPECT_EQ(ChangeHashOf(variant, hasher), hash) << length << " with reader " << int(hasher);
            }
            seen.insert(hash);
            ++texts;
        }
    }
    // No two variants, across all lengths, may share a hash.
    EXPECT_EQ(seen.size(), texts);
}

} // namespace
} // namespace hm
