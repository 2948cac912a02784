/*
 * Checks how one result becomes a line of the semicolon-separated day log, and how such lines are
 * read back. ResultLogHeader and ResultLogLine write sixty quoted columns. CsvField cleans each
 * text, and a formula guard puts an apostrophe before risky ones. SplitLogFields, LogField,
 * LogReal and LogLineDate read back the fields, numbers and date, and remove the guard again.
 * ForEachLine, DayLogName and IsDayLogName split a file's bytes into lines and name one file per
 * day. Written forms are compared with literal text, and the readers are checked against each
 * other on random input.
 */
#include "core/foundation/each_locale.h"
#include "core/history/log_lines.h"
#include "core/history/result_csv.h"
#include "history_fixture.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

// Sixty quoted column names joined by ";" with no separator after the last. A name's position here
// is its field's index in a split line: p_model is 13, user_name 31, team_name 32, stdout_txt 53.
constexpr std::string_view kHeader =
    R"("date";"result_name";"wu_name";"app_name";"final_cpu_time";"exit_status";"checkpoint_cpu_time";)"
    R"("current_cpu_time";"fraction_done";"domain_name";"ip_addr";"p_ncpus";"p_vendor";"p_model";"p_fpops";)"
    R"("p_iops";"p_membw";"p_calculated";"os_name";"os_version";"m_nbytes";"m_cache";"m_swap";"d_total";"d_free";)"
    R"("on_frac";"connected_frac";"active_frac";"last_update";"bwup";"bwdown";"user_name";"team_name";)"
    R"("user_total_credit";"user_expavg_credit";"user_create_time";"email_hash";"cross_project_id";"hostid";)"
    R"("host_total_credit";"host_expavg_credit";"host_create_time";"project_name";"master_url";"rpc_seqno";)"
    R"("exp_avg_cpu";"exp_avg_mod_time";"venue";"platform_name";"client_version";"tool";"tool_version";)"
    R"("app_version";"stdout_txt";"duration_correction_factor";"fpops_cumulative";"fpops_per_sec";)"
    R"("completed_time";"intops_cumulative";"intops_per_sec")";

constexpr std::string_view kLineWithPoint =
    R"("2024-03-05 14:07:09";"r_1";"wu_1";"uppercase";"1234.5000000000";"3";"100.2500000000";"110.5000000000";)"
    R"("0.7500000000";"vm";"127.0.0.1";"2";"GenuineIntel";"Xeon";"1000000000.0000000000";"2000000000.0000000000";)"
    R"("1500000000.0000000000";"13344473600.000000";"Linux";"6.1";"8000000000.000000";"32768.000000";)"
    R"("1000000000.000000";"100000000000.000000";"50000000000.000000";"0.900000";"0.800000";"0.700000";)"
    R"("13344473600.000000";"1000.000000";"2000.000000";"Ann";"Team";"10.500000";"1.250000";)"
    R"("1600000000.000000";"abc";"cpid";"42";"20.000000";"2.000000";"1600000001.000000";"Demo";)"
    R"("http://127.0.0.1:1/demo/";"7";"0.000000";"0.000000";"home";"x86_64-pc-linux-gnu";"7.20.05";"Hivemeter";)"
    R"("1.4.2";"7.12";"line1\nsay 'hi' done\n";"1.500000";"1000000000000.000000";"2500000000.000000";)"
    R"("1700000000.500000";"3000000000000.000000";"4000000000.000000")";

// The same line with ",". Only the real-number columns differ. Integer columns such as exit_status
// "3" and hostid "42", and every text with points, are unchanged, so the separator is applied per
// number and not by replacing characters in the whole line.
constexpr std::string_view kLineWithComma =
    R"("2024-03-05 14:07:09";"r_1";"wu_1";"uppercase";"1234,5000000000";"3";"100,2500000000";"110,5000000000";)"
    R"("0,7500000000";"vm";"127.0.0.1";"2";"GenuineIntel";"Xeon";"1000000000,0000000000";"2000000000,0000000000";)"
    R"("1500000000,0000000000";"13344473600,000000";"Linux";"6.1";"8000000000,000000";"32768,000000";)"
    R"("1000000000,000000";"100000000000,000000";"50000000000,000000";"0,900000";"0,800000";"0,700000";)"
    R"("13344473600,000000";"1000,000000";"2000,000000";"Ann";"Team";"10,500000";"1,250000";)"
    R"("1600000000,000000";"abc";"cpid";"42";"20,000000";"2,000000";"1600000001,000000";"Demo";)"
    R"("http://127.0.0.1:1/demo/";"7";"0,000000";"0,000000";"home";"x86_64-pc-linux-gnu";"7.20.05";"Hivemeter";)"
    R"("1.4.2";"7.12";"line1\nsay 'hi' done\n";"1,500000";"1000000000000,000000";"2500000000,000000";)"
    R"("1700000000,500000";"3000000000000,000000";"4000000000,000000")";

// The header and a full line, whatever the process's locale: the separator is the one passed in.
TEST(ResultCsv, HeaderAndLineAreExactInEachLocale)
{
    TLogRecords records;
    // The expectations are fixed strings, so every locale InEachLocale sets must give
    // byte-identical output. A writer that formatted through the process's numeric locale would
    // put "," into the "." line.
    InEachLocale([&] {
        EXPECT_EQ(ResultLogHeader(), kHeader);
        // At takes the date and time parts, which the first column writes as "2024-03-05
        // 14:07:09".
        EXPECT_EQ(ResultLogLine(records.Sources(), At(2024, 3, 5, 14, 7, 9), "."), kLineWithPoint);
        EXPECT_EQ(ResultLogLine(records.Sources(), At(2024, 3, 5, 14, 7, 9), ","), kLineWithComma);
    });
}

TEST(ResultCsv, DecimalSeparatorComesFromTheUsersLocaleSettings)
{
    {
        // The inner block keeps these settings to the first check only.
        TScopedEnv all("LC_ALL", "de_DE.UTF-8");
        TScopedLocale process("C"); // the process's own numeric locale does not matter
        // With LC_ALL naming a German locale the answer is ",", although the process itself runs
        // in "C". The separator comes from the user's settings, not from the locale the process
        // has set.
        EXPECT_EQ(UserDecimalSeparator(), ",");
    }
    // LC_ALL overrides the other locale variables, so setting it alone decides the answer here.
    TScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(UserDecimalSeparator(), ".");
}

TEST(ResultCsv, HostileNamesKeepEveryColumnInPlace)
{
    TLogRecords records;
    // Each value mixes characters that would break the column layout: ";", double quotes, CR LF
    // and tabs.
    records.project.user_name = "Ann; \"the\" admin";
    records.project.team_name = "\";\";\"";
    records.result.name = "r_\"1\";x";
    records.host.p_model = "CPU\r\nModel\t2";
    const std::string line = ResultLogLine(records.Sources(), At(2024, 3, 5), ".");

    // Even a reader that splits at every ";" sees 60 columns.
    EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 59);
    // CsvField drops ";" and tabs, turns double quotes into apostrophes, and turns CR LF into a
    // backslash followed by n. So "r_\"1\";x" becomes "r_'1'x", and "CPU\r\nModel\t2" becomes
    // "CPU\nModel2" with a literal backslash.
    std::vector<std::string_view> fields;
    SplitLogFields(line, fields);
    // kResultLogColumnCount matches the header's sixty names. The ASSERT stops the test before the
    // indexing below could run past the end.
    ASSERT_EQ(fields.size(), kResultLogColumnCount);
    EXPECT_EQ(fields[rlcResultName], "r_'1'x");
    // In the header's order, index 13 is p_model, 31 is user_name and 32 is team_name.
    EXPECT_EQ(fields[13], "CPU\\nModel2");
    EXPECT_EQ(fields[31], "Ann 'the' admin");
    EXPECT_EQ(fields[32], "'''");
    // Columns after the cleaned ones still hold their own values, so no field was merged or split.
    EXPECT_EQ(fields[rlcHostId], "42");
    EXPECT_EQ(fields[rlcMasterUrl], "http://127.0.0.1:1/demo/");
}

// Texts that projects and clients choose must not become formulas in a spreadsheet; the program
// itself reads them back as they were sent.
TEST(ResultCsv, FormulaLikeTextsAreGuardedAndReadBackAsTheyWere)
{
    TLogRecords records;
    // Texts that start with =, +, - or @ would be evaluated by a spreadsheet. exit_status is an
    // integer and gets no guard even when negative.
    records.result.name = "=HYPERLINK(\"http://x\")";
    records.result.stdtxt = "=cmd|' /C calc'!A0\n";
    records.result.exit_status = -3;
    records.project.user_name = "+1";
    records.project.team_name = "@SUM(A1)";
    records.host.domain_name = "-2";
    records.host.os_name = "'quoted";
    // An "=" after the first character does not start a formula, so "6.1 =x" is written unchanged.
    records.host.os_version = "6.1 =x";
    const std::string line = ResultLogLine(records.Sources(), At(2024, 3, 5), ".");

    // Cleaning happens before the guard check. The double quotes of HYPERLINK become apostrophes
    // and the stdout line break becomes \n; then an apostrophe goes in front. A text that already
    // starts with an apostrophe gets a second one, so "'quoted" is written as "''quoted".
    for (std::string_view written : {R"-("'=HYPERLINK('http://x')")-", R"("'=cmd|' /C calc'!A0\n")", R"("'+1")",
                                     R"-("'@SUM(A1)")-", R"("'-2")", R"("''quoted")", R"("6.1 =x")"}) {
        EXPECT_NE(line.find(written), std::string::npos) << written;
    }
    // numbers are no texts
    EXPECT_NE(line.find(R"(;"-3";)"), std::string::npos);

    std::vector<std::string_view> fields;
    SplitLogFields(line, fields);
    ASSERT_EQ(fields.size(), kResultLogColumnCount);
    EXPECT_EQ(fields[rlcResultName], "=HYPERLINK('http://x')");
    EXPECT_EQ(fields[53], "=cmd|' /C calc'!A0\\n");
    // Index 5 is exit_status, 9 domain_name, 18 os_name and 53 stdout_txt.
    EXPECT_EQ(fields[5], "-3");
    EXPECT_EQ(fields[31], "+1");
    EXPECT_EQ(fields[32], "@SUM(A1)");
    EXPECT_EQ(fields[9], "-2");
    EXPECT_EQ(fields[18], "'quoted");
    // LogField reads a single field on its own and must agree with the full split, guard removal
    // included.
    EXPECT_EQ(LogField(line, rlcResultName), fields[rlcResultName]);

    // Each case pairs a text with the form the guard writes. A leading =, +, -, @, tab or CR gets
    // an apostrophe, and a leading apostrophe is doubled. Anything else stays as it is, including
    // the empty text.
    const struct
    {
        std::string_view text;
        std::string_view written;
    } cases[] = {
        {"=1", "'=1"},   {"+1", "'+1"}, {"-1", "'-1"}, {"@a", "'@a"},  {"\tx", "'\tx"},
        {"\rx", "'\rx"}, {"'a", "''a"}, {"'", "''"},   {"a=1", "a=1"}, {"", ""},
    };
    for (const auto& c : cases) {
        // NeedsFormulaGuard is true exactly when the written form differs from the text.
        // WithoutFormulaGuard must undo every guard, e.g. "''a" back to "'a".
        EXPECT_EQ(NeedsFormulaGuard(c.text), c.written != c.text) << c.text;
        EXPECT_EQ(WithoutFormulaGuard(c.written), c.text) << c.text;
    }
    // lines of older versions: an apostrophe before anything else is text
    EXPECT_EQ(WithoutFormulaGuard("'a"), "'a");
}

TEST(ResultCsv, MissingStatisticsAndClientWriteZeros)
{
    TLogRecords records;
    // The sources are copied from the records before their pointers are cleared, so only this line
    // loses the statistics and the client.
    TResultLogSources sources = records.Sources();
    sources.timeStats = nullptr;
    sources.netStats = nullptr;
    sources.client = nullptr;
    // Without an active task, the task's progress figures have no source either.
    records.result.active_task.reset();
    std::vector<std::string_view> fields;
    const std::string line = ResultLogLine(sources, At(2024, 3, 5), ".");
    SplitLogFields(line, fields);
    ASSERT_EQ(fields.size(), kResultLogColumnCount);
    // Columns 6, 7 and 8 are checkpoint_cpu_time, current_cpu_time and fraction_done; 25 is
    // on_frac, 28 last_update and 29 bwup. std::stod throws on an empty field, so each must hold a
    // number, and that number must be zero.
    for (std::size_t column : {6u, 7u, 8u, 25u, 28u, 29u}) {
        EXPECT_EQ(std::stod(std::string(fields[column])), 0.0) << kResultLogColumns[column];
    }
    // Column 49, client_version, reads "0.00.00" when no client is given.
    EXPECT_EQ(fields[49], "0.00.00");
}

TEST(ResultCsv, CsvFieldCleaning)
{
    // Each case pairs raw text with its cleaned form. IsCsvFieldClean must be true only for texts
    // the cleaning leaves unchanged.
    const struct
    {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"plain", "plain"},
        {"J\xC3\xBCrgen", "J\xC3\xBCrgen"}, // UTF-8 letters stay
        {"a;b", "ab"},
        {"say \"x\"", "say 'x'"},
        {"a\r\nb\n\rc\rd\ne", "a\\nb\\nc\\nd\\ne"},
        {"a\r\n\r\nb", "a\\n\\nb"},
        {"tab\there", "tabhere"},
    };
    // Each line-break form, whether CR LF, LF CR, a lone CR or a lone LF, becomes one \n. So
    // "a\r\n\r\nb" keeps its two breaks as two.
    for (const auto& c : cases) {
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;
        EXPECT_EQ(IsCsvFieldClean(c.in), c.in == c.out) << c.in;
    }
}

TEST(ResultCsv, RealNumbersReadBackAsWritten)
{
    // Numbers as the logs hold them (either decimal separator), as older versions and other tools
    // wrote them, and texts that are none.
    const std::vector<std::pair<std::string_view, double>> cases = {
        {"0", 0},
        {"7", 7},
        {"12345678", 12345678},
        {"123456789", 123456789},
        {"3600.0000000000", 3600},
        {"1733012345.500000", 1733012345.5},
        {"-2.25", -2.25},
        {"0,125", 0.125},
        {"1.", 1},
        {"999999999999999", 999999999999999},   // 15 digits: read directly
        {"1234567890123456", 1234567890123456}, // 16: by from_chars
        {"0.1234567890123456", 0.1234567890123456},
        {"1e3", 1000},
        {".5", 0.5},
        {"", 0},
        {"-", 0},
        {"12a", 0},
        {"1234567x", 0},
        {"12345678.9x", 0},
        {"1.2.3", 0},
        {"nan", 0},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_DOUBLE_EQ(LogReal(text), value) << text;
    }
    // Every length of whole part and fraction, as the lines write them: the exact sum of the two.
    std::mt19937_64 random(3);
    // Random digits from a fixed seed, so any failure repeats. Take n = 17: wholeDigits is 3 and
    // fractionDigits is 1, and since n is odd the separator is ",". That gives a text like
    // "482,7", whose expected value is 482 + 7 / 10.
    for (int n = 0; n < 2000; ++n) {
        const int wholeDigits = 1 + n % 15;
        const int fractionDigits = n % 16;
        // The first digit is 1 to 9, so the whole part never has a leading zero.
        std::string text = std::to_string(random() % 9 + 1);
        for (int i = 1; i < wholeDigits; ++i) {
            text += static_cast<char>('0' + random() % 10);
        }
        const double whole = std::stod(text);
        std::string fraction;
        for (int i = 0; i < fractionDigits; ++i) {
            fraction += static_cast<char>('0' + random() % 10);
        }
        double expected = whole;
        if (fractionDigits > 0) {
            text += (n % 2 == 0 ? "." : ",") + fraction;
            // The fraction's digits read by std::stod and divided by a power of ten give the sum
            // the reader must reproduce. ASSERT_EQ demands exact equality, not a tolerance.
            expected += std::stod(fraction) / std::pow(10.0, fractionDigits);
        }
        ASSERT_EQ(LogReal(text), expected) << text;
    }
}

TEST(LogLines, FieldsOfWrittenAndOlderLines)
{
    // A quote ends a quoted field only before ";" or the end of the line, so ";" and double quotes
    // can sit inside. Unquoted fields are accepted. An unclosed quote runs to the end of the line,
    // a trailing ";" adds an empty field, and an empty line has no fields. A guard apostrophe is
    // removed, so "'=1+2" reads as "=1+2".
    const struct
    {
        std::string_view line;
        std::vector<std::string_view> fields;
    } cases[] = {
        {R"("a";"b";"c")", {"a", "b", "c"}},
        {R"("a";"";"c")", {"a", "", "c"}},
        {R"("team; with semicolon";"b")", {"team; with semicolon", "b"}},
        {R"("say "hi" now";"b")", {"say \"hi\" now", "b"}},
        {R"(a;"b";c)", {"a", "b", "c"}},
        {R"("a";"unclosed)", {"a", "unclosed"}},
        {R"("a";)", {"a", ""}},
        {";;", {"", "", ""}},
        {R"("'=1+2";b)", {"=1+2", "b"}},
        {"", {}},
    };
    std::vector<std::string_view> fields;
    for (const auto& c : cases) {
        SplitLogFields(c.line, fields);
        EXPECT_EQ(fields, c.fields) << c.line;
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(LogField(c.line, i), c.fields[i]) << c.line;
        }
        // Asking for the field one past the last gives an empty view rather than failing.
        EXPECT_EQ(LogField(c.line, c.fields.size()), "") << c.line;
    }
    // The third argument caps the number of fields taken; the rest of the line is ignored.
    SplitLogFields(R"("a";"b";"c")", fields, 2);
    EXPECT_EQ(fields, (std::vector<std::string_view>{"a", "b"}));

    // Over short lines of every shape, the split gives what reading field after field gives.
    std::mt19937 random(7);
    const char alphabet[] = {'a', ';', '"', '\'', '='};
    for (int round = 0; round < 3000; ++round) {
        std::string line(random() % 10, ' ');
        for (char& c : line) {
            c = alphabet[random() % sizeof alphabet];
        }
        SplitLogFields(line, fields);
        std::vector<std::string_view> oneByOne;
        // Reads one field past the count, which must be empty, and drops it before comparing.
        for (std::size_t i = 0; i < fields.size() + 1; ++i) {
            oneByOne.push_back(LogField(line, i));
        }
        ASSERT_EQ(oneByOne.back(), "") << line;
        oneByOne.pop_back();
        ASSERT_EQ(fields, oneByOne) << line;
    }
}

TEST(LogLines, DateAtTheStartOfALine)
{
    // LogLineDate takes the date at the start of a line, quoted or not, and allows single-digit
    // parts and missing seconds. An impossible day, a header line, a cut-off time or an empty line
    // gives the fallback passed as the second argument, here -1.
    const struct
    {
        std::string_view line;
        TDateTime date;
    } cases[] = {
        {R"("2024-03-05 14:07:09";"x")", At(2024, 3, 5, 14, 7, 9)},
        {R"("2024-03-05 14:07:09")", At(2024, 3, 5, 14, 7, 9)},
        {R"("2024-3-5 4:07:09";"x")", At(2024, 3, 5, 4, 7, 9)}, // not the written form, still a date
        {R"(2024-03-05 14:07;"x")", At(2024, 3, 5, 14, 7, 0)},
        {R"("2024-02-30 14:07:09";"x")", -1},
        {R"("date";"result_name")", -1},
        {R"("2024-03-05 14:)", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogLineDate(c.line, -1), c.date) << c.line;
    }
}

TEST(LogLines, LineBreaksAndDayFileNames)
{
    // The bytes are 13 characters: "a\r\n" is 3, "b\n" 2, "\n" 1, "c\r\n" 3 and "last" 4.
    std::vector<std::string_view> lines;
    const std::string_view bytes = "a\r\nb\n\nc\r\nlast";
    // The callback also sees the unterminated tail "last". The returned count stops after the
    // final line break, at 9, so it covers only bytes that end in a line break.
    const std::size_t taken = ForEachLine(bytes, [&](std::string_view line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b", "", "c", "last"}));
    EXPECT_EQ(taken, bytes.size() - 4);

    // Only the date part names the file; 23:59:59 still falls on the fifth.
    EXPECT_EQ(DayLogName(At(2024, 3, 5, 23, 59, 59)), "boinc_log_2024-03-05.csv");
    EXPECT_TRUE(IsDayLogName("boinc_log_2024-03-05.csv"));
    EXPECT_TRUE(IsDayLogName("boinc_log_2099-12-31.csv"));
    // IsDayLogName checks the whole name, so an extra suffix or "_" in the date is rejected.
    EXPECT_FALSE(IsDayLogName("boinc_log_2024-03-05.csv.bak"));
    EXPECT_FALSE(IsDayLogName("boinc_log_2024_03_05.csv"));
    EXPECT_FALSE(IsDayLogName("r_1.progress.csv"));
}

} // namespace
} // namespace hm::test
