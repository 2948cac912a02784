/*
 * Formats printf-style into a std::string with one vsnprintf into a 512-byte stack buffer, and a
 * second one into a string of the exact size only when the text is longer.
 */
#include "core/foundation/str_format.h"

#include <cstdio>

namespace hm {

std::string StrFormatV(const char* format, std::va_list args)
{
    char buffer[512];
    std::va_list copy;
    // The copy is used up by the first call, which leaves args intact for the second.
    va_copy(copy, args);
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (needed < 0) {
        return {};
    }
    if (static_cast<std::size_t>(needed) < sizeof buffer) {
        return std::string(buffer, static_cast<std::size_t>(needed));
    }
    std::string out(static_cast<std::size_t>(needed), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string StrFormat(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::string out = StrFormatV(format, args);
    va_end(args);
    return out;
}

} // namespace hm
