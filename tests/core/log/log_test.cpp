/*
 * Tests for TLog. Debug output goes to debug.txt only when a debug switch is set. The notice queue
 * keeps each thread's order, stops at its limit and counts what it drops. A translated format is
 * used only when its conversions match the original's. DebugSwitchGuard sets the process-wide
 * switches for one scope and turns both off when it ends, so each test starts with them off.
 */
#include "core/foundation/file_io.h"
#include "core/foundation/translate.h"
#include "core/log/log.h"
#include "support/sandbox.h"

#include <thread>

#include <gtest/gtest.h>

namespace hm {
namespace {

class DebugSwitchGuard
{
public:
    DebugSwitchGuard(bool trace, bool dump)
    {
        DebugSwitches().trace = trace;
        DebugSwitches().dump = dump;
    }
    // Sets both switches to false, not back to the values seen at construction.
    ~DebugSwitchGuard()
    {
        DebugSwitches().trace = false;
        DebugSwitches().dump = false;
    }
};

TEST(Log, DebugFileOnlyWithASwitch)
{
    test::TSandbox box;
    {
        DebugSwitchGuard off(false, false);
        TLog log(box.Path());
        log.Add({}, "quiet", llNormal);
        // With both switches off, the log reports no debugging and, as the next check shows,
        // creates no debug.txt.
        EXPECT_FALSE(log.Debugging());
    }
    EXPECT_FALSE(ReadWholeFile(box.File("debug.txt")).has_value());
    {
        DebugSwitchGuard on(false, true);
        // The log's scope closes before debug.txt is read, so the read happens only after the log
        // is destroyed.
        TLog log(box.Path());
        ASSERT_TRUE(log.Debugging());
        log.Add({}, "no computer", llNormal);
        log.Add("alpha", "failed", llError);
    }
    const auto text = ReadWholeFile(box.File("debug.txt")).value_or("");
    // Start of the second line, just past the first CRLF. The first line comes from the notice
    // without a computer and must begin with "[---] ". The second must begin with the computer
    // name in brackets.
    const auto second = text.find("\r\n") + 2;
    EXPECT_EQ(text.rfind("[---] ", 0), 0u) << text;
    EXPECT_NE(text.find(" - no computer\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.compare(second, 8, "[alpha] "), 0) << text;
    EXPECT_NE(text.find(" - failed\r\n"), std::string::npos) << text;
}

TEST(Log, QueueKeepsOrderAcrossThreadsAndReportsDrops)
{
    DebugSwitchGuard off(false, false);
    TLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 1000; ++i) {
                log.Add("c" + std::to_string(t), std::to_string(i), llNormal);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Starts at 99 so the test sees TakeNotices overwrite it with zero.
    std::uint64_t dropped = 99;
    auto notices = log.TakeNotices(&dropped);
    EXPECT_EQ(notices.size(), 4000u);
    EXPECT_EQ(dropped, 0u);
    // each thread's notices arrive in its own order
    std::map<std::string, int> last;
    for (const auto& n : notices) {
        const int value = std::stoi(n.text);
        // try_emplace starts each computer at -1, so its first notice must read 0 and each later
        // one exactly one more than the last.
        auto [it, fresh] = last.try_emplace(n.computer, -1);
        EXPECT_EQ(value, it->second + 1);
        it->second = value;
    }
    // A second take right after the first finds the queue empty.
    EXPECT_TRUE(log.TakeNotices().empty());

    // Five notices past the limit: the queue keeps kQueueLimit of them and reports 5 dropped.
    for (std::size_t i = 0; i < TLog::kQueueLimit + 5; ++i) {
        log.Add({}, "x", llNormal);
    }
    notices = log.TakeNotices(&dropped);
    EXPECT_EQ(notices.size(), TLog::kQueueLimit);
    EXPECT_EQ(dropped, 5u);
}

TEST(Log, ConversionsMustMatchForATranslationToBeUsed)
{
    struct Case
    {
        const char* original;
        const char* translated;
        bool same;
    };
    // The cases show what SameConversions accepts. Positional arguments may reorder, width and
    // precision may differ, and %% counts as no conversion. A changed type, length modifier or
    // count, %n, %*, or a gap in the positions is rejected.
    const Case cases[] = {
        {"Result %s of project %s", "Ergebnis %s von %s", true},
        {"Result %s of project %s", "%2$s: %1$s", true},
        {"%d tasks", "%s Aufgaben", false},
        {"%s and %s", "%s", false},
        {"%s", "%s und %s", false},
        {"%0.4x: %s", "%x: %s", true},
        {"%ld", "%d", false},
        {"100%% %s", "%s 100%%", true},
        {"%s", "%n", false},
        {"%s", "%*d", false},
        {"%1$s %3$s", "%1$s %3$s", false},
        {"plain", "schlicht", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameConversions(c.original, c.translated), c.same) << c.original << " / " << c.translated;
    }
}

TEST(Log, BrokenTranslationFallsBackToTheOriginalFormat)
{
    test::TScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok()) << "the de_DE.UTF-8 locale is missing (./test installs it)";
    ::setenv("LANGUAGE", "de", 1);
    InitTranslations(HM_TEST_LOCALE_DIR);
    DebugSwitchGuard off(false, false);
    TLog log;
    log.AddFmt("c", llNormal, "Result %s of project %s has been logged", "wu_1", "Einstein");
    log.AddFmt("c", llNormal, "Task %s not listed anymore", "wu_2");
    ::unsetenv("LANGUAGE");
    const auto notices = log.TakeNotices();
    ASSERT_EQ(notices.size(), 2u);
    // The first translation puts its arguments in another order. The second notice comes back in
    // the original English format, the fallback named in the test.
    EXPECT_EQ(notices[0].text, "Ergebnis Einstein: wu_1 protokolliert");
    EXPECT_EQ(notices[1].text, "Task wu_2 not listed anymore");
}

} // namespace
} // namespace hm
