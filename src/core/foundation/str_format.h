#pragma once

#include <cstdarg>
#include <string>

namespace hm {

// printf into a std::string. Numbers follow the C library's LC_NUMERIC, which the program keeps at
// "C"; use FormatFixed for numbers that go into files and replies.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));

} // namespace hm
