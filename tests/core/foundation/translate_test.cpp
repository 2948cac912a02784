// The translation layer: where the catalogues are found, and the Language preference taking over
// from the environment with the program's real German catalogue.
#include "core/foundation/translate.h"
#include "each_locale.h"
#include "support/sandbox.h"

#include <clocale>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(Translate, CatalogueFolderBesideTheInstalledProgram)
{
    test::TSandbox box;
    std::filesystem::create_directories(box.File("usr/bin"));
    std::filesystem::create_directories(box.File("usr/share/hivemeter"));
    std::filesystem::create_directories(box.File("build/src/app"));
    EXPECT_EQ(CatalogueFolder(box.File("usr/bin/hivemeter")), box.File("usr/share/locale"));
    // Not installed: the build tree's catalogues.
    EXPECT_EQ(CatalogueFolder(box.File("build/src/app/hivemeter")), std::string(HM_LOCALE_DIR));
    EXPECT_EQ(CatalogueFolder(""), std::string(HM_LOCALE_DIR));
}

TEST(Translate, PreferredLanguageOverridesTheEnvironment)
{
    struct Case
    {
        const char* locale;   // the environment's messages locale
        const char* language; // the preference
        const char* expected; // "Exit program?" becomes
        const char* current;
    };
    const Case cases[] = {
        {"C", "", "Exit program?", ""},
        {"C", "de", "Programm beenden?", "de"},
        {"de_DE.UTF-8", "", "Programm beenden?", "de_DE"},
        {"de_DE.UTF-8", "de", "Programm beenden?", "de"},
        {"de_DE.UTF-8", "xx", "Exit program?", "xx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " / " + c.language);
        test::TScopedLocale locale(c.locale);
        ASSERT_TRUE(locale.Ok());
        test::TScopedEnv language("LANGUAGE", "");
        UseLanguage(c.language);
        InitTranslations();
        EXPECT_STREQ(_("Exit program?"), c.expected);
        EXPECT_EQ(CurrentLanguage(), c.current);
    }
    InitTranslations();
}

} // namespace
} // namespace hm
