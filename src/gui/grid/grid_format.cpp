/*
 * Turns cell numbers into display strings without using the C library's locale. FormatNumber
 * writes fixed digits with std::to_chars and inserts the separators of a TNumberFormat, and the
 * duration and small-number forms build on it. DisplayText picks the form from the cell's data
 * type.
 */
#include "gui/grid/grid_format.h"

#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "gui/foundation/qt_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include <QFontMetrics>
#include <QLocale>

namespace hm {

namespace {

constexpr double kMaxDays = 2147483647.0;
constexpr double kMaxDateTime = 2147483647.0;

// `text` with its first "%d" replaced by the number (translated count texts).
std::string FormatCount(const char* text, long long number)
{
    // Only the first "%d" is replaced; a text without one is returned unchanged.
    std::string out(text);
    const auto at = out.find("%d");
    if (at != std::string::npos) {
        out.replace(at, 2, std::to_string(number));
    }
    return out;
}

void AppendTwoDigits(std::string& out, long long value)
{
    // Writes the last two decimal digits of value, so 5 gives "05" and 123 gives "23".
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

} // namespace

TNumberFormat TNumberFormat::FromLocale(const QLocale& locale)
{
    TNumberFormat format;
    format.decimal = ToUtf8(locale.decimalPoint());
    format.thousands =
        locale.numberOptions().testFlag(QLocale::OmitGroupSeparator) ? std::string() : ToUtf8(locale.groupSeparator());
    return format;
}

const TNumberFormat& TNumberFormat::System()
{
    // As a function-local static, the system locale is read only once, at the first call.
    static const TNumberFormat format = FromLocale(QLocale::system());
    return format;
}

std::string FormatNumber(double value, int decimals, const TNumberFormat& format)
{
    if (!std::isfinite(value)) {
        return "---";
    }
    decimals = decimals < 0 ? 0 : decimals;
    std::array<char, 400> buffer; // written by to_chars up to its end, not read past it
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return "---";
    }
    std::string_view digits(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    // A negative value that rounds to all zeros loses its sign; -0.001 with 2 decimals would
    // otherwise show as "-0.00".
    if (negative && digits.find_first_not_of("0.") == std::string_view::npos) {
        negative = false; // no "-0.00"
    }
    const auto point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    std::string out;
    out.reserve(digits.size() + whole.size() / 3 * format.thousands.size() + 2);
    if (negative) {
        out.push_back('-');
    }
    // A separator goes before each digit whose count of remaining whole digits is a multiple of
    // three. "1234567.89" has a 7-digit whole part, so separators go before indices 1 and 4,
    // giving "1,234,567.89".
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            out.append(format.thousands);
        }
        out.push_back(whole[i]);
    }
    // With 0 decimals, to_chars writes no point, so no decimal separator is added.
    if (point != std::string_view::npos) {
        out.append(format.decimal);
        out.append(digits.substr(point + 1));
    }
    return out;
}

std::string FormatDuration(int format, double seconds, const TNumberFormat& numbers)
{
    if (!std::isfinite(seconds)) {
        return "---";
    }
    if (std::fabs(seconds * 1000.0 / 86400000.0) > kMaxDays) {
        seconds = 0;
    }
    if (format != 1 && format != 2) {
        return FormatNumber(seconds, 2, numbers) + Translate("s");
    }
    std::string out;
    if (seconds < 0) {
        out.push_back('-');
    }
    // The time is rounded to whole milliseconds before it is split up. 97215 seconds gives 27
    // hours in format 1 ("27:00:15"), and in format 2 one day and hour 3 ("1 day 03:00:15").
    const long long totalMs = std::llround(std::fabs(seconds) * 1000.0);
    const long long minutes = totalMs / 60000 % 60;
    const long long secs = totalMs / 1000 % 60;
    if (format == 1) {
        // Hours are not wrapped in format 1 and may take more than two digits.
        out += std::to_string(totalMs / 3600000);
    } else {
        const long long days = totalMs / 86400000;
        if (days > 0) {
            out += FormatCount(TranslatePlural("%d day", "%d days", static_cast<unsigned long>(days)), days);
            out.push_back(' ');
        }
        AppendTwoDigits(out, totalMs / 3600000 % 24);
    }
    out.push_back(':');
    AppendTwoDigits(out, minutes);
    out.push_back(':');
    AppendTwoDigits(out, secs);
    return out;
}

std::string FormatSmallNumber(int decimals, double value, const TNumberFormat& numbers)
{
    std::string text = FormatNumber(value, decimals, numbers);
    // Only a positive value smaller than the last shown decimal gets extra digits. For 0.0004 with
    // 3 decimals, -log10 is about 3.4, so "0.000" becomes "0.0004". For 0.5 the test fails and
    // "0.500" stays.
    if (std::isfinite(value) && value > 0 && value >= 1e-6 && decimals <= -std::log10(value)) {
        for (int extra = 0; extra < 5 && !text.empty() && text.back() == '0'; ++extra) {
            text = FormatNumber(value, ++decimals, numbers);
        }
    }
    return text;
}

QString FitText(const QFontMetrics& metrics, int width, const QString& text)
{
    if (text.isEmpty() || width == 0 || metrics.horizontalAdvance(text) < width) {
        return text;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QString DisplayText(const TData& row, int column, const TNumberFormat& numbers)
{
    if (column < 0 || column >= row.Count()) {
        return {};
    }
    const double value = row.Floats(column);
    switch (row.DataTypes(column)) {
    case dtTime:
        // Negative durations, and date-times outside (0, kMaxDateTime], fall through to the cell's
        // stored text.
        if (value >= 0) {
            // For time cells, the integer field chooses the FormatDuration format.
            return ToQString(FormatDuration(row.Ints(column), value, numbers));
        }
        break;
    case dtDateTime:
    case dtDateTimeHack:
        if (value > 0 && value <= kMaxDateTime) {
            return ToQString(FormatLocalDateTime(value));
        }
        break;
    case dtPercent:
        if (value >= 0) {
            const std::string_view text = row.Texts(column);
            // A percent cell shows its stored text when it has one other than "---"; otherwise it
            // shows its number with 3 decimals.
            if (!text.empty() && text != "---") {
                return ToQString(text);
            }
            return ToQString(FormatSmallNumber(3, value, numbers));
        }
        break;
    default:
        break;
    }
    return ToQString(row.Texts(column));
}

} // namespace hm
