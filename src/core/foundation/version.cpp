/*
 * Turns version doubles into text and back. FormatVersion prints the number with six decimals and
 * reads them in pairs as minor, release and beta. ParseVersion builds the same double from dotted
 * text through an integer count of millionths, and ProgramVersion formats the program's own
 * constant.
 */
#include "core/foundation/version.h"

#include "core/foundation/numbers.h"

#include <algorithm>
#include <cmath>

namespace hm {

namespace {

// The caller passes exactly two bytes, taken from FormatFixed's decimals.
int TwoDigits(std::string_view digits) noexcept
{
    return (digits[0] - '0') * 10 + (digits[1] - '0');
}

int PartOrZero(std::string_view text) noexcept
{
    std::int32_t value = 0;
    return ParseInt32(text, value) ? value : 0;
}

} // namespace

std::string FormatVersion(double version)
{
    // The negated comparison also refuses NaN, which fails every test.
    if (!(version > 0) || !std::isfinite(version)) {
        return {};
    }
    // The decimals of "%0.6f" are read two by two: minor, release, beta.
    const std::string fixed = FormatFixed(version, 6);
    const std::size_t point = fixed.find('.');
    // The pairs below need exactly six decimals after the point.
    if (point == std::string::npos || fixed.size() != point + 7) {
        return {};
    }
    const std::string_view decimals = std::string_view(fixed).substr(point + 1);
    // Worked cases: 5.100273 prints "5.100273" with minor 10, release 2 and beta 73, giving
    // "5.10.2a"; 5.08 gives minor 8 and release 0, so just "5.8".
    const int minor = TwoDigits(decimals.substr(0, 2));
    const int release = TwoDigits(decimals.substr(2, 2));
    const int beta = TwoDigits(decimals.substr(4, 2));

    std::string out = fixed.substr(0, point);
    out.push_back('.');
    AppendInt(out, minor);
    if (release > 0) {
        out.push_back('.');
        AppendInt(out, release);
    }
    if (beta >= 73) {
        out.push_back(static_cast<char>(beta + 24)); // 73 is "a"
    } else if (beta >= 1) {
        out.append(" beta ");
        AppendInt(out, beta);
    }
    return out;
}

double ParseVersion(std::string_view text) noexcept
{
    // Only this plain-number path trims trailing blanks before converting.
    if (std::count(text.begin(), text.end(), '.') <= 1) {
        double value = 0;
        while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) {
            text.remove_suffix(1);
        }
        return ParseDouble(text, value) ? value : 0.0;
    }
    const std::size_t first = text.find('.');
    const std::size_t second = text.find('.', first + 1);
    const std::string_view tail = text.substr(second + 1);
    const int major = PartOrZero(text.substr(0, first));
    const int minor = PartOrZero(text.substr(first + 1, second - first - 1));
    // The release is at most the two bytes after the second dot and the beta the next two.
    // "6.2.1405" gives 6, 2, 14 and 5, so 6.021405; bytes beyond those four are ignored.
    const int release = PartOrZero(tail.substr(0, 2));
    const int beta = PartOrZero(tail.substr(std::min<std::size_t>(2, tail.size()), 2));
    // In millionths first: the division then gives the same double as the literal 7.2004 would.
    const std::int64_t millionths = static_cast<std::int64_t>(major) * 1000000 +
                                    static_cast<std::int64_t>(minor) * 10000 +
                                    static_cast<std::int64_t>(release) * 100 + beta;
    return static_cast<double>(millionths) / 1e6;
}

std::string ProgramVersion()
{
    return FormatVersion(kProgramVersion);
}

} // namespace hm
