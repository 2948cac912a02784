// The configuration editor's template: how list_config.xml reads, where it is looked for, and
// the template that ships with the program.
#include "core/clientconfig/config_rows.h"
#include "core/clientconfig/config_text.h"
#include "core/clientconfig/template.h"
#include "core/foundation/file_io.h"
#include "core/foundation/numbers.h"
#include "core/foundation/translate.h"
#include "core/foundation/xml_text.h"
#include "support/sandbox.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

// Nests items three levels deep, puts fields after a nested child, writes an entity in a name,
// spells booleans several ways and uses an unknown type. The item after the closing items element
// is expected to be ignored: the expected list below has seven entries and none is after_the_end.
constexpr const char* kNested = R"(<?xml version="1.0"?>
<items>
  <item>
    <tag>top</tag>
    <type>category</type>
    <item>
      <tag>inner</tag>
      <type>integer</type>
      <default>5</default>
      <item><tag>deeper</tag><category/></item>
    </item>
    <name>Top &amp; more</name>
    <visible>0</visible>
  </item>
  <item>
    <tag>flags</tag><category>1</category>
    <item><tag>on</tag><type>bool</type><default>1</default><visible>no</visible><colour>red</colour></item>
    <item><tag>rate</tag><type>float</type><min>0.5</min><max>9</max><min_version>7.2</min_version></item>
    <item><tag>word</tag><type>whatever</type><category>0</category></item>
  </item>
</items>
<item><tag>after_the_end</tag></item>
)";

TEST(Template, ItemsKeepDocumentOrderWithTheirParentsAndFields)
{
    TTemplate config;
    ASSERT_TRUE(config.LoadFromText(kNested));
    // parent holds the ID of the enclosing item, or 0 at top level. For example, "deeper" is the
    // third item and its parent 2 is "inner".
    struct TExpected
    {
        const char* tag;
        int parent;
        bool category;
        TItemType type;
    };
    // A nested item follows its parent at once; the parent's fields after it still count.
    const std::vector<TExpected> expected = {
        {"top", 0, true, itText},   {"inner", 1, false, itInteger}, {"deeper", 2, true, itText},
        {"flags", 0, true, itText}, {"on", 4, false, itBool},       {"rate", 4, false, itFloat},
        {"word", 4, false, itText},
    };
    // Seven items here confirms that the item written after </items> was not read.
    ASSERT_EQ(config.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TTemplateItem& item = config.Items(i);
        SCOPED_TRACE(item.tag);
        EXPECT_EQ(item.tag, expected[i].tag);
        // IDs are 1-based positions in document order, so the first item is 1 and the seventh is
        // 7.
        EXPECT_EQ(item.ID, static_cast<int>(i) + 1);
        EXPECT_EQ(item.ParentID, expected[i].parent);
        EXPECT_EQ(item.category, expected[i].category);
        EXPECT_EQ(item.typ, expected[i].type);
    }
    const TTemplateItem& top = config.Items(0);
    // The entity stays encoded in the stored name.
    EXPECT_EQ(top.name, "Top &amp; more"); // decoded where it is shown
    // visible written as 0 reads false.
    EXPECT_FALSE(top.visible);
    EXPECT_EQ(config.Items(1).Default, "5");
    // Value starts out as the default, and loading alone does not count as a change.
    EXPECT_EQ(config.Items(1).Value(), "5");
    EXPECT_FALSE(config.Items(1).HasChanged());
    // Booleans as the XML reader reads them: an empty element is true, "0" false, anything else true.
    EXPECT_TRUE(config.Items(2).category);
    // "no" is neither empty nor "0", so by that rule it reads true.
    EXPECT_TRUE(config.Items(4).visible);
    EXPECT_EQ(config.Items(5).min, "0.5");
    EXPECT_EQ(config.Items(5).max, "9");
    // The absent max_version reads as -1.
    EXPECT_DOUBLE_EQ(config.Items(5).min_version, 7.2);
    EXPECT_DOUBLE_EQ(config.Items(5).max_version, -1);
    // An explicit 0 turns category off. The unknown type "whatever" was checked above to read as
    // itText.
    EXPECT_FALSE(config.Items(6).category);
}

TEST(Template, ATextWithoutItemsIsNoTemplate)
{
    TTemplate config;
    // Both calls fail: the first text has no item elements, and the second is not XML. A path that
    // does not exist fails too.
    EXPECT_FALSE(config.LoadFromText("<items></items>"));
    EXPECT_FALSE(config.LoadFromText("not xml at all"));
    EXPECT_FALSE(config.LoadFromFile("/nonexistent/list_config.xml"));
    // After only failed loads the template holds nothing.
    EXPECT_TRUE(config.IsEmpty());
}

TEST(Template, ValuesMarkChangesAndTextsAreCut)
{
    TTemplate config;
    ASSERT_TRUE(config.LoadFromText("<item><tag>t</tag></item><item><tag>n</tag><type>integer</type></item>"));
    TTemplateItem& text = config.Items(0);
    // 1030 characters are cut to 1023, and setting a value marks the item as changed.
    text.SetValue(std::string(1030, 'a'));
    EXPECT_TRUE(text.HasChanged());
    EXPECT_EQ(text.Value().size(), 1023u);
    // 1100 two-byte characters make 2200 bytes. The cut keeps 1023 characters, which is 2046
    // bytes, so no character is split.
    std::string umlauts;
    for (int i = 0; i < 1100; ++i) {
        umlauts += "\xC3\xA4";
    }
    text.SetValue(umlauts);
    EXPECT_EQ(text.Value().size(), 2 * 1023u); // characters, not bytes
    config.Items(1).SetValue(std::string(2000, '7'));
    EXPECT_EQ(config.Items(1).Value().size(), 2000u); // only texts are cut
}

// Float items compare as numbers, while integer and text items compare as text.
TEST(Template, AtDefaultComparesFloatsAsNumbers)
{
    TTemplate config;
    ASSERT_TRUE(config.LoadFromText("<item><tag>f</tag><type>float</type><default>10</default></item>"
                                    "<item><tag>i</tag><type>integer</type><default>10</default></item>"
                                    "<item><tag>s</tag><default>10</default></item>"));
    struct TCase
    {
        std::size_t item;
        const char* value;
        bool atDefault;
    };
    // For the float, "10.000000", "1e1" and "10" all parse to 10. "10.5" differs and "ten" does
    // not parse, so both fail. The integer's "10.0" and the text's "10 " differ from "10" as text.
    const TCase cases[] = {
        {0, "10.000000", true}, {0, "1e1", true}, {0, "10.5", false}, {0, "ten", false}, {0, "10", true},
        {1, "10.0", false},     {1, "10", true},  {2, "10 ", false},  {2, "10", true},
    };
    for (const auto& c : cases) {
        TTemplateItem& item = config.Items(c.item);
        item.SetValue(c.value);
        EXPECT_EQ(item.AtDefault(), c.atDefault) << item.tag << " = " << c.value;
    }
    // Reset brings every value back to its default but still reports each item as changed.
    config.Reset();
    for (const auto& item : config.All()) {
        EXPECT_TRUE(item.AtDefault());
        EXPECT_TRUE(item.HasChanged());
    }
}

TEST(TemplateFile, NamesByLanguageAndSafeOnly)
{
    using V = std::vector<std::string>;
    // Names run from the full locale, to the part before the underscore, to the plain name.
    EXPECT_EQ(TemplateFileNames("de_DE"), (V{"list_config_de_DE.xml", "list_config_de.xml", "list_config.xml"}));
    EXPECT_EQ(TemplateFileNames("de"), (V{"list_config_de.xml", "list_config.xml"}));
    EXPECT_EQ(TemplateFileNames(""), (V{"list_config.xml"}));
    // "_x" has an empty part before the underscore. That yields no language-only name, just the
    // full one and the plain one.
    EXPECT_EQ(TemplateFileNames("_x"), (V{"list_config__x.xml", "list_config.xml"}));
    // A locale holding a slash, dot, space, @ or newline adds no name, so only the plain file
    // remains.
    for (const char* hostile : {"../../etc/passwd", "de/..", "de DE", "de.UTF-8", "sr@latin", "de\n"}) {
        EXPECT_EQ(TemplateFileNames(hostile), V{"list_config.xml"}) << hostile;
    }
}

// Folders are searched in order, each for every candidate name. A later folder's more specific
// name loses to any name in an earlier folder.
TEST(TemplateFile, FirstFolderHoldingAnyNameWins)
{
    TSandbox sandbox;
    const std::string exe = sandbox.File("bin");
    const std::string share = sandbox.File("share");
    const auto put = [](const std::string& path) { ASSERT_TRUE(WriteFileAtomic(path, "<item/>")); };
    put(share + "/list_config.xml");
    put(share + "/list_config_de.xml");
    const std::vector<std::string> folders = {exe, share};

    // bin holds nothing yet, so share answers, with its language file ahead of its plain one.
    EXPECT_EQ(FindTemplateFile(folders, "de_AT"), share + "/list_config_de.xml");
    EXPECT_EQ(FindTemplateFile(folders, "fr_FR"), share + "/list_config.xml");
    // A path-like locale yields only the plain name.
    EXPECT_EQ(FindTemplateFile(folders, "../share/list_config_de"), share + "/list_config.xml");

    put(exe + "/list_config.xml");
    // The plain name in bin now beats the language file in share.
    EXPECT_EQ(FindTemplateFile(folders, "de_AT"), exe + "/list_config.xml");
    put(exe + "/list_config_de_AT.xml");
    // Within one folder the full-locale name beats the plain one.
    EXPECT_EQ(FindTemplateFile(folders, "de_AT"), exe + "/list_config_de_AT.xml");
    // When no folder holds any candidate, the result is an empty string.
    EXPECT_EQ(FindTemplateFile({sandbox.File("none")}, "de"), "");
}

// The template the program ships: it reads, every setting starts at its default (so a new file
// would be empty), bounds hold the defaults, and what is sent to a client is one cc_config.
TEST(ShippedTemplate, ReadsWhole)
{
    TTemplate config;
    ASSERT_TRUE(config.LoadFromFile(std::string(HM_DATA_DIR) + "/list_config.xml"));
    ASSERT_GT(config.Count(), 60u);
    EXPECT_EQ(config.Items(0).tag, "cc_config");
    EXPECT_TRUE(config.Items(0).category);
    EXPECT_FALSE(config.Items(0).visible);
    const TTemplateItem* flags = config.FindTag("log_flags");
    const TTemplateItem* options = config.FindTag("options");
    ASSERT_TRUE(flags && options);
    // ID 1 is cc_config, the first item, so both groups sit directly under it.
    EXPECT_EQ(flags->ParentID, 1);
    EXPECT_EQ(options->ParentID, 1);
    for (const char* on : {"task", "file_xfer", "sched_ops"}) {
        EXPECT_EQ(config.FindTag(on)->Default, "1") << on;
    }
    for (const auto& item : config.All()) {
        SCOPED_TRACE(item.tag);
        EXPECT_FALSE(item.tag.empty());
        EXPECT_FALSE(item.name.empty());
        if (item.category) {
            continue;
        }
        // Each setting sits directly under log_flags or options.
        EXPECT_TRUE(item.ParentID == flags->ID || item.ParentID == options->ID);
        EXPECT_FALSE(item.text.empty());
        EXPECT_FALSE(item.hint.empty());
        EXPECT_TRUE(item.AtDefault());
        if (item.ParentID == flags->ID) {
            EXPECT_EQ(item.typ, itBool);
        }
        if (item.typ == itInteger || item.typ == itFloat) {
            double low = 0, high = 0, value = 0;
            // min, max and default must all parse as numbers before the default can be checked
            // against its bounds.
            ASSERT_TRUE(ParseDouble(item.min, low) && ParseDouble(item.max, high) && ParseDouble(item.Default, value));
            EXPECT_LE(low, value);
            EXPECT_LE(value, high);
        }
    }
    // All settings are at their defaults, so there are no lines.
    EXPECT_TRUE(ConfigurationLines(config).empty());
    const std::string document = ConfigurationDocument(config);
    // The document still writes defaults out, beginning with task set to 1.
    EXPECT_TRUE(document.starts_with("<cc_config>\n<log_flags>\n<task>1</task>\n")) << document;
    EXPECT_TRUE(document.ends_with("</options>\n</cc_config>\n")) << document;
}

// The editor shows the shipped template's texts through the program's catalogue; every one of
// them has a German translation.
TEST(ShippedTemplate, ShowsItsTextsTranslated)
{
    TTemplate config;
    ASSERT_TRUE(config.LoadFromFile(std::string(HM_DATA_DIR) + "/list_config.xml"));
    // The C.UTF-8 locale must exist on the test machine. The language is chosen before the
    // catalogue is loaded.
    TScopedLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.Ok());
    UseLanguage("de");
    InitTranslations();
    const TTemplateItem* task = config.FindTag("task");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(ConfigCellText(*task, ccPreference, "."), "Aufgaben");
    EXPECT_EQ(DescriptionText(*task), "Start und Ende jeder Aufgabe.");
    // The catalogue answers with the text itself when it lacks one (some translations read alike).
    for (const auto& item : config.All()) {
        for (const std::string* text : {&item.name, &item.text, &item.hint}) {
            // Stored texts keep their entities, so they are decoded before lookup, as they would
            // be when shown.
            const std::string shown = HtmlDecode(*text);
            if (!shown.empty()) {
                // Pointers are compared, not contents. A translation spelled like its source still
                // counts, while a missing one returns the same pointer and fails.
                EXPECT_NE(Translate(shown.c_str()), shown.c_str()) << item.tag << ": " << shown;
            }
        }
    }
    ::unsetenv("LANGUAGE");
    InitTranslations();
}

} // namespace
} // namespace hm::test
