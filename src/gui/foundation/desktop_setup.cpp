#include "gui/foundation/desktop_setup.h"

#include "core/foundation/translate.h"
#include "gui/foundation/qt_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>

namespace hm {

namespace {

// A locale's long time format without its time-zone letters (outside quoted text).
QString TimeFormatWithoutZone(QString format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char('t')) {
            continue;
        }
        out += c;
    }
    return out.simplified();
}

// A locale's short date format with four-digit years (two digits would read back as 19yy).
QString DateFormatWithFullYear(const QString& format)
{
    if (format.contains(QLatin1String("yyyy")) || !format.contains(QLatin1String("yy"))) {
        return format;
    }
    QString out = format;
    return out.replace(QLatin1String("yy"), QLatin1String("yyyy"));
}

} // namespace

void InitDesktop(const std::string& language)
{
    std::setlocale(LC_NUMERIC, "C");
    InitLanguage(language);
    SetDesktopHooks(DesktopHooksFor(QLocale::system()));
}

void InitLanguage(const std::string& language)
{
    UseLanguage(language);
    InitTranslations();
    const QString current = QString::fromStdString(CurrentLanguage());
    if (current.isEmpty()) {
        return;
    }
    // "qtbase_de_DE" falls back to "qtbase_de".
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(QStringLiteral("qtbase_") + current, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    }
}

TDesktopHooks DesktopHooksFor(const QLocale& locale)
{
    const QString format = DateFormatWithFullYear(locale.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ') +
                           TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
    TDesktopHooks hooks;
    // The hooks run on any thread: each call works on its own copies (Qt's implicit sharing makes
    // copying thread-safe, using one instance from several threads is not promised).
    hooks.formatLocalDateTime = [locale, format](TDateTime value) -> std::string {
        const QLocale ownLocale = locale;
        const QString ownFormat = format;
        TDateTimeParts parts;
        if (!DecodeDateTime(value, parts)) {
            return {};
        }
        const QDateTime moment(QDate(parts.year, parts.month, parts.day),
                               QTime(parts.hour, parts.minute, parts.second, parts.millisecond));
        return ToUtf8(ownLocale.toString(moment, ownFormat));
    };
    hooks.parseLocalDateTime = [locale, format](std::string_view text, TDateTime& value) -> bool {
        const QLocale ownLocale = locale;
        const QString ownFormat = format;
        const QDateTime moment = ownLocale.toDateTime(ToQString(text).trimmed(), ownFormat);
        if (!moment.isValid()) {
            return TryParseIsoDateTime(text, value);
        }
        const TDateTimeParts parts{moment.date().year(), moment.date().month(),  moment.date().day(),
                                   moment.time().hour(), moment.time().minute(), moment.time().second(),
                                   moment.time().msec()};
        return EncodeDateTime(parts, value);
    };
    return hooks;
}

} // namespace hm
