// The completed view's pure builder: logged lines, the view's filter and the computers panel's
// selection in; rows, designs, footer and count text out.
#include "core/foundation/time_utils.h"
#include "core/history/completed_filter.h"
#include "core/history/result_csv.h"
#include "core/model/status_texts.h"
#include "gui/grid/grid_format.h"
#include "gui/views/completed_builder.h"

#include <QTest>
#include <map>
#include <random>
#include <set>

namespace hm {
namespace {

// A log line with these fields (every other one empty), each in double quotes.
std::string Line(const std::map<std::string, std::string>& fields)
{
    std::string line;
    for (const std::string_view column : kResultLogColumns) {
        if (!line.empty()) {
            line += ';';
        }
        const auto found = fields.find(std::string(column));
        line += '"';
        // The value is copied between the quotes as it is. A ';' inside it, like the project of
        // every thousandth line in ManyLinesReadAhead, stays within one quoted field.
        line += found != fields.end() ? found->second : std::string();
        line += '"';
    }
    return line;
}

// Only the result name, host, host ID, project, exit status and CPU time vary between tasks. The
// fixed date, application, tool and client values are what the cell checks compare against, for
// example "demo_app 105" and "Hivemeter 1.4.2".
std::string Task(const std::string& name, const std::string& host, int hostId, const std::string& project = "Demo",
                 const std::string& exit = "0", const std::string& cpu = "100")
{
    return Line({{"date", "2024-06-13 12:00:00"},
                 {"result_name", name},
                 {"final_cpu_time", cpu},
                 {"project_name", project},
                 {"app_name", "demo_app"},
                 {"app_version", "105"},
                 {"domain_name", host},
                 {"hostid", std::to_string(hostId)},
                 {"ip_addr", "10.0.0.1"},
                 {"user_name", "Ann"},
                 {"team_name", "Team"},
                 {"client_version", "7.20.2"},
                 {"tool", "Hivemeter"},
                 {"tool_version", "1.4.2"},
                 {"exit_status", exit}});
}

// The grid and builder live across several Build calls. texts owns the strings that lines and the
// builder's input point into.
struct TBuilt
{
    TGridModel grid;
    TCompletedBuilder builder;
    std::vector<std::string> texts;
    std::vector<std::string_view> lines;

    TBuilt()
    {
        grid.SetColumns(CompletedColumns());
        grid.SetNumberFormat(TNumberFormat{".", ","});
        // A bottom footer is turned on so that FooterText can be compared in the CPU time tests.
        grid.SetShowFooter(ftBottom);
    }
    void Build(std::vector<std::string> logged, const TCompletedFilter* filter = nullptr,
               TCompletedSelection selection = {})
    {
        // texts is replaced before lines is rebuilt from it. Views left from the previous Build
        // would point into strings that were moved away.
        texts = std::move(logged);
        lines.assign(texts.begin(), texts.end());
        TCompletedInput input;
        input.lines = lines;
        input.filter = filter;
        input.selection = std::move(selection);
        // Time format 1 matches the FormatDuration(1, ...) calls that compute the expected footer
        // texts.
        input.timeFormat = 1;
        builder.SetInput(std::move(input));
        RebuildGrid(grid, builder, nullptr);
    }
    std::set<std::string> Results() const
    {
        std::set<std::string> names;
        for (int i = 0; i < grid.RowCount(); ++i) {
            // Rows are identified by the sort text of their result name. A set collapses
            // duplicates, so every test gives its tasks distinct names.
            names.emplace(grid.GetRowAt(i)->SortTexts(ccResult));
        }
        return names;
    }
    const TData& Row(std::string_view result) const
    {
        for (int i = 0; i < grid.RowCount(); ++i) {
            if (grid.GetRowAt(i)->SortTexts(ccResult) == result) {
                return *grid.GetRowAt(i);
            }
        }
        // An unknown result gives an empty row instead of a null pointer, so the comparisons that
        // follow fail cleanly.
        static const TData none;
        return none;
    }
    QString Shown(std::string_view result, int column) const
    {
        // Cells are rendered with the grid's own number format, as the view would show them.
        return DisplayText(Row(result), column, grid.NumberFormat());
    }
};

class CompletedBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    // Every column of a good and of a failed task, the footer and the count.
    void CellsDesignsAndFooter()
    {
        TBuilt built;
        // The three lines are: exit 0 with a fractional CPU time, a negative exit status with zero
        // CPU, and text that is not a number in both fields.
        built.Build({Task("good", "alpha", 7, "Demo", "0", "3600.5"), Task("failed", "alpha", 7, "Demo", "-161", "0"),
                     Task("odd", "alpha", 7, "Demo", "x", "not a number")});
        QCOMPARE(built.grid.RowCount(), 3);
        QCOMPARE(built.builder.CountText(), QStringLiteral("3 results"));
        QCOMPARE(built.Row("good").Design, 0);
        // A nonzero numeric exit status gives design 7. The exit status "x" of "odd" gives 0, the
        // same as a successful task.
        QCOMPARE(built.Row("failed").Design, 7);
        QCOMPARE(built.Row("odd").Design, 0);
        // 3600.5 seconds shows as one hour, because the half second does not appear in this
        // format.
        QCOMPARE(built.Shown("good", ccCpuTime), QStringLiteral("1:00:00"));
        // A CPU time that cannot be read shows as zero and counts as zero in the footer's average.
        QCOMPARE(built.Shown("odd", ccCpuTime), QStringLiteral("0:00:00"));
        QCOMPARE(built.Shown("good", ccApplication), QStringLiteral("demo_app 105"));
        QCOMPARE(built.Shown("good", ccTool), QStringLiteral("Hivemeter 1.4.2"));
        QCOMPARE(built.Shown("good", ccClient), QStringLiteral("7.20.2"));
        // The client column sorts by a number, 7.2002 for "7.20.2", while the cell shows the
        // logged text.
        QCOMPARE(built.Row("good").Floats(ccClient), 7.2002);
        QCOMPARE(built.Shown("good", ccHostID), QStringLiteral("7"));
        QCOMPARE(built.Row("good").Ints(ccHostID), 7);
        QCOMPARE(built.Row("failed").Ints(ccExitStatus), -161);
        QCOMPARE(built.Shown("failed", ccExitStatus), QString::fromStdString(ExitStatusText(-161)));
        // The date column sorts by its parsed ISO moment.
        QCOMPARE(built.Row("good").Floats(ccDate), ParseIsoDateTime("2024-06-13 12:00:00", 0));
        // The average of the final CPU times: (3600.5 + 0 + 0) / 3.
        QCOMPARE(built.grid.FooterText(ccCpuTime),
                 QString::fromStdString(FormatDuration(1, 3600.5 / 3, built.grid.NumberFormat())));

        // A new Build on the same builder replaces the earlier input, and the count text turns
        // singular.
        built.Build({Task("one", "alpha", 7)});
        QCOMPARE(built.builder.CountText(), QStringLiteral("1 result"));
    }

    // The logs take the decimal separator of the user who wrote them: a German user's lines give
    // their CPU time (and the footer's average) like anybody else's.
    void CpuTimeWithEitherDecimalSeparator()
    {
        TBuilt built;
        built.Build({Task("comma", "alpha", 7, "Demo", "0", "3600,5"), Task("stop", "alpha", 7, "Demo", "0", "1800.25"),
                     Task("whole", "alpha", 7, "Demo", "0", "60")});
        // A comma in the CPU time is read as the decimal separator, just like a point.
        QCOMPARE(built.Row("comma").Floats(ccCpuTime), 3600.5);
        QCOMPARE(built.Row("stop").Floats(ccCpuTime), 1800.25);
        QCOMPARE(built.Row("whole").Floats(ccCpuTime), 60.0);
        // Worked: (3600.5 + 1800.25 + 60) / 3 = 5460.75 / 3 = 1820.25 seconds.
        QCOMPARE(built.grid.FooterText(ccCpuTime),
                 QString::fromStdString(FormatDuration(1, (3600.5 + 1800.25 + 60) / 3, built.grid.NumberFormat())));
    }

    // Conditions on log fields: case-insensitive values, one per field.
    void FilterConditions()
    {
        TCompletedFilter filter;
        // The titles come from the log header so that field names such as project_name resolve to
        // columns.
        filter.SetTitles(ResultLogHeader());
        // "demo" keeps Demo and DEMO but not Other, which gives a and b.
        filter.SetFilter("project_name", "demo");
        TBuilt built;
        const std::vector<std::string> logged{Task("a", "alpha", 1, "Demo"), Task("b", "beta", 2, "DEMO"),
                                              Task("c", "alpha", 1, "Other")};
        // Build copies the vector, so the same logged lines are reused for each filter state.
        built.Build(logged, &filter);
        QCOMPARE(built.Results(), (std::set<std::string>{"a", "b"}));
        // Adding a condition on a second field keeps the first one. Only b is both DEMO and on
        // beta.
        filter.SetFilter("domain_name", "beta");
        built.Build(logged, &filter);
        QCOMPARE(built.Results(), (std::set<std::string>{"b"}));
        // Once every condition is cleared, every line shows again.
        filter.Clear();
        built.Build(logged, &filter);
        QCOMPARE(built.grid.RowCount(), 3);
    }

    // The selection kept per host gives what asking the registry for every line would: host ID
    // and host name together decide (ID 0 and IDs that other computers' projects also use
    // included).
    void SelectionFoldedPerHost()
    {
        // Computers 1 to 3 by (host ID, host name); the rest belong to no computer.
        const std::map<std::pair<int, std::string>, std::uint64_t> registry{
            {{0, "alpha"}, 1}, {{5, "alpha"}, 1}, {{5, "beta"}, 2}, {{0, "gamma"}, 3}, {{9, "gamma"}, 3}};
        // Zero marks a line that belongs to no computer. Such a line can never be selected.
        const auto find = [&registry](std::int32_t hostId, std::string_view name) -> std::uint64_t {
            const auto found = registry.find({hostId, std::string(name)});
            return found != registry.end() ? found->second : 0;
        };
        // The fixed seed makes all 200 rounds repeatable. The round number goes into the failure
        // message.
        std::mt19937 random(7);
        const std::vector<std::string> hosts{"alpha", "beta", "gamma", "delta"};
        for (int round = 0; round < 200; ++round) {
            std::vector<std::string> logged;
            std::set<std::string> expected;
            std::vector<std::uint64_t> selected;
            for (std::uint64_t id = 1; id <= 3; ++id) {
                // Each of the three computers is selected with even odds, so an empty selection
                // also occurs.
                if (random() % 2 == 0) {
                    selected.push_back(id);
                }
            }
            // From 0 to 39 lines per round, so empty logs are covered too.
            const int lines = static_cast<int>(random() % 40);
            for (int i = 0; i < lines; ++i) {
                // The IDs come from {0, 5, 9}. Many of the resulting (ID, host) pairs, such as (9,
                // alpha), are missing from the registry.
                const int hostId = std::array{0, 5, 9}[random() % 3];
                const std::string& host = hosts[random() % hosts.size()];
                const std::string name = "t" + std::to_string(i);
                logged.push_back(Task(name, host, hostId));
                const std::uint64_t computer = find(hostId, host);
                // This is the reference answer: a line is kept only if its own (ID, host) pair
                // maps to a selected computer.
                if (computer != 0 && std::find(selected.begin(), selected.end(), computer) != selected.end()) {
                    expected.insert(name);
                }
            }
            TBuilt built;
            built.Build(logged, nullptr, TCompletedSelection(false, selected, find));
            QVERIFY2(built.Results() == expected, qPrintable(QString::number(round)));
            // With the first argument true, every line is expected, whatever the selection holds.
            built.Build(logged, nullptr, TCompletedSelection(true, selected, find));
            QCOMPARE(built.grid.RowCount(), lines);
        }
    }

    // Above some thousand lines the lines are read on a helper thread a batch ahead of the rows,
    // which also tells each line what it shares with its host's line before: every row still
    // shows its own line (rows of one host share their texts only where equal), lines of an older
    // layout included, with and without lines left out between two of one host by the filter and
    // the selection, which still decide.
    void ManyLinesReadAhead()
    {
        constexpr int kLines = 30011; // past the read-ahead and not a whole number of batches
        const std::vector<std::string> hosts{"alpha", "beta", "gamma", "delta", "epsilon"};
        // The fields cycle with different periods (5, 7, 1000, 11, 4, 9 and 13). Two lines of one
        // host, i and i + 5, therefore agree on some fields and differ on others.
        const auto host = [&hosts](int i) { return hosts[static_cast<std::size_t>(i % 5)]; };
        const auto user = [](int i) { return i % 7 < 3 ? "Ann" : "Bob"; };
        const auto project = [](int i) {
            return i % 1000 == 0 ? std::string("Old;Layout") : "P" + std::to_string(i % 3);
        };
        const auto version = [](int i) { return i % 11 < 4 ? "106" : "105"; };
        std::vector<std::string> logged;
        for (int i = 0; i < kLines; ++i) {
            logged.push_back(Line({{"date", "2024-06-13 12:00:00"},
                                   {"result_name", "t" + std::to_string(i)},
                                   {"final_cpu_time", std::to_string(i)},
                                   {"project_name", project(i)},
                                   {"app_name", "demo_app"},
                                   {"app_version", version(i)},
                                   {"domain_name", host(i)},
                                   {"hostid", std::to_string(i % 5 + 10 * (i % 2))},
                                   {"ip_addr", "10.0.0.1"},
                                   {"user_name", user(i)},
                                   {"team_name", i % 4 == 0 ? "Team" : "Other team"},
                                   {"client_version", "7.20.2"},
                                   {"tool", "Hivemeter"},
                                   {"tool_version", i % 9 == 0 ? "1.4.3" : "1.4.2"},
                                   {"exit_status", i % 13 == 0 ? "-1" : "0"}}));
        }
        // i is recovered from the result name "t<i>" by skipping its first character. Every cell
        // is then compared with the generator's value for that i.
        const auto check = [&](const TBuilt& built) {
            for (int r = 0; r < built.grid.RowCount(); ++r) {
                const TData& row = *built.grid.GetRowAt(r);
                const int i = std::stoi(std::string(row.SortTexts(ccResult).substr(1)));
                QCOMPARE(row.Texts(ccHost), std::string_view(host(i)));
                QCOMPARE(row.Texts(ccUser), std::string_view(user(i)));
                QCOMPARE(std::string(row.Texts(ccProject)), project(i));
                QCOMPARE(row.Texts(ccTeam), std::string_view(i % 4 == 0 ? "Team" : "Other team"));
                QCOMPARE(std::string(row.Texts(ccApplication)), std::string("demo_app ") + version(i));
                QCOMPARE(row.Texts(ccTool), std::string_view(i % 9 == 0 ? "Hivemeter 1.4.3" : "Hivemeter 1.4.2"));
                QCOMPARE(row.Ints(ccHostID), i % 5 + 10 * (i % 2));
                QCOMPARE(std::string(row.Texts(ccHostID)), std::to_string(i % 5 + 10 * (i % 2)));
                QCOMPARE(row.Floats(ccCpuTime), static_cast<double>(i));
                QCOMPARE(row.Ints(ccExitStatus), i % 13 == 0 ? -1 : 0);
                // Design 7 appears exactly on the lines with exit status -1, which is every
                // thirteenth line.
                QCOMPARE(row.Design, i % 13 == 0 ? 7 : 0);
            }
        };
        TBuilt built;
        built.Build(logged);
        QCOMPARE(built.grid.RowCount(), kLines);
        check(built);
        // This stops after a failed first pass instead of reporting the same mismatch again under
        // the filter.
        if (QTest::currentTestFailed()) {
            return;
        }

        TCompletedFilter filter;
        filter.SetTitles(ResultLogHeader());
        filter.SetFilter("user_name", "ann");
        // Every host but delta is a selected computer.
        const auto find = [](std::int32_t hostId, std::string_view name) -> std::uint64_t {
            return name == "delta" ? 0 : static_cast<std::uint64_t>(hostId) + 1;
        };
        std::vector<std::uint64_t> selected;
        for (std::uint64_t computer = 1; computer <= 20; ++computer) {
            selected.push_back(computer);
        }
        // The filter and the selection apply together. A row stays only if its user is Ann (i % 7
        // < 3) and its host is not delta.
        built.Build(logged, &filter, TCompletedSelection(false, selected, find));
        std::set<std::string> expected;
        for (int i = 0; i < kLines; ++i) {
            if (host(i) != "delta" && std::string_view(user(i)) == "Ann") {
                expected.insert("t" + std::to_string(i));
            }
        }
        QVERIFY(built.Results() == expected);
        check(built);
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::CompletedBuilderTest)
#include "completed_builder_test.moc"
