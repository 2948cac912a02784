#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Text cleaning and checking shared by the logs, the views and the wizards. Texts are bytes;
// where characters are counted, UTF-8 sequences count as one character.
namespace hm {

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
