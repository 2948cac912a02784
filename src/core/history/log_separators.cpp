/*
 * Finds the byte positions of the ";" separators in a log line written in this program's quoted
 * layout, and checks that layout while it reads. Every variant turns 64 bytes at a time into one
 * bit per ";" and one per '"'. A shared loop joins these masks with those of the block before to
 * flag separators that don't stand between two quotes. The variants differ only in how a block's
 * masks are made. The caller fills a TLogSeparators with FindLogSeparators, or with a chosen
 * finder, and then takes fields with LogFieldAt at separators it asked for.
 */
#include "core/history/log_separators.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hm {

namespace {

// A bit for each ";" and for each '"' among 64 bytes.
struct TBlockBits
{
    // Bit i stands for byte i of the block, so the lowest bit is the first byte.
    std::uint64_t semicolons = 0;
    std::uint64_t quotes = 0;
};

// Each 16-byte compare gives a 16-bit movemask, which is placed at bit 16 × part. Without SSE2,
// the loop builds the same masks one byte at a time. The caller must supply 64 readable bytes.
[[gnu::always_inline]] inline TBlockBits PlainBlockBits(const char* text) noexcept
{
#if defined(__SSE2__)
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i quote = _mm_set1_epi8('"');
    TBlockBits bits;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + part * 16));
        const auto shift = 16 * part;
        bits.semicolons |=
            static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, semicolon))))
            << shift;
        bits.quotes |=
            static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote))))
            << shift;
    }
    return bits;
#else
    TBlockBits bits;
    for (int i = 0; i < 64; ++i) {
        bits.semicolons |= static_cast<std::uint64_t>(text[i] == ';') << i;
        bits.quotes |= static_cast<std::uint64_t>(text[i] == '"') << i;
    }
    return bits;
#endif
}

// Only the separators of `wanted` are needed: a block without one is passed over, and with
// `wholeLine` false the blocks after the last one are not read.
template <typename BlockBits>
[[gnu::always_inline]] inline bool FindSeparatorsWith(std::string_view line, TLogSeparators& separators,
                                                      std::uint64_t wanted, bool wholeLine,
                                                      BlockBits&& blockBits) noexcept
{
    // This is the number of separators after which the scan may stop. For wanted =
    // LogSeparatorsAround({1}) = 0b11, bit_width gives 2, so reading ends at the block where
    // separator 1 is counted. The value separators.size() + 1 is never reached, because a count
    // above size returns false first; so with wholeLine set, or with no wanted bits, the whole
    // line is read.
    const std::size_t enough =
        wholeLine || wanted == 0 ? separators.size() + 1 : static_cast<std::size_t>(std::bit_width(wanted));
    const char* text = line.data();
    const std::size_t size = line.size();
    // The first and last bytes must be quotes, and the byte before the last must not be a ";",
    // which would leave a last field of one quote. The length cap keeps every position within
    // uint32_t.
    if (size < 3 || size > UINT32_MAX || text[0] != '"' || text[size - 1] != '"' || text[size - 2] == ';') {
        return false;
    }
    std::uint64_t bad = 0;
    // The bits of the block before; a separator stands before the first byte, so that a first
    // field of one byte is found like any other.
    std::uint64_t lastSemicolons = std::uint64_t(1) << 63;
    std::uint64_t lastQuotes = 0;
    std::size_t count = 0;
    for (std::size_t block = 0; block < size; block += 64) {
        TBlockBits bits;
        if (block + 64 <= size) {
            bits = blockBits(text + block);
        } else {
            // Zero padding matches neither ";" nor '"', so the short last block's masks hold only
            // the line's own bytes.
            alignas(32) char tail[64] = {};
            std::memcpy(tail, text + block, size - block);
            bits = blockBits(tail);
        }
        const auto [semicolons, quotes] = bits;
        // A shift by one moves each bit to the next byte, and the top bit of the block before is
        // carried into bit 0. So bit i tells what byte i - 1 was, and the shift by two looks two
        // bytes back in the same way.
        const std::uint64_t quoteBefore = (quotes << 1) | (lastQuotes >> 63);
        const std::uint64_t semicolonBefore = (semicolons << 1) | (lastSemicolons >> 63);
        const std::uint64_t semicolonTwoBefore = (semicolons << 2) | (lastSemicolons >> 62);
        // A separator is bad when the byte before it is not a quote, or when the byte after it is
        // not a quote. It is also bad when another separator lies two bytes back, which means a
        // one-quote field as in ;";.
        bad |= (semicolons & ~quoteBefore) | (semicolonBefore & ~quotes) | (semicolons & semicolonTwoBefore);
        const auto found = static_cast<std::size_t>(std::popcount(semicolons));
        // More separators than the layout has sends the line to the careful split. This check also
        // keeps found below 64 for the shift that follows.
        if (count + found > separators.size()) {
            return false;
        }
        // Positions are written lowest bit first, and only when some wanted separator index falls
        // in [count, count + found). Otherwise the block is just counted, and the unwanted entries
        // keep whatever they held.
        if (((wanted >> count) & ((std::uint64_t(1) << found) - 1)) != 0) {
            const auto base = static_cast<std::uint32_t>(block);
            for (std::uint64_t left = semicolons; left != 0; left &= left - 1) {
                separators[count++] = base + static_cast<std::uint32_t>(std::countr_zero(left));
            }
        } else {
            count += found;
        }
        lastSemicolons = semicolons;
        lastQuotes = quotes;
        // With wholeLine false, this returns once the last wanted separator is counted. The rest
        // of the line and the column count are not checked.
        if (count >= enough) {
            return bad == 0;
        }
    }
    return count == separators.size() && bad == 0;
}

bool PlainFindSeparators(std::string_view line, TLogSeparators& separators, std::uint64_t wanted,
                         bool wholeLine) noexcept
{
    return FindSeparatorsWith(line, separators, wanted, wholeLine, PlainBlockBits);
}

#if defined(__x86_64__)
// The same with 32 bytes compared at once and the bit count instruction, for processors that
// have them (nearly every one of the last ten years).
__attribute__((target("avx2,popcnt,bmi"))) bool WideFindSeparators(std::string_view line, TLogSeparators& separators,
                                                                   std::uint64_t wanted, bool wholeLine) noexcept
{
    // Two 32-byte compares cover a block, and the upper half's masks are shifted into bits 32 to
    // 63.
    const auto blockBits = [](const char* text) __attribute__((target("avx2")))
    {
        const __m256i semicolon = _mm256_set1_epi8(';');
        const __m256i quote = _mm256_set1_epi8('"');
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32));
        const auto bits = [](__m256i equal) __attribute__((target("avx2")))
        {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(equal)));
        };
        return TBlockBits{
            bits(_mm256_cmpeq_epi8(low, semicolon)) | bits(_mm256_cmpeq_epi8(high, semicolon)) << 32,
            bits(_mm256_cmpeq_epi8(low, quote)) | bits(_mm256_cmpeq_epi8(high, quote)) << 32,
        };
    };
    return FindSeparatorsWith(line, separators, wanted, wholeLine, blockBits);
}

// The same with 64 bytes compared at once into bit masks (AVX-512BW): fewer instructions a block.
__attribute__((target("avx512bw,avx512f,popcnt,bmi"))) bool
WidestFindSeparators(std::string_view line, TLogSeparators& separators, std::uint64_t wanted, bool wholeLine) noexcept
{
    const auto blockBits = [](const char* text) __attribute__((target("avx512bw,avx512f")))
    {
        const __m512i bytes = _mm512_loadu_si512(text);
        return TBlockBits{_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(';')),
                          _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('"'))};
    };
    return FindSeparatorsWith(line, separators, wanted, wholeLine, blockBits);
}
#endif

} // namespace

// The processor is queried once, at the first call, and the answers are kept in statics. Plain is
// always true.
bool CanFindLogSeparatorsWith(TSeparatorFinder finder) noexcept
{
#if defined(__x86_64__)
    static const bool wide =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
    static const bool widest = wide && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    switch (finder) {
    case TSeparatorFinder::Plain:
        return true;
    case TSeparatorFinder::Wide:
        return wide;
    case TSeparatorFinder::Widest:
        return widest;
    }
    return false;
#else
    return finder == TSeparatorFinder::Plain;
#endif
}

bool FindLogSeparatorsWith(TSeparatorFinder finder, std::string_view line, TLogSeparators& separators,
                           std::uint64_t wanted, bool wholeLine) noexcept
{
#if defined(__x86_64__)
    // A finder this processor lacks falls back to the plain one instead of failing.
    if (finder == TSeparatorFinder::Widest && CanFindLogSeparatorsWith(finder)) {
        return WidestFindSeparators(line, separators, wanted, wholeLine);
    }
    if (finder == TSeparatorFinder::Wide && CanFindLogSeparatorsWith(finder)) {
        return WideFindSeparators(line, separators, wanted, wholeLine);
    }
#endif
    return PlainFindSeparators(line, separators, wanted, wholeLine);
}

bool FindLogSeparators(std::string_view line, TLogSeparators& separators, std::uint64_t wanted, bool wholeLine) noexcept
{
    // Chosen once: the call stands on the path of every line read.
    using TFind = bool (*)(std::string_view, TLogSeparators&, std::uint64_t, bool) noexcept;
#if defined(__x86_64__)
    // Tries Widest, then Wide, then Plain, and keeps the first the processor supports.
    static const TFind find = CanFindLogSeparatorsWith(TSeparatorFinder::Widest) ? TFind(WidestFindSeparators)
                              : CanFindLogSeparatorsWith(TSeparatorFinder::Wide) ? TFind(WideFindSeparators)
                                                                                 : TFind(PlainFindSeparators);
#else
    static const TFind find = PlainFindSeparators;
#endif
    return find(line, separators, wanted, wholeLine);
}

std::string_view LogFieldAt(std::string_view line, const TLogSeparators& separators, std::size_t index) noexcept
{
    // Field index lies between separators index - 1 and index. The first field starts at byte 0,
    // and the last ends at the line's end. Dropping one byte at each side removes the quotes. For
    // the line "ab";"c" with separators[0] = 4, field 0 is substr(1, 2) = ab and field 1 is
    // substr(6, 1) = c. Both bounding separators must have been wanted.
    const std::size_t start = index == 0 ? 0 : separators[index - 1] + 1;
    const std::size_t end = index < separators.size() ? separators[index] : line.size();
    return WithoutFormulaGuard(line.substr(start + 1, end - start - 2));
}

} // namespace hm
