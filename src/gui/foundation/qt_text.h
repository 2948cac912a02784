#pragma once

#include "core/foundation/text_utils.h"

#include <string>
#include <string_view>

#include <QString>

class QFontMetrics;

// The desktop's side of the translation layer and of text conversion. The core speaks bytes
// (UTF-8 from BOINC 7 clients, Latin-1 from older ones); widgets speak QString.
namespace hm {

// The translated text as a QString.
QString Tr(const char* text);
// The translated plural form for `n`.
QString TrPlural(const char* singular, const char* plural, unsigned long n);

// Bytes to QString: UTF-8, or Latin-1 when the bytes are not valid UTF-8.
QString ToQString(std::string_view bytes);
// QString to UTF-8 bytes.
std::string ToUtf8(const QString& text);

// Widths of texts in pixels of a font, for the core's shortening helpers (ShortenPathToWidth).
TTextWidth PixelWidth(const QFontMetrics& metrics);

} // namespace hm
