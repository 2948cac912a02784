// The client configuration as text: what reading a client's or a file's configuration changes in
// the template, and what is written for a file and for a client.
#include "core/clientconfig/config_text.h"
#include "core/clientconfig/template.h"
#include "core/foundation/file_io.h"
#include "support/sandbox.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

// Two groups under cc_config: task defaults to 1 and cpu_sched to 0, ncpus to -1,
// rec_half_life_days to 10, and alt_name, which has no type, to none.
constexpr const char* kTemplate = R"(<items><item><tag>cc_config</tag><type>category</type><visible>0</visible>
  <item><tag>log_flags</tag><type>category</type>
    <item><tag>task</tag><type>bool</type><default>1</default></item>
    <item><tag>cpu_sched</tag><type>bool</type><default>0</default></item>
  </item>
  <item><tag>options</tag><type>category</type>
    <item><tag>ncpus</tag><type>integer</type><default>-1</default></item>
    <item><tag>rec_half_life_days</tag><type>float</type><default>10</default></item>
    <item><tag>alt_name</tag><default>none</default></item>
  </item>
</item></items>)";

// EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that yields a
// value.
TTemplate Fixture()
{
    TTemplate config;
    EXPECT_TRUE(config.LoadFromText(kTemplate));
    return config;
}

// Dereferences FindTag unchecked, so the tag must exist in kTemplate.
std::string ValueOf(TTemplate& config, const char* tag)
{
    return config.FindTag(tag)->Value();
}

// Each case reads into a fresh template in which rec_half_life_days was set to 2.5 beforehand. For
// example, "yes" on a bool reads as 1, and task inside options is not the log_flags setting, so it
// keeps its default of 1.
TEST(ReadConfiguration, TakesOnlyWhatTheTextNames)
{
    struct TCase
    {
        const char* what;
        const char* text;
        const char* tag;
        const char* value;
    };
    const TCase cases[] = {
        // The inner text of a client's reply, and a whole file.
        {"reply form", "<log_flags>\n<cpu_sched>1</cpu_sched>\n</log_flags>\n", "cpu_sched", "1"},
        {"file form", "<?xml version=\"1.0\"?>\n<cc_config><options><ncpus>4</ncpus></options></cc_config>", "ncpus",
         "4"},
        {"empty element on a bool", "<log_flags><cpu_sched/></log_flags>", "cpu_sched", "1"},
        {"bool off", "<log_flags><task>0</task></log_flags>", "task", "0"},
        {"bool with other text", "<log_flags><task>yes</task></log_flags>", "task", "1"},
        {"tags regardless of case", "<Options><NCPUS> 6 </NCPUS></OPTIONS>", "ncpus", "6"},
        {"text unescaped", "<options><alt_name>a &amp; b &lt;c&gt; &#x263A;</alt_name></options>", "alt_name",
         "a & b <c> \xE2\x98\xBA"},
        {"empty content", "<options><alt_name></alt_name></options>", "alt_name", ""},
        // Inside a group only its own settings count.
        {"setting of another group", "<options><task>0</task><ncpus>2</ncpus></options>", "task", "1"},
        {"unknown elements skipped",
         "<options><exclude_gpu><url>x</url><device_num>1</device_num></exclude_gpu><ncpus>2</ncpus></options>",
         "ncpus", "2"},
        {"an element where a value belongs", "<options><ncpus><x>1</x></ncpus><alt_name>z</alt_name></options>",
         "alt_name", "z"},
        {"outside any group", "<cpu_sched>1</cpu_sched>", "cpu_sched", "1"},
        {"empty group", "<log_flags/><cpu_sched>1</cpu_sched>", "cpu_sched", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTemplate config = Fixture();
        config.FindTag("rec_half_life_days")->SetValue("2.5");
        ReadConfiguration(config, c.text);
        EXPECT_EQ(ValueOf(config, c.tag), c.value);
        // What the text does not mention stays as it was; nothing is reset first.
        EXPECT_EQ(ValueOf(config, "rec_half_life_days"), "2.5");
    }
}

// Only the item the text names reports a change, even though the text also names its group.
TEST(ReadConfiguration, OnlyMentionedItemsChange)
{
    TTemplate config = Fixture();
    ReadConfiguration(config, "<options><ncpus>3</ncpus></options>");
    for (const auto& item : config.All()) {
        EXPECT_EQ(item.HasChanged(), item.tag == "ncpus") << item.tag;
    }
}

// ncpus set to -1 equals its default and is left out; 0.5 is written with six decimals; & and <
// are escaped but > is not; each level indents by two spaces.
TEST(WriteConfiguration, FileHoldsOnlyWhatDiffersFromTheDefaults)
{
    TTemplate config = Fixture();
    config.FindTag("task")->SetValue("0");
    config.FindTag("cpu_sched")->SetValue("1");
    config.FindTag("ncpus")->SetValue("-1"); // set, but at its default
    config.FindTag("rec_half_life_days")->SetValue("0.5");
    config.FindTag("alt_name")->SetValue("a & <b>");
    const std::vector<std::string> expected = {
        "<cc_config>",
        "  <log_flags>",
        "    <task>0</task>",
        "    <cpu_sched>1</cpu_sched>",
        "  </log_flags>",
        "  <options>",
        "    <rec_half_life_days>0.500000</rec_half_life_days>",
        "    <alt_name>a &amp; &lt;b></alt_name>",
        "  </options>",
        "</cc_config>",
    };
    EXPECT_EQ(ConfigurationLines(config), expected);

    // A group with nothing to say is left out.
    config.Reset();
    config.FindTag("cpu_sched")->SetValue("1");
    EXPECT_EQ(ConfigurationLines(config),
              (std::vector<std::string>{"<cc_config>", "  <log_flags>", "    <cpu_sched>1</cpu_sched>",
                                        "  </log_flags>", "</cc_config>"}));
}

// Unlike the file form, the client's document holds every item, defaults included, unindented and
// with a bare newline after each line.
TEST(WriteConfiguration, ClientGetsEveryItem)
{
    TTemplate config = Fixture();
    config.FindTag("rec_half_life_days")->SetValue("0.5");
    EXPECT_EQ(ConfigurationDocument(config), "<cc_config>\n"
                                             "<log_flags>\n"
                                             "<task>1</task>\n"
                                             "<cpu_sched>0</cpu_sched>\n"
                                             "</log_flags>\n"
                                             "<options>\n"
                                             "<ncpus>-1</ncpus>\n"
                                             "<rec_half_life_days>0.500000</rec_half_life_days>\n"
                                             "<alt_name>none</alt_name>\n"
                                             "</options>\n"
                                             "</cc_config>\n");
}

// Under a German locale the decimal separator must stay a full stop; a machine without the locale
// fails the test rather than passing it unchecked.
TEST(WriteConfiguration, NumbersKeepAFullStopInAnyLocale)
{
    TScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok()) << "the de_DE.UTF-8 locale is not installed";
    TTemplate config = Fixture();
    config.FindTag("rec_half_life_days")->SetValue("0.5");
    EXPECT_NE(ConfigurationDocument(config).find("<rec_half_life_days>0.500000</rec_half_life_days>"),
              std::string::npos);
}

TEST(WriteConfiguration, ValuesAsWritten)
{
    TTemplate config = Fixture();
    struct TCase
    {
        const char* tag;
        const char* value;
        const char* written;
    };
    // Traced values: "2.0" on an integer becomes 2, "many" falls back to the default -1, "0,25" is
    // read with its comma as 0.250000, "1e2" becomes 100.000000, an empty bool writes 0 and a tab
    // is escaped as &#9;.
    const TCase cases[] = {
        {"ncpus", "2.0", "2"},
        {"ncpus", "many", "-1"}, // not a number: the default's
        {"rec_half_life_days", "0,25", "0.250000"},
        {"rec_half_life_days", "1e2", "100.000000"},
        {"task", "", "0"},
        {"task", "1", "1"},
        {"alt_name", "tab\there", "tab&#9;here"},
    };
    for (const auto& c : cases) {
        TTemplateItem& item = *config.FindTag(c.tag);
        item.SetValue(c.value);
        EXPECT_EQ(WrittenValue(item), c.written) << c.tag << " = " << c.value;
    }
}

TEST(SaveConfiguration, WritesAFileThatReadsBack)
{
    TSandbox sandbox;
    const std::string path = sandbox.File("cc_config.xml");
    TTemplate config = Fixture();
    config.FindTag("cpu_sched")->SetValue("1");
    config.FindTag("rec_half_life_days")->SetValue("0.5");
    config.FindTag("alt_name")->SetValue("R&D <lab> \xC3\xBC");
    // The saved file uses CRLF line ends, and reading it back into a fresh template reproduces
    // every item's default state and written value, escaped text and UTF-8 included.
    ASSERT_EQ(SaveConfiguration(config, path), TSaveResult::Written);
    const auto bytes = ReadWholeFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with("<cc_config>\r\n  <log_flags>\r\n")) << *bytes;
    EXPECT_TRUE(bytes->ends_with("</cc_config>\r\n"));

    TTemplate back = Fixture();
    ReadConfiguration(back, *bytes);
    for (std::size_t i = 0; i < config.Count(); ++i) {
        EXPECT_EQ(back.Items(i).AtDefault(), config.Items(i).AtDefault()) << config.Items(i).tag;
        EXPECT_EQ(WrittenValue(back.Items(i)), WrittenValue(config.Items(i))) << config.Items(i).tag;
    }
    EXPECT_EQ(back.FindTag("alt_name")->Value(), "R&D <lab> \xC3\xBC");
}

// task set to 1 equals its default, so nothing differs: a missing file is not created and an
// existing one keeps its content.
TEST(SaveConfiguration, NothingDiffersNothingWritten)
{
    TSandbox sandbox;
    TTemplate config = Fixture();
    config.FindTag("task")->SetValue("1"); // changed, but to its default
    const std::string missing = sandbox.File("new.xml");
    EXPECT_EQ(SaveConfiguration(config, missing), TSaveResult::NothingToSave);
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string existing = sandbox.File("old.xml");
    ASSERT_TRUE(WriteFileAtomic(existing, "keep me"));
    EXPECT_EQ(SaveConfiguration(config, existing), TSaveResult::NothingToSave);
    EXPECT_EQ(ReadWholeFile(existing), std::optional<std::string>("keep me"));

    // Something to write, and nowhere to write it.
    config.FindTag("task")->SetValue("0");
    // A path below a regular file cannot be created, so the save reports Failed.
    EXPECT_EQ(SaveConfiguration(config, existing + "/cc_config.xml"), TSaveResult::Failed);
}

} // namespace
} // namespace hm::test
