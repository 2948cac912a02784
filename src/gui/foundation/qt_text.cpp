/*
 * Bridges the core's byte strings and Qt's QString: translated texts come back as UTF-8, core
 * bytes are decoded anew on each call, and font metrics are wrapped as a width function for the
 * core.
 */
#include "gui/foundation/qt_text.h"

#include "core/foundation/translate.h"

#include <QFontMetrics>
#include <QStringDecoder>

namespace hm {

QString Tr(const char* text)
{
    return QString::fromUtf8(Translate(text));
}

QString TrPlural(const char* singular, const char* plural, unsigned long n)
{
    return QString::fromUtf8(TranslatePlural(singular, plural, n));
}

QString ToQString(std::string_view bytes)
{
    const auto size = static_cast<qsizetype>(bytes.size());
    bool ascii = true;
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII reads alike in Latin-1 and UTF-8, so the cheaper conversion serves.
    if (ascii) {
        return QString::fromLatin1(bytes.data(), size);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), size));
    // One bad sequence makes the whole text Latin-1, so a lone byte 0xE9 shows as é.
    if (decoder.hasError()) {
        return QString::fromLatin1(bytes.data(), size);
    }
    return text;
}

std::string ToUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TTextWidth PixelWidth(const QFontMetrics& metrics)
{
    return [metrics](std::string_view text) { return metrics.horizontalAdvance(ToQString(text)); };
}

} // namespace hm
