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
        dir = std::filesystem::exists(HM_LOCALE_DIR, error) ? HM_LOCALE_DIR : "/usr/share/locale";
    }
    bindtextdomain(kDomain, dir.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
}

std::string TranslationsDir()
{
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
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") {
        return {};
    }
    // gettext heeds LANGUAGE only when messages are translated at all.
    const char* language = std::getenv("LANGUAGE");
    if (language != nullptr && *language != '\0') {
        name = language;
        name = name.substr(0, name.find(':'));
        name = name.substr(0, name.find_first_of(".@"));
    }
    return std::string(name);
}

} // namespace hm
