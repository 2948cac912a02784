/*
 * Binds the gettext text domain to a catalogue folder and chooses the language of the messages.
 * InitTranslations finds the folder, from the running executable when none is given, before
 * Translate and TranslatePlural look texts up in that domain. UseLanguage adjusts LANGUAGE and the
 * messages locale, and CurrentLanguage reads those same two back the way gettext chooses a
 * catalogue.
 */
#include "core/foundation/translate.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <libintl.h>

namespace hm {

namespace {
constexpr const char* kDomain = "hivemeter";
}

void InitTranslations(const std::string& localeDir)
{
    std::string dir = localeDir;
    if (dir.empty()) {
        std::error_code error;
        // /proc/self/exe links to the running binary on Linux; when it cannot be read the error
        // leaves an empty path, and CatalogueFolder falls back to the other folders.
        dir = CatalogueFolder(std::filesystem::read_symlink("/proc/self/exe", error).string());
    }
    bindtextdomain(kDomain, dir.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
}

std::string CatalogueFolder(const std::string& executablePath)
{
    std::error_code error;
    if (!executablePath.empty()) {
        // For /opt/hm/bin/hivemeter the prefix is /opt/hm; the presence of share/hivemeter marks
        // an installed layout.
        const std::filesystem::path prefix = std::filesystem::path(executablePath).parent_path().parent_path();
        if (std::filesystem::is_directory(prefix / "share" / kDomain, error)) {
            return (prefix / "share" / "locale").string();
        }
    }
    return std::filesystem::is_directory(HM_LOCALE_DIR, error) ? HM_LOCALE_DIR : "/usr/share/locale";
}

void UseLanguage(const std::string& language)
{
    if (language.empty()) {
        return;
    }
    ::setenv("LANGUAGE", language.c_str(), 1);
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    const std::string_view name = messages != nullptr ? messages : "C";
    if (name == "C" || name == "POSIX") {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
}

std::string TranslationsDir()
{
    // A null folder asks bindtextdomain for the current binding without changing it.
    const char* dir = bindtextdomain(kDomain, nullptr);
    return dir != nullptr ? dir : "";
}

const char* Translate(const char* text) noexcept
{
    if (text == nullptr || *text == '\0') {
        return text; // gettext("") would answer the catalogue header
    }
    return dgettext(kDomain, text);
}

const char* TranslatePlural(const char* singular, const char* plural, unsigned long n) noexcept
{
    return dngettext(kDomain, singular, plural, n);
}

std::string CurrentLanguage()
{
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    std::string_view name = messages != nullptr ? messages : "";
    if (name.empty() || name == "C" || name == "POSIX") {
        return {}; // gettext ignores LANGUAGE here
    }
    // The codeset and modifier are cut: "de_DE.UTF-8" becomes "de_DE", and a LANGUAGE of
    // "fr_FR:de" below gives "fr_FR".
    name = name.substr(0, name.find_first_of(".@"));
    const char* language = std::getenv("LANGUAGE");
    if (language != nullptr && *language != '\0') {
        name = language;
        name = name.substr(0, name.find(':'));
        name = name.substr(0, name.find_first_of(".@"));
    }
    if (name == "C" || name == "POSIX") {
        return {}; // C.UTF-8 without LANGUAGE
    }
    return std::string(name);
}

} // namespace hm
