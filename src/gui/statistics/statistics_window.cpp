/*
 * Builds the statistics window: a row of range and project filters, a progress bar shown while
 * logs load, a summary line, one chart tab per entry of kCharts and save buttons. StartLoad starts
 * m_loader, and Poll checks it every 100 ms until Take yields a TStatsLoad. That load becomes
 * m_load; FillProjects then rebuilds the project list, and Refresh tabulates m_load for the chosen
 * days, project and computers into m_tables, which every chart view shares. Follow decides whether
 * a change of range can be served from m_load or needs a new read. Day numbers count from
 * kDayZero, and QDate::addDays and daysTo convert between days and dates.
 */
#include "gui/statistics/statistics_window.h"

#include "core/computers/computer.h"
#include "core/computers/computers.h"
#include "core/foundation/translate.h"
#include "core/history/result_csv.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/foundation/qt_text.h"
#include "gui/views/disk_usage.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace hm {

namespace {

// Chart() and ShowChart index m_charts and the tabs by the enum's value, so this list must give
// the TStatsChart values in their numeric order.
constexpr TStatsChart kCharts[] = {TStatsChart::Tasks,          TStatsChart::ProjectCpu, TStatsChart::ComputerCpu,
                                   TStatsChart::ComputerErrors, TStatsChart::AppErrors,  TStatsChart::AppCpu,
                                   TStatsChart::ComputerShare};

// Day 0 of the day numbers used throughout; for example, day 2 is 1900-01-01.
const QDate kDayZero(1899, 12, 30);

QString TabCaption(TStatsChart chart)
{
    switch (chart) {
    case TStatsChart::Tasks:
        return Tr("Tasks");
    case TStatsChart::ProjectCpu:
        return Tr("CPU time by project");
    case TStatsChart::ComputerCpu:
        return Tr("CPU time by computer");
    case TStatsChart::ComputerErrors:
        return Tr("Errors by computer");
    case TStatsChart::AppErrors:
        return Tr("Errors by application");
    case TStatsChart::AppCpu:
        return Tr("CPU time per task");
    case TStatsChart::ComputerShare:
        return Tr("Share of the work");
    }
    return {};
}

// A name for the chart's files.
QString FileStem(TStatsChart chart)
{
    // Indexed by the enum value, so the stems must stay in TStatsChart order.
    static const char* const kStems[] = {
        "tasks",        "cpu-by-project", "cpu-by-computer", "errors-by-computer", "errors-by-application",
        "cpu-per-task", "share-of-work"};
    return QString::fromLatin1(kStems[static_cast<int>(chart)]);
}

// Used unless m_chooseFile is replaced. It returns an empty string on cancel, which SavePicture
// and SaveTable treat as "do nothing".
QString DefaultChooser(QWidget* parent, const QString& suggested, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, Tr("Save"), suggested, filter);
}

} // namespace

// m_clock yields the current local time as a day number with a fraction; Today() floors it to a
// whole day.
TStatisticsWindow::TStatisticsWindow(const TComputers& computers, const THMPreferences& preferences, QWidget* parent)
    : QWidget(parent, Qt::Window), m_computers(computers), m_preferences(preferences),
      m_decimalSeparator(UserDecimalSeparator()), m_chooseFile(DefaultChooser),
      m_clock([] { return NowLocalDateTime(); })
{
    setObjectName(QStringLiteral("frmStatistics"));
    setWindowTitle(Tr("Statistics"));
    resize(960, 640);
    auto* layout = new QVBoxLayout(this);

    auto* choices = new QHBoxLayout();
    choices->addWidget(new QLabel(Tr("Days:"), this));
    m_range = new QComboBox(this);
    m_range->setObjectName(QStringLiteral("cbRange"));
    m_range->addItems({Tr("Last 7 days"), Tr("Last 30 days"), Tr("Last 90 days"), Tr("All days"), Tr("From ... to")});
    // The item order matches TRange's values, since the index is cast to TRange elsewhere. The
    // window starts on the last 30 days.
    m_range->setCurrentIndex(static_cast<int>(TRange::Month));
    choices->addWidget(m_range);
    m_from = new QDateEdit(this);
    m_to = new QDateEdit(this);
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // The date edits stay disabled until "From ... to" is chosen; RangeChosen toggles them.
        edit->setEnabled(false);
    }
    m_from->setObjectName(QStringLiteral("edFrom"));
    m_to->setObjectName(QStringLiteral("edTo"));
    choices->addWidget(m_from);
    choices->addWidget(new QLabel(Tr("to"), this));
    choices->addWidget(m_to);
    choices->addSpacing(12);
    choices->addWidget(new QLabel(Tr("Project:"), this));
    m_project = new QComboBox(this);
    m_project->setObjectName(QStringLiteral("cbProject"));
    m_project->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_project->addItem(Tr("All projects"), QString());
    choices->addWidget(m_project);
    choices->addSpacing(12);
    m_computerText = new QLabel(Tr("All computers"), this);
    m_computerText->setObjectName(QStringLiteral("lblComputers"));
    choices->addWidget(m_computerText);
    choices->addStretch(1);
    m_reload = new QPushButton(Tr("Reload"), this);
    m_reload->setObjectName(QStringLiteral("btnReload"));
    choices->addWidget(m_reload);
    layout->addLayout(choices);

    m_loadBar = new QWidget(this);
    m_loadBar->setObjectName(QStringLiteral("barLoading"));
    auto* bar = new QHBoxLayout(m_loadBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(new QLabel(Tr("Reading the logs ..."), m_loadBar));
    m_progress = new QProgressBar(m_loadBar);
    // 0..1000 lets the loader's 0..1 fraction show in tenths of a percent.
    m_progress->setRange(0, 1000);
    bar->addWidget(m_progress, 1);
    auto* cancel = new QPushButton(Tr("Cancel"), m_loadBar);
    cancel->setObjectName(QStringLiteral("btnCancelLoad"));
    bar->addWidget(cancel);
    m_loadBar->hide();
    layout->addWidget(m_loadBar);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    layout->addWidget(m_summary);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabCharts"));
    for (const TStatsChart chart : kCharts) {
        auto* view = new TStatsChartView(chart, m_tabs);
        view->setObjectName(QStringLiteral("chart-") + FileStem(chart));
        m_tabs->addTab(view, TabCaption(chart));
        m_charts.push_back(view);
    }
    layout->addWidget(m_tabs, 1);

    auto* buttons = new QHBoxLayout();
    auto* picture = new QPushButton(Tr("Save picture ..."), this);
    picture->setObjectName(QStringLiteral("btnSavePicture"));
    auto* table = new QPushButton(Tr("Save table ..."), this);
    table->setObjectName(QStringLiteral("btnSaveTable"));
    auto* close = new QPushButton(Tr("Close"), this);
    buttons->addWidget(picture);
    buttons->addWidget(table);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Range and date changes go through Follow, which may start a read, while a project change
    // only re-tabulates what is already loaded.
    connect(m_range, &QComboBox::currentIndexChanged, this, [this] { RangeChosen(); });
    connect(m_from, &QDateEdit::dateChanged, this, [this] { Follow(); });
    connect(m_to, &QDateEdit::dateChanged, this, [this] { Follow(); });
    connect(m_project, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(m_reload, &QPushButton::clicked, this, [this] { Reload(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelLoad(); });
    connect(picture, &QPushButton::clicked, this, [this] { SavePicture(); });
    connect(table, &QPushButton::clicked, this, [this] { SaveTable(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Refresh hands new tables to all charts but only treats the visible one differently. Building
    // on a tab change makes the newly shown chart up to date.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { CurrentChart().Build(); });
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
}

TStatisticsWindow::~TStatisticsWindow() = default;

TStatsDay TStatisticsWindow::Today() const
{
    // For example, a clock value of 45000.75 gives day 45000.
    return static_cast<TStatsDay>(std::floor(m_clock()));
}

void TStatisticsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs only on the first show: the dates are set to the last 30 days (today-29 to today), and
    // Follow starts the first read, which earlier calls skipped.
    if (!m_shownOnce) {
        m_shownOnce = true;
        const QDate today = kDayZero.addDays(Today());
        m_to->setDate(today);
        m_from->setDate(today.addDays(-29));
        Follow();
    }
}

TStatsChartView& TStatisticsWindow::Chart(TStatsChart chart) const
{
    return *m_charts[static_cast<std::size_t>(chart)];
}

TStatsChartView& TStatisticsWindow::CurrentChart() const
{
    // currentIndex is -1 while there are no tabs, so it is clamped to the first chart.
    return *m_charts[static_cast<std::size_t>(std::max(m_tabs->currentIndex(), 0))];
}

void TStatisticsWindow::ShowChart(TStatsChart chart)
{
    m_tabs->setCurrentIndex(static_cast<int>(chart));
}

void TStatisticsWindow::SetComputerSelection(bool all, std::vector<std::uint64_t> computerIds)
{
    m_allComputers = all;
    m_selected = std::move(computerIds);
    m_computerText->setText(
        all ? Tr("All computers")
            : TrPlural("%1 selected computer", "%1 selected computers", m_selected.size()).arg(m_selected.size()));
    // Computers only filter the loaded data, so no new read is needed.
    Refresh();
}

void TStatisticsWindow::SetRange(TRange range, QDate from, QDate to)
{
    // Blocks dateChanged so that setting both dates does not run Follow twice with a half-updated
    // range. Exactly one Follow then runs, through RangeChosen or directly.
    const QSignalBlocker blockFrom(m_from);
    const QSignalBlocker blockTo(m_to);
    if (range == TRange::Custom) {
        m_from->setDate(from);
        m_to->setDate(to);
    }
    if (m_range->currentIndex() != static_cast<int>(range)) {
        m_range->setCurrentIndex(static_cast<int>(range)); // RangeChosen follows
    } else {
        Follow();
    }
}

void TStatisticsWindow::SetProject(const std::string& url)
{
    const int index = m_project->findData(ToQString(url));
    // An unknown URL falls back to "All projects" at index 0. Changing the index triggers Refresh
    // through the signal.
    m_project->setCurrentIndex(std::max(index, 0));
}

void TStatisticsWindow::RangeChosen()
{
    const bool custom = m_range->currentIndex() == static_cast<int>(TRange::Custom);
    m_from->setEnabled(custom);
    m_to->setEnabled(custom);
    Follow();
}

std::pair<TStatsDay, TStatsDay> TStatisticsWindow::ShownDays() const
{
    const TStatsDay today = Today();
    switch (static_cast<TRange>(m_range->currentIndex())) {
    case TRange::Week:
        // The ranges include both ends: with today at 45000, Week gives 44994..45000, which is
        // seven days.
        return {today - 6, today};
    case TRange::Month:
        return {today - 29, today};
    case TRange::Quarter:
        return {today - 89, today};
    case TRange::All:
        // All starts at the first loaded day, but never later than today. It falls back to today
        // when nothing is loaded or FirstDay is 0.
        return {m_load != nullptr && m_load->stats.FirstDay() != 0 ? std::min(m_load->stats.FirstDay(), today) : today,
                today};
    case TRange::Custom:
        break;
    }
    const auto from = static_cast<TStatsDay>(kDayZero.daysTo(m_from->date()));
    const auto to = static_cast<TStatsDay>(kDayZero.daysTo(m_to->date()));
    // A From date later than To is swapped rather than rejected.
    return {std::min(from, to), std::max(from, to)};
}

void TStatisticsWindow::Follow()
{
    // Before the first show, and with nothing loaded or loading, range changes cost nothing.
    if (!m_shownOnce && m_load == nullptr && !Loading()) {
        return; // nothing is read before the window is shown
    }
    const bool all = m_range->currentIndex() == static_cast<int>(TRange::All);
    const auto [first, last] = ShownDays();
    // A task is logged on the day it completed or later: the day after the last is read too.
    const bool covered = m_load != nullptr && !m_load->cancelled &&
                         ((m_load->firstDay == 0 && m_load->lastDay == 0) ||
                          (!all && m_load->firstDay <= first && m_load->lastDay >= std::min(last + 1, Today())));
    if (covered) {
        Refresh();
    } else if (all) {
        StartLoad(0, 0);
    } else {
        // The day after the last is only read while it is not beyond today. A range ending at
        // 44990 with today at 45000 reads to 44991, and one ending today reads to today.
        StartLoad(first, std::min(last + 1, std::max(Today(), last)));
    }
}

void TStatisticsWindow::Reload()
{
    // Dropping m_load means Follow can never find the range covered, so a read always starts.
    // Setting m_shownOnce lets this work even before the first show.
    m_load.reset();
    m_shownOnce = true;
    Follow();
}

void TStatisticsWindow::StartLoad(TStatsDay firstDay, TStatsDay lastDay)
{
    m_loader.Start(m_preferences.LogPath(), firstDay, lastDay);
    // Poll keeps reading progress while this is set, and Reload stays disabled so that reads do
    // not overlap.
    m_loadWaiting = true;
    m_progress->setValue(0);
    m_loadBar->show();
    m_reload->setEnabled(false);
    m_timer.start();
}

void TStatisticsWindow::CancelLoad()
{
    m_loader.Cancel();
}

void TStatisticsWindow::Poll()
{
    // A timer tick with no read pending simply stops the timer.
    if (!m_loadWaiting) {
        m_timer.stop();
        return;
    }
    m_progress->setValue(static_cast<int>(std::lround(m_loader.Progress() * 1000)));
    // Take returns null until the read is finished, so Poll only updates the bar until then.
    std::unique_ptr<TStatsLoad> load = m_loader.Take();
    if (load == nullptr) {
        return;
    }
    m_loadWaiting = false;
    m_timer.stop();
    m_loadBar->hide();
    m_reload->setEnabled(true);
    // A cancelled result is dropped: the previous m_load, the project list and the charts all stay
    // as they were.
    if (load->cancelled) {
        m_summary->setText(Tr("Reading the logs was cancelled; the charts show what was read before."));
        return;
    }
    m_load = std::move(load);
    FillProjects();
    Refresh();
}

void TStatisticsWindow::FillProjects()
{
    // The chosen project is remembered by URL across the rebuild and falls back to "All projects"
    // if it is no longer present.
    const QString chosen = m_project->currentData().toString();
    std::vector<std::pair<QString, QString>> projects; // name, URL
    for (const THistoryStats::TProject& project : m_load->stats.Projects()) {
        // Projects without a name show their URL and are sorted by the shown text, ignoring case.
        projects.emplace_back(ToQString(project.name.empty() ? project.url : project.name), ToQString(project.url));
    }
    std::sort(projects.begin(), projects.end(),
              [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    // Keeps the rebuild from firing Refresh for each index change; Poll calls Refresh once
    // afterwards.
    const QSignalBlocker block(m_project);
    m_project->clear();
    m_project->addItem(Tr("All projects"), QString());
    for (const auto& [name, url] : projects) {
        m_project->addItem(name, url);
    }
    m_project->setCurrentIndex(std::max(m_project->findData(chosen), 0));
}

std::vector<char> TStatisticsWindow::HostsShown() const
{
    // An empty vector means every host is shown. Otherwise there is one flag per host, in the
    // order of Hosts().
    std::vector<char> shown;
    if (m_allComputers || m_load == nullptr) {
        return shown;
    }
    for (const THistoryStats::THost& host : m_load->stats.Hosts()) {
        // A host matched to no known computer counts as not shown.
        const TComputer* computer = m_computers.FindByHost(host.hostId, {}, host.name);
        shown.push_back(computer != nullptr &&
                        std::find(m_selected.begin(), m_selected.end(), computer->ID()) != m_selected.end());
    }
    return shown;
}

TStatsStyle TStatisticsWindow::Style() const
{
    TStatsStyle style;
    // The window counts as dark when its background lightness is below 128.
    style.dark = palette().color(QPalette::Window).lightness() < 128;
    // The disk tab colours the projects by their first appearance among the computers.
    std::vector<const TStateContainer*> states;
    for (std::size_t i = 0; i < m_computers.Count(); ++i) {
        if (const TComputer* computer = m_computers.Items(i)) {
            states.push_back(computer->State());
        }
    }
    // Projects take their colours from the disk-usage order. emplace keeps the first colour given
    // to a URL.
    for (const TUsageData& project : TDiskUsage::From(states).projects) {
        style.projectColors.emplace(project.Url, project.ColorIndex);
    }
    return style;
}

void TStatisticsWindow::Refresh()
{
    if (m_load == nullptr) {
        return;
    }
    const auto [first, last] = ShownDays();
    TStatsQuery query{first, last, ToUtf8(m_project->currentData().toString()), HostsShown()};
    // Held as shared, read-only tables, so all charts and m_tables (used for the summary and CSV)
    // use one copy.
    auto tables = std::make_shared<const TStatsTables>(Tabulate(m_load->stats, query));
    TStatsStyle style = Style();
    for (const TStatsRow& row : tables->projects) {
        // Calling this in row order on the one style, before any chart gets it, settles each
        // listed project's colour up front.
        style.ProjectColor(row.key); // every chart colours the projects alike
    }
    m_tables = tables;
    TStatsChartView& current = CurrentChart();
    for (TStatsChartView* chart : m_charts) {
        chart->SetTables(tables, style, chart != &current);
    }
    m_summary->setText(SummaryText());
}

QString TStatisticsWindow::SummaryText() const
{
    if (m_tables == nullptr) {
        return {};
    }
    const QLocale locale;
    const auto tasks = static_cast<unsigned long>(m_tables->tasks);
    // The dates come from the first and last tabulated day, or day 0 when there are none. The task
    // count goes through asprintf with %lu, which is why it is cast to unsigned long.
    QString text = Tr("%1 to %2: %3, %4 failed, %5 CPU hours")
                       .arg(locale.toString(kDayZero.addDays(m_tables->days.empty() ? 0 : m_tables->days.front()),
                                            QLocale::ShortFormat),
                            locale.toString(kDayZero.addDays(m_tables->days.empty() ? 0 : m_tables->days.back()),
                                            QLocale::ShortFormat))
                       .arg(QString::asprintf(TranslatePlural("%lu task", "%lu tasks", tasks), tasks))
                       .arg(m_tables->failed)
                       .arg(locale.toString(m_tables->cpuHours, 'f', 1));
    // Notes about skipped lines and unreadable files are appended only when there are any.
    if (m_load != nullptr && m_load->stats.OtherLayoutLines() > 0) {
        text += QStringLiteral("; ") +
                Tr("%1 lines of an older log layout are left out").arg(m_load->stats.OtherLayoutLines());
    }
    if (m_load != nullptr && !m_load->failures.empty()) {
        text += QStringLiteral("; ") + Tr("%1 log files could not be read").arg(m_load->failures.size());
    }
    return text;
}

bool TStatisticsWindow::WriteTable(TStatsChart chart, const QString& path) const
{
    if (m_tables == nullptr) {
        return false;
    }
    // The CSV uses the user's decimal separator, which was read once when the window was built.
    const std::string text = StatsCsv(*m_tables, chart, m_decimalSeparator);
    // QSaveFile writes to a temporary file, and commit replaces the target only after a full
    // write. If any step fails, the function returns false and leaves the existing file untouched.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
           file.commit();
}

bool TStatisticsWindow::SavePicture()
{
    TStatsChartView& chart = CurrentChart();
    const QString path =
        m_chooseFile(this, FileStem(chart.Kind()) + QStringLiteral(".png"), Tr("PNG pictures (*.png)"));
    // An empty path means the chooser was cancelled, so nothing is reported.
    if (path.isEmpty()) {
        return false;
    }
    if (!chart.SavePicture(path)) {
        // Errors are shown in the summary line, which the next Refresh overwrites.
        m_summary->setText(Tr("The picture could not be written to %1.").arg(path));
        return false;
    }
    return true;
}

bool TStatisticsWindow::SaveTable()
{
    const TStatsChart chart = CurrentChart().Kind();
    const QString path = m_chooseFile(this, FileStem(chart) + QStringLiteral(".csv"), Tr("CSV files (*.csv)"));
    if (path.isEmpty()) {
        return false;
    }
    if (!WriteTable(chart, path)) {
        m_summary->setText(Tr("The table could not be written to %1.").arg(path));
        return false;
    }
    return true;
}

} // namespace hm
