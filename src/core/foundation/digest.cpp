/*
 * Hashes bytes three ways: MD5 through OpenSSL's one-shot EVP_Digest, CRC-32 through zlib, and a
 * 64-bit change hash computed here. The change hash runs texts of 64 bytes or more through eight
 * 64-bit lanes, either with PlainStripes or, on x86-64 processors with AVX2, with WideStripes. It
 * then folds the lanes into one word, mixes in the remaining bytes eight at a time and then one at
 * a time, and ends with shift-and-multiply steps. Both lane readers must keep producing identical
 * lanes, because ChangeHashOf picks between them by processor and the header promises the same
 * value from each.
 */
#include "core/foundation/digest.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstring>

#include <openssl/evp.h>
#include <zlib.h>

namespace hm {

TDigest Md5Digest(std::string_view text)
{
    TDigest digest{};
    unsigned int size = 0;
    // A failed digest or an unexpected length yields the all-zero digest, which IsEmptyDigest then
    // reports as empty.
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 || size != digest.size()) {
        ClearDigest(digest);
    }
    return digest;
}

std::string Md5Hex(std::string_view text)
{
    TDigest digest{};
    unsigned int size = 0;
    // This is the same digest call as Md5Digest, but a failure gives an empty string instead of
    // zeros.
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 || size != digest.size()) {
        return {};
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // Each byte becomes two digits with the high nibble first, so 0xA3 gives "a3".
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0x0f];
    }
    return out;
}

void ClearDigest(TDigest& digest) noexcept
{
    digest.fill(0);
}

bool SameDigest(const TDigest& a, const TDigest& b) noexcept
{
    return a == b;
}

bool IsEmptyDigest(const TDigest& digest) noexcept
{
    for (auto byte : digest) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

std::uint32_t Crc32Of(std::string_view text) noexcept
{
    // Starts from zlib's initial value for an empty input, so an empty text returns that value
    // unchanged.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes 32-bit lengths; feed long texts in pieces.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // Pieces of at most 2^30 bytes fit uInt, so a 3 GiB text goes in three pieces, and the
        // running crc carries across them.
        const auto piece = static_cast<uInt>(left > (1u << 30) ? (1u << 30) : left);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), piece);
        data += piece;
        left -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// Callers pass 11, 27 or 31; the count must stay within 1 to 63 for both shifts to be defined.
std::uint64_t Rotate(std::uint64_t value, int bits) noexcept
{
    return (value << bits) | (value >> (64 - bits));
}

// memcpy reads eight bytes from any alignment, in the machine's byte order.
std::uint64_t Load64(const char* at) noexcept
{
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) noexcept
{
    return Rotate(lane + input * kPrime2, 31) * kPrime1;
}

// The change hash: long texts go in stripes of 64 bytes over eight lanes, each lane taking the
// product of the two halves of its word mixed with a key, and its neighbour's word (so a change of
// either half of a word shows); every 1,024 bytes the lanes are scrambled, so stripes cannot trade
// places unnoticed. The plain and the AVX2 reader compute the same value.

constexpr std::size_t kStripe = 64;
constexpr std::size_t kStripesPerBlock = 16;
constexpr std::uint64_t kScramblePrime = 0x9E3779B1ULL;

// 24 key words: stripe i of a block reads words i to i + 7; the scramble reads the last eight.
constexpr std::array<std::uint64_t, 24> kKey = [] {
    std::array<std::uint64_t, 24> key{};
    std::uint64_t state = 0x5DEECE66DULL;
    for (auto& word : key) {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        word = z ^ (z >> 31);
    }
    return key;
}();

using TLanes = std::array<std::uint64_t, 8>;

// Lane i adds the product of the low and high 32-bit halves of its keyed word, and lane i^1 adds
// the raw word, so the pairs 0/1, 2/3, 4/5 and 6/7 trade words. The position in the block restarts
// at 0 every 16 stripes, counted from the first stripe passed in.
void PlainStripes(TLanes& lanes, const char* at, std::size_t stripes) noexcept
{
    for (std::size_t stripe = 0; stripe < stripes; ++stripe, at += kStripe) {
        const std::size_t inBlock = stripe % kStripesPerBlock;
        for (std::size_t lane = 0; lane < 8; ++lane) {
            const std::uint64_t word = Load64(at + 8 * lane);
            // inBlock + lane reaches at most 15 + 7 = 22, inside the 24 key words.
            const std::uint64_t keyed = word ^ kKey[inBlock + lane];
            lanes[lane ^ 1] += word;
            lanes[lane] += (keyed & 0xFFFFFFFFULL) * (keyed >> 32);
        }
        // Runs after the 16th stripe of each block, that is every 1,024 bytes; a final partial
        // block is left unscrambled.
        if (inBlock == kStripesPerBlock - 1) {
            for (std::size_t lane = 0; lane < 8; ++lane) {
                std::uint64_t value = lanes[lane];
                value ^= value >> 47;
                value ^= kKey[16 + lane];
                lanes[lane] = value * kScramblePrime;
            }
        }
    }
}

#if defined(__x86_64__)
// This is an unaligned 32-byte load, so the text, the lanes and the key need no particular
// alignment.
__attribute__((target("avx2"))) inline __m256i LoadWide(const void* from) noexcept
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}

// Handles four lanes at once, matching PlainStripes. _mm256_mul_epu32 multiplies the low 32 bits
// of each 64-bit element, here the keyed word's low half by its high half shifted down. The
// shuffle swaps the two 64-bit words within each 128-bit half, giving lane i the word of lane i^1.
__attribute__((target("avx2"))) inline __m256i WideStep(__m256i lanes, __m256i words, __m256i key) noexcept
{
    const __m256i keyed = _mm256_xor_si256(words, key);
    const __m256i product = _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32));
    const __m256i swapped = _mm256_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm256_add_epi64(lanes, _mm256_add_epi64(product, swapped));
}

// AVX2 has no 64-bit multiply, so value * prime is built as low32*prime + (high32*prime << 32).
// This equals the 64-bit product modulo 2^64 because the prime fits in 32 bits.
__attribute__((target("avx2"))) inline __m256i WideScramble(__m256i lanes, __m256i key) noexcept
{
    __m256i value = _mm256_xor_si256(lanes, _mm256_srli_epi64(lanes, 47));
    value = _mm256_xor_si256(value, key);
    const __m256i prime = _mm256_set1_epi64x(static_cast<long long>(kScramblePrime));
    const __m256i lowProduct = _mm256_mul_epu32(value, prime);
    const __m256i highProduct = _mm256_mul_epu32(_mm256_srli_epi64(value, 32), prime);
    return _mm256_add_epi64(lowProduct, _mm256_slli_epi64(highProduct, 32));
}

// Keeps lanes 0 to 3 in `low` and 4 to 7 in `high`; the word swap never crosses between them
// because i^1 stays within the same group of four. The key offsets inBlock and inBlock + 4 match
// the plain reader's inBlock + lane.
__attribute__((target("avx2"))) void WideStripes(TLanes& lanes, const char* at, std::size_t stripes) noexcept
{
    __m256i low = LoadWide(lanes.data());
    __m256i high = LoadWide(lanes.data() + 4);
    for (std::size_t stripe = 0; stripe < stripes; ++stripe, at += kStripe) {
        const std::size_t inBlock = stripe % kStripesPerBlock;
        low = WideStep(low, LoadWide(at), LoadWide(kKey.data() + inBlock));
        high = WideStep(high, LoadWide(at + 32), LoadWide(kKey.data() + inBlock + 4));
        if (inBlock == kStripesPerBlock - 1) {
            low = WideScramble(low, LoadWide(kKey.data() + 16));
            high = WideScramble(high, LoadWide(kKey.data() + 20));
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.data()), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.data() + 4), high);
}
#endif

// Multiplies into 128 bits and XORs the two halves, so the high bits of the product still reach
// the result.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) noexcept
{
    __extension__ using TWide = unsigned __int128;
    const TWide product = static_cast<TWide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t ChangeHashWith(TChangeHasher hasher, std::string_view text) noexcept
{
    const char* at = text.data();
    const char* const end = at + text.size();
    // This seed holds only for texts under 64 bytes; longer texts replace it below after the lanes
    // run.
    std::uint64_t hash = kPrime5 + text.size();
    if (text.size() >= kStripe) {
        TLanes lanes = {kPrime3, kPrime1,        kPrime2,           kPrime4,
                        kPrime5, kScramblePrime, kPrime1 + kPrime2, kPrime3 ^ kPrime4};
        // For a 100-byte text this gives one stripe of 64 bytes, then four 8-byte words and four
        // single bytes in the loops below.
        const std::size_t stripes = text.size() / kStripe;
#if defined(__x86_64__)
        // A Wide request on a processor without AVX2 falls back to the plain reader, which yields
        // the same value.
        if (hasher == TChangeHasher::Wide && CanChangeHashWith(hasher)) {
            WideStripes(lanes, at, stripes);
        } else {
            PlainStripes(lanes, at, stripes);
        }
#else
        PlainStripes(lanes, at, stripes);
#endif
        at += stripes * kStripe;
        // Restarts from the length, then adds the four lane pairs, each folded after XOR with key
        // words 0 to 7.
        hash = text.size() * kPrime1;
        for (std::size_t lane = 0; lane < 8; lane += 2) {
            hash += Fold(lanes[lane] ^ kKey[lane], lanes[lane + 1] ^ kKey[lane + 1]);
        }
    }
    for (; end - at >= 8; at += 8) {
        hash = Rotate(hash ^ Round(0, Load64(at)), 27) * kPrime1 + kPrime4;
    }
    for (; at < end; ++at) {
        hash = Rotate(hash ^ (static_cast<std::uint8_t>(*at) * kPrime5), 11) * kPrime1;
    }
    // These final shifts and multiplies run for every length, including texts shorter than eight
    // bytes and the empty text.
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

} // namespace

bool CanChangeHashWith(TChangeHasher hasher) noexcept
{
#if defined(__x86_64__)
    // The processor check runs once, on the first call; initialization of a function-local static
    // is thread-safe in C++.
    static const bool wide = __builtin_cpu_supports("avx2");
    return hasher == TChangeHasher::Plain || wide;
#else
    return hasher == TChangeHasher::Plain;
#endif
}

std::uint64_t ChangeHashOf(std::string_view text, TChangeHasher hasher) noexcept
{
    return ChangeHashWith(hasher, text);
}

std::uint64_t ChangeHashOf(std::string_view text) noexcept
{
    // The reader is chosen once, on the first call, and later calls reuse it.
    static const TChangeHasher best =
        CanChangeHashWith(TChangeHasher::Wide) ? TChangeHasher::Wide : TChangeHasher::Plain;
    return ChangeHashWith(best, text);
}

} // namespace hm
