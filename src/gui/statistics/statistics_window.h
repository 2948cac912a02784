#pragma once

#include "core/foundation/time_utils.h"
#include "core/history/stats_loader.h"
#include "core/history/stats_tables.h"
#include "gui/statistics/stats_chart_view.h"

#include <QDate>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace hm {

class TComputers;
class THMPreferences;

// "Statistics": charts of the finished tasks that the daily result logs record, over the last
// 7, 30 or 90 days, all days or the days from one date to another, for the computers chosen in
// the computers panel and one project or all. The logs of the days are read on a thread of its
// own (with a bar and a Cancel button) and only when the days reach past what was read; any other
// change draws the charts again from the figures at once. Each chart saves as a PNG picture and
// its table as CSV.
class TStatisticsWindow : public QWidget
{
    Q_OBJECT

public:
    enum class TRange
    {
        Week,
        Month,
        Quarter,
        All,
        Custom,
    };
    // Asks for a file name to save to; an empty answer cancels.
    using TFileChooser = std::function<QString(QWidget* parent, const QString& suggested, const QString& filter)>;
    // The local date and time now.
    using TClock = std::function<TDateTime()>;

    // Borrows the registry (which host is which computer, and the project colours of the disk
    // tab) and the preferences (the log folder), both outliving the window. Reads nothing before
    // it is first shown.
    TStatisticsWindow(const TComputers& computers, const THMPreferences& preferences, QWidget* parent = nullptr);
    ~TStatisticsWindow() override;

    // The computers whose tasks count: every one, or the ones of these IDs (TComputer::ID), as
    // the computers panel selects them. Logged hosts that no computer of the registry knows
    // count only with every computer.
    void SetComputerSelection(bool all, std::vector<std::uint64_t> computerIds);
    // The days shown; `from` and `to` only for Custom.
    void SetRange(TRange range, QDate from = {}, QDate to = {});
    // One project (its master URL) or, empty, all.
    void SetProject(const std::string& url);
    // Reads the logs of the days shown again.
    void Reload();
    // Stops the load that runs; the charts keep what they showed.
    void CancelLoad();

    void SetFileChooser(TFileChooser chooser) { m_chooseFile = std::move(chooser); }
    void SetClock(TClock clock) { m_clock = std::move(clock); }
    // The separator of the CSV reals; the user's by default.
    void SetDecimalSeparator(std::string separator) { m_decimalSeparator = std::move(separator); }

    bool Loading() const { return m_loader.Running() || m_loadWaiting; }
    // Takes in a load that ended (what the window's timer does).
    void Poll();
    // The figures the charts show now; none before the first load.
    const TStatsTables* Tables() const { return m_tables.get(); }
    TStatsChartView& Chart(TStatsChart chart) const;
    TStatsChartView& CurrentChart() const;
    void ShowChart(TStatsChart chart);
    QString SummaryText() const;

    // The current chart's picture and table, to a chosen file; false when cancelled or not
    // written (a message says why).
    bool SavePicture();
    bool SaveTable();
    // The chart's table as CSV to `path`; false when it could not be written.
    bool WriteTable(TStatsChart chart, const QString& path) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The local days shown, both included.
    std::pair<TStatsDay, TStatsDay> ShownDays() const;
    void RangeChosen();
    // Reads the logs when the days shown reach past what was read; else draws anew.
    void Follow();
    void StartLoad(TStatsDay firstDay, TStatsDay lastDay);
    void Refresh();
    void FillProjects();
    std::vector<char> HostsShown() const;
    TStatsStyle Style() const;
    TStatsDay Today() const;

    const TComputers& m_computers;
    const THMPreferences& m_preferences;
    QComboBox* m_range;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QComboBox* m_project;
    QLabel* m_computerText;
    QPushButton* m_reload;
    QWidget* m_loadBar;
    QProgressBar* m_progress;
    QLabel* m_summary;
    QTabWidget* m_tabs;
    std::vector<TStatsChartView*> m_charts;
    QTimer m_timer;

    TStatsLoader m_loader;
    bool m_loadWaiting = false;         // a load was started and not taken in yet
    std::unique_ptr<TStatsLoad> m_load; // the figures read last
    std::shared_ptr<const TStatsTables> m_tables;
    bool m_allComputers = true;
    std::vector<std::uint64_t> m_selected;
    bool m_shownOnce = false;
    std::string m_decimalSeparator;
    TFileChooser m_chooseFile;
    TClock m_clock;
};

} // namespace hm
