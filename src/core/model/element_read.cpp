#include "core/model/element_read.h"

#include <array>
#include <cstring>

namespace hm::model {

namespace {

constexpr std::array<double, 23> kPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Eight ASCII digits at `p` as a number, or false when they are not all digits (little endian).
[[gnu::always_inline]] inline bool EightDigits(const char* p, std::uint64_t& value) noexcept
{
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, p, 8);
    if ((chunk & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL ||
        ((chunk + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL) {
        return false;
    }
    chunk -= 0x3030303030303030ULL;
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFULL;
    chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFULL;
    value = (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFULL;
    return true;
}

// The same for four digits.
[[gnu::always_inline]] inline bool FourDigits(const char* p, std::uint64_t& value) noexcept
{
    std::uint32_t chunk = 0;
    std::memcpy(&chunk, p, 4);
    if ((chunk & 0xF0F0F0F0U) != 0x30303030U || ((chunk + 0x06060606U) & 0xF0F0F0F0U) != 0x30303030U) {
        return false;
    }
    chunk -= 0x30303030U;
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FFU;
    value = (chunk * 100 + (chunk >> 16)) & 0xFFFFU;
    return true;
}

// Appends the digits from `p` up to `end` to `mantissa`, as long as it keeps at most 19 digits.
[[gnu::always_inline]] inline const char* Digits(const char* p, const char* end, std::uint64_t& mantissa,
                                                 int& digits) noexcept
{
    std::uint64_t chunk = 0;
    while (end - p >= 8 && digits <= 11 && EightDigits(p, chunk)) {
        mantissa = mantissa * 100000000ULL + chunk;
        digits += 8;
        p += 8;
    }
    if (end - p >= 4 && digits <= 15 && FourDigits(p, chunk)) {
        mantissa = mantissa * 10000ULL + chunk;
        digits += 4;
        p += 4;
    }
    for (; p != end && IsDigit(*p) && digits < 20; ++p, ++digits) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    return p;
}

} // namespace

bool ParsePlainDecimal(std::string_view text, double& value) noexcept
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) {
        ++p;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    const char* const whole = p;
    p = Digits(p, end, mantissa, digits);
    if (p == whole) {
        return false;
    }
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        const char* last = end; // trailing zeros of the fraction change nothing
        while (last != fraction && last[-1] == '0') {
            --last;
        }
        if (end == fraction) {
            return false;
        }
        p = Digits(p, last, mantissa, digits);
        decimals = static_cast<int>(p - fraction);
        if (p == last) {
            p = end;
        }
    }
    // A mantissa that a double holds exactly, divided by an exact power of ten, is rounded once:
    // the result is the correctly rounded value of the text.
    if (p != end || digits > 19 || mantissa > (std::uint64_t{1} << 53) ||
        decimals >= static_cast<int>(kPowersOfTen.size())) {
        return false;
    }
    double result = static_cast<double>(mantissa);
    if (decimals > 0) {
        result /= kPowersOfTen[static_cast<std::size_t>(decimals)];
    }
    value = negative ? -result : result;
    return true;
}

} // namespace hm::model
