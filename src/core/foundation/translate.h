#pragma once

#include <string>

// The translation layer: every user-visible text passes through it. The texts are English;
// catalogues live in locale/<lang>/LC_MESSAGES/hivemeter.mo.
namespace hm {

// Binds the "hivemeter" text domain to `localeDir` (empty: CatalogueFolder of this executable).
// Call once at start-up, after setlocale(LC_ALL, "").
void InitTranslations(const std::string& localeDir = {});
// The folder the catalogues are read from.
std::string TranslationsDir();
// Where the catalogues of the program at `executablePath` are: <prefix>/share/locale when it runs
// installed (<prefix>/bin beside <prefix>/share/hivemeter), else the build tree's locale folder,
// else /usr/share/locale.
std::string CatalogueFolder(const std::string& executablePath);

// Makes `language` ("de", "de_AT") the language of the messages whatever the environment says;
// empty leaves the choice to the environment. Call before any thread starts and before the first
// translation: it sets LANGUAGE, and gettext heeds LANGUAGE only outside the "C" locale, so a
// "C" messages locale becomes "C.UTF-8".
void UseLanguage(const std::string& language);

// Translated text of `text`; `text` itself when no catalogue has it.
const char* Translate(const char* text) noexcept __attribute__((format_arg(1)));
// Plural form for `n` of the texts `singular` and `plural`.
const char* TranslatePlural(const char* singular, const char* plural, unsigned long n) noexcept
    __attribute__((format_arg(1), format_arg(2)));

// The language the catalogues are chosen for, as gettext chooses it: empty while messages are not
// translated (the "C" or "POSIX" locale without LANGUAGE), else the first entry of LANGUAGE or the messages locale,
// without its codeset and modifier ("de_DE").
std::string CurrentLanguage();

} // namespace hm

// The marker xgettext looks for. Returns a const char* owned by the catalogue or the literal.
#define _(text) ::hm::Translate(text)
// Marks a text for extraction without translating it where it stands (tables of texts).
#define N_(text) text
