#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Text cleaning and checking shared by the logs, the views and the wizards. Texts are bytes;
// where characters are counted, UTF-8 sequences count as one character.
namespace hm {

// The text without the bytes below 33 (blanks, line breaks, control characters) at either end.
inline std::string_view TrimBlanks(std::string_view text) noexcept
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) < 33) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) {
        text.remove_suffix(1);
    }
    return text;
}

// The text without spaces and tabs at either end (line breaks stay).
inline std::string_view TrimSpaces(std::string_view text) noexcept
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// ASCII letters made lower case; other bytes stay.
inline char LowerAscii(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string LowerAscii(std::string_view text);

// Compared byte for byte, with ASCII letters regardless of case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept;
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept;
bool ContainsIgnoringCase(std::string_view text, std::string_view part) noexcept;
// Ordered as by LowerAscii, for sorting names.
bool LessIgnoringCase(std::string_view a, std::string_view b) noexcept;

// The text when it has at most `length` characters, else its first (length - 3) characters and
// "..." (so a length below 3 still gives "...").
std::string Ellipsize(std::string_view text, int length);

// A text made fit for one field of the result logs: `"` becomes `'`, `;` is dropped, each line
// break (LF, CR, CR LF or LF CR) becomes the two characters `\n`, every other byte outside 32 to
// 127 is dropped (tabs and all bytes of 128 or more alike).
std::string CsvSafe(std::string_view text);

// Every byte other than A-Z, a-z, 0-9, "-", "." and "_" becomes "_" (no folder can be named).
std::string SafeFileName(std::string_view text);

// The fields between the delimiters, in order; two delimiters in a row give an empty field, a
// final delimiter gives no empty field after it, an empty text gives no field.
std::vector<std::string> SplitString(std::string_view text, char delimiter);

// A project address in the form the clients know: "http://" or "https://" (https only when the
// text begins with "https:"; any other scheme becomes http), runs of slashes made one, a final
// slash added. An empty text gives "http://".
std::string CanonicalUrl(std::string_view text);

// A plausible e-mail address: one "@", no blanks, control characters, "<", ">" or "?", no empty
// part between dots and "@", at least two dot-separated parts after the "@", and a top-level domain
// of 2 to 6 letters, digits, "-" or "_".
bool IsValidEmail(std::string_view text);

// Measures the width of a text (the desktop gives pixels in a font); empty means characters.
using TTextWidth = std::function<int(std::string_view)>;

// Shortens a path to fit `width` by replacing its leading folders with ".../", one level at a time:
// "/home/user/boinc/client" becomes "/.../user/boinc/client", "/.../boinc/client", "/.../client",
// ".../client" and at last "client"; the file name itself is never cut. The path comes back
// unchanged when it fits.
std::string ShortenPathToWidth(std::string_view path, int width, const TTextWidth& measure = {});

} // namespace hm
