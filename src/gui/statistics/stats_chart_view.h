#pragma once

#include "core/history/stats_tables.h"

#include <QChartView>
#include <QColor>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

class QAbstractSeries;
class QBarSet;
class QChart;

namespace hm {

// How the charts look: the colour of each project as the disk tab gives it (an index of
// ColorOf, by master URL) and whether the desktop's theme is dark.
struct TStatsStyle
{
    std::unordered_map<std::string, int> projectColors;
    bool dark = false;

    // Colour `index` of the program's list, kept readable on the theme's background.
    QColor Color(int index) const;
    // The project's colour; projects without one take the free indexes after the known ones,
    // in the order they are asked for.
    QColor ProjectColor(const std::string& url);

private:
    int m_nextFree = -1;
};

// One chart of the statistics over the tables it is given: stacked bars per day, bars of error
// rates, lines of averages or a pie, as the chart calls for. Hovering a bar, point or slice
// shows its exact value; a click on a project or computer in the legend hides or shows it, and
// stays so for the next tables. Per-day charts of computers and application versions show the
// ones with the most work and put the other computers together.
class TStatsChartView : public QChartView
{
    Q_OBJECT

public:
    static constexpr int kTopComputers = 10;
    static constexpr int kTopApps = 8;
    static constexpr int kTopRates = 20;

    explicit TStatsChartView(TStatsChart kind, QWidget* parent = nullptr);

    TStatsChart Kind() const { return m_kind; }
    // The chart's title, translated.
    QString Title() const;
    // New figures and look; the chart is drawn now, or with `later` when it is next shown (or
    // Build is called).
    void SetTables(std::shared_ptr<const TStatsTables> tables, const TStatsStyle& style, bool later = false);
    // Draws the chart when new figures wait for it.
    void Build();
    // The figures the chart shows.
    const TStatsTables* Tables() const { return m_tables.get(); }

    // A row (TStatsRow::key) the legend has switched off.
    bool IsHidden(const std::string& key) const { return m_hidden.count(key) > 0; }
    // What a click on the row's legend entry does.
    void ToggleHidden(const std::string& key);
    // The value the pointer rests on, as the tool tip shows it; empty when it rests on none.
    const QString& HoverText() const { return m_hoverText; }

    // The chart as a PNG picture at its size on screen; false when it could not be written.
    bool SavePicture(const QString& path);

    // The key of the row that collects the computers beyond the first ones.
    static const std::string kOthersKey;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Rebuild();
    void BuildPerDay(const std::vector<TStatsRow>& rows, bool computers);
    void BuildTasks();
    void BuildRates(const std::vector<TStatsRow>& rows);
    void BuildAverages();
    void BuildShare();
    void AddDayAxes(QAbstractSeries* series, double maximum, const QString& unit);
    void FollowLegend();
    void Hover(bool on, const QString& text);
    QString DayText(std::size_t day) const;

    TStatsChart m_kind;
    QChart* m_chart; // owned by the view
    std::shared_ptr<const TStatsTables> m_tables;
    TStatsStyle m_style;
    std::shared_ptr<const TStatsTables> m_nextTables;
    TStatsStyle m_nextStyle;
    bool m_stale = false; // the next tables wait to be drawn
    std::set<std::string> m_hidden;
    QString m_hoverText;
};

} // namespace hm
