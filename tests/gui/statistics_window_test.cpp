// The statistics window under the offscreen platform, over day files of the result log written
// as the program writes them: charts sampled where the figures say bars stand, the legend
// switching a project off and on, hover texts, the range, project and computer choices, and the
// exported files read back.
#include "../core/history/history_fixture.h"
#include "core/computers/computers.h"
#include "core/history/log_lines.h"
#include "core/history/result_csv.h"
#include "core/settings/preferences.h"
#include "gui/statistics/statistics_window.h"
#include "gui/views/disk_usage.h"
#include "gui/views/hivemeter_pie.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"

#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QLegend>
#include <QLegendMarker>
#include <QStackedBarSeries>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace hm {
namespace {

using test::At;

constexpr const char* kDemo = "http://demo.test/";
constexpr const char* kOther = "http://other.test/";

std::string Line(TDateTime logged, const std::string& name, const char* url, const std::string& host, int hostId,
                 int exitStatus = 0)
{
    test::TLogRecords records;
    records.result.name = name;
    records.result.exit_status = exitStatus;
    records.result.completed_time = 0;
    records.result.final_cpu_time = 3600;
    records.project.master_url = url;
    records.project.project_name = std::string(url) == kDemo ? "Demo" : "Other";
    records.project.hostid = hostId;
    records.host.domain_name = host;
    return ResultLogLine(records.Sources(), logged, ",");
}

bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

QStackedBarSeries* BarsOf(TStatsChartView& view)
{
    const QList<QAbstractSeries*> series = view.chart()->series();
    return series.isEmpty() ? nullptr : qobject_cast<QStackedBarSeries*>(series.front());
}

QBarSet* FinishedSetOf(TStatsChartView& view, const char* url)
{
    for (QBarSet* set : BarsOf(view)->barSets()) {
        if (set->objectName() == QLatin1String(url)) {
            return set; // the finished set comes before the failed one
        }
    }
    return nullptr;
}

// The colour on screen at a value of the chart's first series.
QColor ColorAt(TStatsChartView& view, double day, double value)
{
    QChart* chart = view.chart();
    const QPointF inChart = chart->mapToPosition(QPointF(day, value), chart->series().front());
    const QPoint onView = view.mapFromScene(chart->mapToScene(inChart));
    return view.grab().toImage().pixelColor(onView);
}

// Whether a label is drawn under the chart at a day: letters in a narrow band below the axis.
bool LabelDrawnAt(TStatsChartView& view, double day)
{
    QChart* chart = view.chart();
    const QPointF inChart = chart->mapToPosition(QPointF(day, 0), chart->series().front());
    const QPoint at = view.mapFromScene(chart->mapToScene(inChart));
    const QImage image = view.grab().toImage();
    const QColor background = chart->backgroundBrush().color();
    for (int y = at.y() + 8; y < at.y() + 26 && y < image.height(); ++y) {
        for (int x = std::max(0, at.x() - 4); x <= at.x() + 4 && x < image.width(); ++x) {
            if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 80) {
                return true;
            }
        }
    }
    return false;
}

class StatisticsWindowTest : public QObject
{
    Q_OBJECT

    // Two computers, alpha (project host ID 1 in both projects) and beta (2), and three days of
    // logs up to 10 March 2024: alpha finishes two demo tasks on the 8th, beta one of each
    // project on the 9th and one demo task fails on the 10th. The disk tab colours "Other" first.
    struct TSetup
    {
        test::TSandbox sandbox;
        THMPreferences preferences;
        TComputers computers{preferences, test::HeldStateOptions(sandbox.File("computers.ini"))};
        TComputer* alpha = nullptr;
        TComputer* beta = nullptr;

        TSetup()
        {
            preferences.SetLogPath(sandbox.Path() + "/logs");
            std::filesystem::create_directory(sandbox.Path() + "/logs");
            alpha = Computer("one", "alpha", 1);
            beta = Computer("two", "beta", 2);
            Day(At(2024, 3, 8),
                {Line(At(2024, 3, 8, 10), "a1", kDemo, "alpha", 1), Line(At(2024, 3, 8, 11), "a2", kDemo, "alpha", 1)});
            Day(At(2024, 3, 9),
                {Line(At(2024, 3, 9, 10), "b1", kDemo, "beta", 2), Line(At(2024, 3, 9, 11), "b2", kOther, "beta", 2)});
            Day(At(2024, 3, 10), {Line(At(2024, 3, 10, 9), "b3", kDemo, "beta", 2, -197)});
        }
        TComputer* Computer(const std::string& name, const std::string& host, int hostId)
        {
            TComputer* computer = computers.Add({name, name, "", 31416, {}, 0});
            computer->SetActive(true);
            test::TFakeTracker& tracker = test::FakeTracker(*computer);
            tracker.host_info = std::make_unique<THostInfo>();
            tracker.host_info->domain_name = host;
            tracker.hostIds = {hostId};
            for (const char* url : {kOther, kDemo}) {
                TProject& project = tracker.projects.Add();
                project.master_url = url;
            }
            return computer;
        }
        void Day(TDateTime day, const std::vector<std::string>& lines)
        {
            std::vector<std::string> all{ResultLogHeader()};
            all.insert(all.end(), lines.begin(), lines.end());
            test::WriteText(DayLogPath(preferences.LogPath(), day), test::Lines(all));
        }
        std::unique_ptr<TStatisticsWindow> Window()
        {
            auto window = std::make_unique<TStatisticsWindow>(computers, preferences);
            window->SetClock([] { return At(2024, 3, 10, 12); });
            window->SetRange(TStatisticsWindow::TRange::Week);
            window->resize(1000, 700);
            return window;
        }
    };

    static bool Loaded(TStatisticsWindow& window)
    {
        window.Poll();
        return !window.Loading() && window.Tables() != nullptr;
    }

private slots:
    void barsStandWhereTheFiguresSayAndTheLegendHidesAProject()
    {
        TSetup setup;
        auto window = setup.Window();
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(Loaded(*window), 10000);
        const TStatsTables& tables = *window->Tables();
        QCOMPARE(tables.days.size(), std::size_t(7));
        QCOMPARE(tables.tasks, 5.0);
        QCOMPARE(tables.failed, 1.0);

        TStatsChartView& chart = window->Chart(TStatsChart::Tasks);
        QCOMPARE(&window->CurrentChart(), &chart);
        // The 8th is the fifth day of the seven: two demo tasks, in the demo project's disk colour.
        const QColor demo = THivemeterPie::ToColor(ColorOf(1));
        const QColor atDemo = ColorAt(chart, 4, 1);
        QVERIFY2(Near(atDemo, demo), qPrintable(atDemo.name() + " is not " + demo.name()));
        QVERIFY(!Near(ColorAt(chart, 3, 1), demo)); // the 7th: nothing

        QBarSet* set = FinishedSetOf(chart, kDemo);
        QVERIFY(set != nullptr);
        emit set->hovered(true, 4);
        QCOMPARE(
            chart.HoverText(),
            QStringLiteral("Demo, %1: 2 finished").arg(QLocale().toString(QDate(2024, 3, 8), QLocale::ShortFormat)));
        emit set->hovered(false, 4);
        QVERIFY(chart.HoverText().isEmpty());

        // One legend entry per project; a click hides the project and a second shows it again.
        QList<QLegendMarker*> shown;
        for (QLegendMarker* marker : chart.chart()->legend()->markers()) {
            if (marker->isVisible()) {
                shown << marker;
            }
        }
        QCOMPARE(shown.size(), 2);
        QLegendMarker* demoMarker = shown[0]->label() == QLatin1String("Demo") ? shown[0] : shown[1];
        emit demoMarker->clicked();
        QTRY_VERIFY(chart.IsHidden(kDemo));
        QVERIFY(!Near(ColorAt(chart, 4, 1), demo));
        // The hidden project stays hidden when the days change (more days: read anew).
        window->SetRange(TStatisticsWindow::TRange::Month);
        QTRY_VERIFY_WITH_TIMEOUT(Loaded(*window), 10000);
        QCOMPARE(window->Tables()->days.size(), std::size_t(30));
        // The range's first day is labelled, at the very start of the axis.
        QVERIFY(LabelDrawnAt(chart, 0));
        QVERIFY(chart.IsHidden(kDemo));
        QVERIFY(!Near(ColorAt(chart, 27, 1), demo));
        for (QLegendMarker* marker : chart.chart()->legend()->markers()) {
            if (marker->isVisible() && marker->label() == QLatin1String("Demo")) {
                emit marker->clicked();
            }
        }
        QTRY_VERIFY(!chart.IsHidden(kDemo));
        QVERIFY(Near(ColorAt(chart, 27, 1), demo));
    }

    void daysProjectAndComputersChooseWithoutReading()
    {
        TSetup setup;
        auto window = setup.Window();
        window->SetRange(TStatisticsWindow::TRange::Quarter);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(Loaded(*window), 10000);
        QCOMPARE(window->Tables()->days.size(), std::size_t(90));

        // Fewer days, a project, computers: drawn from what was read.
        window->SetRange(TStatisticsWindow::TRange::Custom, QDate(2024, 3, 9), QDate(2024, 3, 9));
        QVERIFY(!window->Loading());
        QCOMPARE(window->Tables()->days.size(), std::size_t(1));
        QCOMPARE(window->Tables()->tasks, 2.0);
        window->SetRange(TStatisticsWindow::TRange::Week);
        window->SetProject(kOther);
        QVERIFY(!window->Loading());
        QCOMPARE(window->Tables()->tasks, 1.0);
        window->SetProject({});
        window->SetComputerSelection(false, {setup.alpha->ID()});
        QCOMPARE(window->Tables()->tasks, 2.0);
        QCOMPARE(window->Tables()->computers.size(), std::size_t(1));
        QCOMPARE(window->Tables()->computers[0].label, std::string("alpha"));
        window->SetComputerSelection(true, {});
        QCOMPARE(window->Tables()->tasks, 5.0);

        auto* projects = window->findChild<QComboBox*>(QStringLiteral("cbProject"));
        QCOMPARE(projects->count(), 3); // all, Demo, Other

        // All days reach past what was read.
        setup.Day(At(2023, 1, 2), {Line(At(2023, 1, 2, 10), "old", kDemo, "alpha", 1)});
        window->SetRange(TStatisticsWindow::TRange::All);
        QVERIFY(window->Loading());
        QTRY_VERIFY_WITH_TIMEOUT(Loaded(*window), 10000);
        QCOMPARE(window->Tables()->tasks, 6.0);
        QCOMPARE(window->Tables()->days.front(), static_cast<TStatsDay>(At(2023, 1, 2)));
    }

    void chartsAndTablesExport()
    {
        TSetup setup;
        auto window = setup.Window();
        window->SetDecimalSeparator(",");
        QString asked;
        window->SetFileChooser([&](QWidget*, const QString& suggested, const QString&) {
            asked = suggested;
            return QString::fromStdString(setup.sandbox.File(suggested.toStdString()));
        });
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(Loaded(*window), 10000);

        window->ShowChart(TStatsChart::ComputerCpu);
        QVERIFY(window->SaveTable());
        QCOMPARE(asked, QStringLiteral("cpu-by-computer.csv"));
        const std::string csv = test::ReadText(setup.sandbox.File("cpu-by-computer.csv"));
        QCOMPARE(csv, StatsCsv(*window->Tables(), TStatsChart::ComputerCpu, ","));
        std::vector<std::string_view> fields;
        std::vector<std::string> lines;
        ForEachLine(csv, [&](std::string_view line) { lines.emplace_back(line); });
        QCOMPARE(lines.size(), std::size_t(8)); // the header and seven days
        SplitLogFields(lines[0], fields);
        QCOMPARE(std::vector<std::string>(fields.begin(), fields.end()),
                 (std::vector<std::string>{"Day", "beta", "alpha"}));
        SplitLogFields(lines[5], fields);
        QCOMPARE(std::vector<std::string>(fields.begin(), fields.end()),
                 (std::vector<std::string>{"2024-03-08", "0,000", "2,000"}));

        window->ShowChart(TStatsChart::ComputerShare);
        QVERIFY(window->SavePicture());
        QCOMPARE(asked, QStringLiteral("share-of-work.png"));
        const QImage picture(QString::fromStdString(setup.sandbox.File("share-of-work.png")));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), window->CurrentChart().size());
        // The pie's two computers in the first two colours of the list.
        bool first = false;
        bool second = false;
        for (int y = 0; y < picture.height(); y += 2) {
            for (int x = 0; x < picture.width(); x += 2) {
                first = first || Near(picture.pixelColor(x, y), THivemeterPie::ToColor(ColorOf(0)));
                second = second || Near(picture.pixelColor(x, y), THivemeterPie::ToColor(ColorOf(1)));
            }
        }
        QVERIFY(first && second);

        window->SetFileChooser([](QWidget*, const QString&, const QString&) { return QString(); });
        QVERIFY(!window->SaveTable()); // cancelled
        QVERIFY(!window->WriteTable(TStatsChart::Tasks, QString::fromStdString(setup.sandbox.File("no/such/dir.csv"))));
    }

    void coloursStayReadableOnBothThemes()
    {
        for (const bool dark : {false, true}) {
            TStatsStyle style;
            style.dark = dark;
            for (int index = 0; index < 30; ++index) {
                const int lightness = style.Color(index).lightness();
                QVERIFY2(dark ? lightness >= 110 : lightness < 200, qPrintable(QString::number(index)));
            }
        }
        // Projects the disk tab knows keep its colour; others take the next free ones.
        TStatsStyle style;
        style.projectColors = {{kOther, 0}, {kDemo, 1}};
        QCOMPARE(style.ProjectColor(kDemo), style.Color(1));
        QCOMPARE(style.ProjectColor("http://new.test/"), style.Color(2));
        QCOMPARE(style.ProjectColor("http://new.test/"), style.Color(2));
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::StatisticsWindowTest)
#include "statistics_window_test.moc"
