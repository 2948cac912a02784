/*
 * Draws one statistics chart from shared tables. SetTables stores the next tables and style and
 * marks them stale; Build swaps them in and draws only when stale, so a tab out of sight waits
 * until showEvent, Build or SavePicture. Rebuild replaces the whole QChart with a new one of the
 * view's kind: stacked bars per day, horizontal error-rate bars, lines of averages or a pie. It
 * then fades the legend and wires it up. Each bar set, slice or line carries its row key as its
 * object name, so a legend click leads back to the row. Hidden keys stay in m_hidden across
 * rebuilds.
 */
#include "gui/statistics/stats_chart_view.h"

#include "gui/foundation/qt_text.h"
#include "gui/views/disk_usage.h"
#include "gui/views/hivemeter_pie.h"

#include <QBarCategoryAxis>
#include <QBarLegendMarker>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QCursor>
#include <QDate>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QHorizontalBarSeries>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPieLegendMarker>
#include <QPieSeries>
#include <QPieSlice>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace hm {

// The merged row's key; BuildPerDay and BuildShare compare row keys against it to give that row
// the palette's neutral colour instead of a ranked one.
const std::string TStatsChartView::kOthersKey = std::string("\x01others", 7);

namespace {

// Calendar days are counted from 1899-12-30 like the program's date-times.
QDate DateOf(TStatsDay day)
{
    return QDate(1899, 12, 30).addDays(day);
}

QString Number(double value, int decimals)
{
    return QLocale().toString(value, 'f', decimals);
}

// Rows past `count` go into one row of the others.
std::vector<TStatsRow> TopRows(const std::vector<TStatsRow>& rows, std::size_t count, const QString& others)
{
    // Folding a single leftover row into an "others" row gains nothing. With count 10, eleven rows
    // come back unchanged; twelve become rows 0 to 9 plus one row summing rows 10 and 11.
    if (rows.size() <= count + 1) {
        return rows;
    }
    std::vector<TStatsRow> top(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count));
    // The merged row starts as a copy of the first leftover row, which gives it per-day vectors of
    // the right length; the later rows are added day by day into it.
    TStatsRow rest = rows[count];
    rest.key = TStatsChartView::kOthersKey;
    rest.label = ToUtf8(others);
    for (std::size_t i = count + 1; i < rows.size(); ++i) {
        const TStatsRow& row = rows[i];
        for (std::size_t day = 0; day < rest.finished.size(); ++day) {
            rest.finished[day] += row.finished[day];
            rest.failed[day] += row.failed[day];
            rest.cpuHours[day] += row.cpuHours[day];
            rest.finishedCpuHours[day] += row.finishedCpuHours[day];
        }
        rest.totalFinished += row.totalFinished;
        rest.totalFailed += row.totalFailed;
        rest.totalCpuHours += row.totalCpuHours;
        rest.totalFinishedCpuHours += row.totalFinishedCpuHours;
    }
    top.push_back(std::move(rest));
    return top;
}

// What a marker of a hidden row looks like: faded, its label too.
void Fade(QLegendMarker* marker, bool hidden)
{
    // A hidden row's marker, label and text drop to 30% opacity and are struck out; a shown one is
    // set back to full opacity. This matters because FollowLegend calls it for every marker on
    // each rebuild.
    const qreal alpha = hidden ? 0.3 : 1.0;
    QBrush brush = marker->brush();
    QColor color = brush.color();
    color.setAlphaF(alpha);
    brush.setColor(color);
    marker->setBrush(brush);
    QBrush label = marker->labelBrush();
    QColor text = label.color();
    text.setAlphaF(alpha);
    label.setColor(text);
    marker->setLabelBrush(label);
    QFont font = marker->font();
    font.setStrikeOut(hidden);
    marker->setFont(font);
}

// Reads back the row key that the Build functions stored as the object name of the bar set, pie
// slice or line series behind the marker.
QString KeyOf(QLegendMarker* marker)
{
    switch (marker->type()) {
    case QLegendMarker::LegendMarkerTypeBar:
        return static_cast<QBarLegendMarker*>(marker)->barset()->objectName();
    case QLegendMarker::LegendMarkerTypePie:
        return static_cast<QPieLegendMarker*>(marker)->slice()->objectName();
    default:
        return marker->series()->objectName();
    }
}

// A value axis from 0 with its ticks on round numbers (1, 2 or 5 times a power of ten), whole
// ones for counts.
QValueAxis* ValueAxis(double maximum, bool whole, const QString& title)
{
    // A maximum of zero or less still gets an axis from 0 to 1, so an empty chart keeps its scale.
    const double top = maximum > 0 ? maximum : 1;
    // The start step is the power of ten at or just below a tenth of an eighth of the top. Factor
    // 10 always passes, so the loop ends with at most eight intervals. Example: maximum 37 gives
    // 37/8 = 4.6, so step 1. Then 37/1 and 37/2 exceed 8, while 37/5 = 7.4 fits, so the step
    // becomes 5.
    double step = std::pow(10.0, std::floor(std::log10(top / 8)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (top / (step * factor) <= 8) {
            step *= factor;
            break;
        }
    }
    if (whole) {
        // Counts never get fractional ticks. A maximum of 3 would give step 0.5, which this raises
        // to 1, so the axis runs 0 to 3.
        step = std::max(step, 1.0);
    }
    auto* axis = new QValueAxis();
    // The top rounds up to a whole number of steps (37 with step 5 gives 40). The small
    // subtraction keeps an exact multiple from being pushed up a step by rounding error.
    axis->setRange(0, std::ceil(top / step - 1e-9) * step);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    // Just enough decimals for the step. For maximum 0.37 the step is 0.05 and the range 0 to 0.4,
    // and ceil(-log10 0.05) = 2 gives the format "%.2f".
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + QStringLiteral("f"));
    axis->setTitleText(title);
    return axis;
}

} // namespace

QColor TStatsStyle::Color(int index) const
{
    // The theme check moves only extreme colours. On a dark theme a lightness of 30 becomes 110 +
    // 10 = 120. On a light theme any lightness of 200 or more is brought down to 160. Hue and
    // saturation stay.
    QColor color = THivemeterPie::ToColor(ColorOf(index));
    // The list holds a white and a dark blue: each would vanish on one of the two themes.
    const int lightness = color.lightness();
    if (dark && lightness < 110) {
        color = QColor::fromHsl(color.hslHue(), color.hslSaturation(), 110 + lightness / 3);
    } else if (!dark && lightness >= 200) {
        color = QColor::fromHsl(color.hslHue(), color.hslSaturation(), 160);
    }
    return color;
}

QColor TStatsStyle::ProjectColor(const std::string& url)
{
    // A URL with a known index keeps it. An unknown URL is stored with the next free index, so the
    // same project gets the same colour each time it is asked for.
    const auto found = projectColors.find(url);
    if (found != projectColors.end()) {
        return Color(found->second);
    }
    // Computed once, on the first unknown URL, as one past the highest known index. With known
    // indexes 0 and 3, new projects get 4, then 5, and so on.
    if (m_nextFree < 0) {
        m_nextFree = 0;
        for (const auto& [known, index] : projectColors) {
            m_nextFree = std::max(m_nextFree, index + 1);
        }
    }
    projectColors.emplace(url, m_nextFree);
    return Color(m_nextFree++);
}

TStatsChartView::TStatsChartView(TStatsChart kind, QWidget* parent)
    : QChartView(parent), m_kind(kind), m_chart(new QChart())
{
    // The view takes ownership of the chart; Rebuild later replaces this first one, which only
    // shows the title.
    setChart(m_chart);
    setRenderHint(QPainter::Antialiasing);
    m_chart->setTitle(Title());
}

QString TStatsChartView::Title() const
{
    switch (m_kind) {
    case TStatsChart::Tasks:
        return Tr("Tasks per day and project (failed ones hatched)");
    case TStatsChart::ProjectCpu:
        return Tr("CPU hours per day and project");
    case TStatsChart::ComputerCpu:
        return Tr("CPU hours per day and computer");
    case TStatsChart::ComputerErrors:
        return Tr("Error rate per computer");
    case TStatsChart::AppErrors:
        return Tr("Error rate per application version");
    case TStatsChart::AppCpu:
        return Tr("Average CPU hours of a task per day and application version");
    case TStatsChart::ComputerShare:
        return Tr("The computers' share of the CPU hours");
    }
    return {};
}

void TStatsChartView::SetTables(std::shared_ptr<const TStatsTables> tables, const TStatsStyle& style, bool later)
{
    // The chart on screen keeps the tables it was drawn from until it is drawn anew.
    m_nextTables = std::move(tables);
    m_nextStyle = style;
    m_stale = true;
    if (!later) {
        Build();
    }
}

void TStatsChartView::Build()
{
    // Draws once per SetTables. Calling it again without new tables does nothing, which lets
    // showEvent and SavePicture call it freely.
    if (m_stale) {
        m_stale = false;
        m_tables = std::move(m_nextTables);
        m_style = std::move(m_nextStyle);
        Rebuild();
    }
}

void TStatsChartView::showEvent(QShowEvent* event)
{
    Build();
    QChartView::showEvent(event);
}

void TStatsChartView::ToggleHidden(const std::string& key)
{
    // erase returns 0 when the key was not hidden, so one call toggles the key either way.
    if (!m_hidden.erase(key)) {
        m_hidden.insert(key);
    }
    Rebuild();
}

QString TStatsChartView::DayText(std::size_t day) const
{
    // Expects the tables to be set and `day` to be an index into their days.
    const QDate date = DateOf(m_tables->days[day]);
    return QLocale().toString(date, QLocale::ShortFormat);
}

void TStatsChartView::Hover(bool on, const QString& text)
{
    // The text is kept for HoverText as well as shown at the pointer. Leaving the item clears it,
    // so HoverText is empty whenever no item is under the pointer.
    m_hoverText = on ? text : QString();
    if (on) {
        QToolTip::showText(QCursor::pos(), text, this);
    } else {
        QToolTip::hideText();
    }
}

void TStatsChartView::Rebuild()
{
    // A new chart each time: one emptied and filled again keeps the items of its old axes.
    QChart* old = m_chart;
    m_chart = new QChart();
    m_hoverText.clear();
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->legend()->setAlignment(Qt::AlignRight);
    // The theme goes on first because it sets its own background, title and legend colours; the
    // palette's base and text colours then override those to match the widget.
    m_chart->setTheme(m_style.dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    const QPalette colors = palette();
    m_chart->setBackgroundBrush(colors.color(QPalette::Base));
    m_chart->setTitleBrush(colors.color(QPalette::Text));
    m_chart->legend()->setLabelColor(colors.color(QPalette::Text));
    m_chart->setTitle(Title());
    // setChart releases the view's ownership of the previous chart without deleting it, which is
    // why the old chart is deleted explicitly.
    setChart(m_chart);
    old->deleteLater(); // a click on its legend may be what rebuilds
    // With no tables the view shows an empty chart with only its title.
    if (m_tables == nullptr) {
        return;
    }
    switch (m_kind) {
    case TStatsChart::Tasks:
        BuildTasks();
        break;
    case TStatsChart::ProjectCpu:
        BuildPerDay(m_tables->projects, false);
        break;
    case TStatsChart::ComputerCpu:
        // Only the per-day computer chart and the pie merge computers past the first
        // kTopComputers. The error-rate chart gets every computer and trims to kTopRates itself.
        BuildPerDay(TopRows(m_tables->computers, kTopComputers, Tr("Other computers")), true);
        break;
    case TStatsChart::ComputerErrors:
        BuildRates(m_tables->computers);
        break;
    case TStatsChart::AppErrors:
        BuildRates(m_tables->apps);
        break;
    case TStatsChart::AppCpu:
        BuildAverages();
        break;
    case TStatsChart::ComputerShare:
        BuildShare();
        break;
    }
    // Runs after the series are added, since legend markers exist only for series the chart holds.
    FollowLegend();
    // Laid out now rather than on the next turn of the event loop: a picture taken at once
    // shows the axes and the legend.
    if (QGraphicsLayout* layout = m_chart->layout()) {
        layout->activate();
    }
}

void TStatsChartView::AddDayAxes(QAbstractSeries* series, double maximum, const QString& unit)
{
    // A value axis with labels on some days rather than a category axis: that one cuts every
    // label down to the width of one day.
    auto* days = new QCategoryAxis();
    days->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Labels go on every `step`-th day, just enough that each fits in its share of the estimated
    // plot width: the view's width less 260 pixels, at least 200. Example: 90 days, label text 60
    // px (84 with gap), view 1000 px. That gives a plot width of 740 and a step of ceil(90·84/740)
    // = 11, so labels land on days 0, 11, …, 88.
    const std::size_t count = m_tables->days.size();
    // Level labels on every few days: Qt Charts cuts turned labels down to an ellipsis.
    const QFontMetrics metrics(days->labelsFont());
    const int textWidth = metrics.horizontalAdvance(DayText(0));
    const int labelWidth = textWidth + 24;
    const int plotWidth = std::max(width() - 260, 200);
    const auto step = std::max<std::size_t>(
        1, (count * static_cast<std::size_t>(labelWidth) + static_cast<std::size_t>(plotWidth) - 1) /
               static_cast<std::size_t>(plotWidth));
    std::size_t lastLabel = 0;
    for (std::size_t day = 0; day < count; day += step) {
        days->append(DayText(day), static_cast<double>(day));
        lastLabel = day;
    }
    // A label stands centred on its day, and Qt Charts leaves out one that reaches past the end
    // of the axis: the axis goes on far enough beside the first and the last label for them to
    // show (the first day's above all, where the range begins).
    const double perDay = static_cast<double>(plotWidth) / static_cast<double>(std::max<std::size_t>(count, 1));
    // The margins are half a label width in day units, at least half a day. Continuing the
    // example, a day is 740/90 ≈ 8.2 px and half a label is 32/8.2 ≈ 3.9 days. So the axis starts
    // at −3.9. It ends at 89 + max(0.5, 3.9 − 1) ≈ 91.9, because the last label stands one day
    // before the end.
    const double halfLabel = (textWidth / 2.0 + 2) / perDay;
    const double before = std::max(0.5, halfLabel);
    const double after = std::max(0.5, halfLabel - static_cast<double>(count - 1 - lastLabel));
    days->setRange(-before, static_cast<double>(count) - 1 + after);
    days->setGridLineVisible(false);
    m_chart->addAxis(days, Qt::AlignBottom);
    series->attachAxis(days);

    // An empty unit marks a count axis, which then gets whole-number ticks.
    QValueAxis* values = ValueAxis(maximum, unit.isEmpty(), unit);
    m_chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);
}

void TStatsChartView::BuildTasks()
{
    auto* series = new QStackedBarSeries();
    // Each day's stacked total counts only shown rows; its maximum sets the height of the value
    // axis.
    std::vector<double> stacked(m_tables->days.size(), 0);
    for (const TStatsRow& row : m_tables->projects) {
        const bool hidden = IsHidden(row.key);
        const QString name = ToQString(row.label);
        // Each project adds two sets, finished then failed, so in the colour loop below even
        // indexes are finished bars and odd ones failed bars. A hidden project still gets its
        // sets, filled with zeros, so its legend entry stays to be clicked back on.
        auto* finished = new QBarSet(name);
        auto* failed = new QBarSet(name + QLatin1Char(' ') + Tr("failed"));
        finished->setObjectName(ToQString(row.key));
        failed->setObjectName(ToQString(row.key));
        for (std::size_t day = 0; day < m_tables->days.size(); ++day) {
            *finished << (hidden ? 0 : row.finished[day]);
            *failed << (hidden ? 0 : row.failed[day]);
            stacked[day] += hidden ? 0 : row.finished[day] + row.failed[day];
        }
        // The row and name are captured by copy, so the tool tip shows the real count for the day
        // hovered.
        const auto hover = [this, row, name](bool failures) {
            return [this, row, name, failures](bool on, int day) {
                const auto d = static_cast<std::size_t>(day);
                Hover(on, failures ? Tr("%1, %2: %3 failed").arg(name, DayText(d)).arg(row.failed[d])
                                   : Tr("%1, %2: %3 finished").arg(name, DayText(d)).arg(row.finished[d]));
            };
        };
        connect(finished, &QBarSet::hovered, this, hover(false));
        connect(failed, &QBarSet::hovered, this, hover(true));
        series->append(finished);
        series->append(failed);
    }
    m_chart->addSeries(series);
    // Colours after the chart has the series: the theme colours what it takes in.
    const QList<QBarSet*> sets = series->barSets();
    const QList<QLegendMarker*> markers = m_chart->legend()->markers(series);
    for (qsizetype i = 0; i < sets.size(); ++i) {
        QBarSet* set = sets[i];
        const QColor color = m_style.ProjectColor(ToUtf8(set->objectName()));
        if (i % 2 == 0) {
            set->setColor(color);
            set->setBorderColor(palette().color(QPalette::Base));
        } else {
            set->setBrush(QBrush(color, Qt::BDiagPattern));
            set->setBorderColor(color);
            // One legend entry per project: its failures go with it.
            if (i < markers.size()) {
                // Assumes the legend's markers come in the same order as the series' bar sets, one
                // each.
                markers[i]->setVisible(false);
            }
        }
    }
    AddDayAxes(series, stacked.empty() ? 0 : *std::max_element(stacked.begin(), stacked.end()), {});
}

void TStatsChartView::BuildPerDay(const std::vector<TStatsRow>& rows, bool computers)
{
    auto* series = new QStackedBarSeries();
    std::vector<double> stacked(m_tables->days.size(), 0);
    // Colours are gathered in row order and applied only after addSeries, because the theme
    // recolours sets when the chart takes in the series.
    std::vector<QColor> colors;
    int rank = 0;
    for (const TStatsRow& row : rows) {
        const bool hidden = IsHidden(row.key);
        const QString name = ToQString(row.label);
        auto* set = new QBarSet(name);
        set->setObjectName(ToQString(row.key));
        for (std::size_t day = 0; day < m_tables->days.size(); ++day) {
            *set << (hidden ? 0 : row.cpuHours[day]);
            stacked[day] += hidden ? 0 : row.cpuHours[day];
        }
        connect(set, &QBarSet::hovered, this, [this, row, name](bool on, int day) {
            const auto d = static_cast<std::size_t>(day);
            Hover(on, Tr("%1, %2: %3 CPU hours").arg(name, DayText(d), Number(row.cpuHours[d], 2)));
        });
        series->append(set);
        // Projects keep their disk-tab colour by URL. Computers take list colours by rank; the
        // merged row takes the palette's mid colour, and `rank` skips it so the next computer's
        // colour is not used up.
        if (!computers) {
            colors.push_back(m_style.ProjectColor(row.key));
        } else if (row.key == kOthersKey) {
            colors.push_back(palette().color(QPalette::Mid));
        } else {
            colors.push_back(m_style.Color(rank++));
        }
    }
    m_chart->addSeries(series);
    const QList<QBarSet*> sets = series->barSets();
    for (qsizetype i = 0; i < sets.size(); ++i) {
        sets[i]->setColor(colors[static_cast<std::size_t>(i)]);
        sets[i]->setBorderColor(palette().color(QPalette::Base));
    }
    AddDayAxes(series, stacked.empty() ? 0 : *std::max_element(stacked.begin(), stacked.end()), Tr("CPU hours"));
}

void TStatsChartView::BuildRates(const std::vector<TStatsRow>& rows)
{
    // The highest rates, most tasks first among equal ones; drawn from the bottom up.
    std::vector<const TStatsRow*> shown;
    for (const TStatsRow& row : rows) {
        shown.push_back(&row);
    }
    // stable_sort keeps the table's order for rows equal in both rate and task count.
    std::stable_sort(shown.begin(), shown.end(), [](const TStatsRow* a, const TStatsRow* b) {
        return a->ErrorRate() != b->ErrorRate() ? a->ErrorRate() > b->ErrorRate() : a->Tasks() > b->Tasks();
    });
    if (shown.size() > static_cast<std::size_t>(kTopRates)) {
        shown.resize(kTopRates);
    }
    // A horizontal bar series draws its first category at the bottom, so the list is reversed to
    // put the highest rate on top.
    std::reverse(shown.begin(), shown.end());

    auto* series = new QHorizontalBarSeries();
    auto* set = new QBarSet(Tr("Error rate (%)"));
    QStringList labels;
    double highest = 0;
    for (const TStatsRow* row : shown) {
        *set << row->ErrorRate() * 100;
        highest = std::max(highest, row->ErrorRate() * 100);
        QString label = ToQString(row->label);
        // The category axis needs distinct names, so a repeated label gets zero-width spaces
        // appended. Two rows labelled "x" become "x" and "x" plus one invisible character, and
        // they still read the same.
        while (labels.contains(label)) {
            label += QChar(0x200B);
        }
        labels << label;
    }
    // The hover captures pointers into the rows of m_tables, which this view holds until its next
    // Build.
    connect(set, &QBarSet::hovered, this, [this, shown](bool on, int index) {
        const TStatsRow& row = *shown[static_cast<std::size_t>(index)];
        Hover(on, Tr("%1: %2 % (%3 of %4 tasks failed)")
                      .arg(ToQString(row.label), Number(row.ErrorRate() * 100, 2))
                      .arg(row.totalFailed)
                      .arg(row.Tasks()));
    });
    series->append(set);
    m_chart->addSeries(series);
    set->setColor(m_style.Color(3));
    set->setBorderColor(palette().color(QPalette::Base));
    // A single set needs no legend. Hiding is not offered here: rows are not checked against
    // m_hidden.
    m_chart->legend()->setVisible(false);

    auto* names = new QBarCategoryAxis();
    names->append(labels);
    m_chart->addAxis(names, Qt::AlignLeft);
    series->attachAxis(names);
    // Rates never pass 100%, so the axis is capped there even when the highest rate is lower.
    QValueAxis* values = ValueAxis(std::min(100.0, highest), false, Tr("Error rate (%)"));
    m_chart->addAxis(values, Qt::AlignBottom);
    series->attachAxis(values);
}

void TStatsChartView::BuildAverages()
{
    // Lines are drawn only for the first kTopApps version rows, in the table's order. Colours go
    // by that position, not by key.
    const std::size_t count = std::min<std::size_t>(m_tables->apps.size(), kTopApps);
    double highest = 0;
    QAbstractSeries* first = nullptr;
    std::vector<QLineSeries*> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const TStatsRow& row = m_tables->apps[i];
        auto* line = new QLineSeries();
        line->setName(ToQString(row.label));
        line->setObjectName(ToQString(row.key));
        line->setPointsVisible(true);
        for (std::size_t day = 0; day < m_tables->days.size(); ++day) {
            line->append(static_cast<double>(day), row.AverageCpuHours(day));
            // A hidden line keeps all its points but is left out of the axis height, so the axis
            // fits the lines that show.
            if (!IsHidden(row.key)) {
                highest = std::max(highest, row.AverageCpuHours(day));
            }
        }
        const QString name = ToQString(row.label);
        connect(line, &QLineSeries::hovered, this, [this, row, name](const QPointF& point, bool on) {
            const auto day = static_cast<std::size_t>(
                std::clamp<double>(std::round(point.x()), 0, static_cast<double>(row.finished.size() - 1)));
            Hover(on, Tr("%1, %2: %3 CPU hours per task (%4 tasks)")
                          .arg(name, DayText(day), Number(row.AverageCpuHours(day), 2))
                          .arg(row.finished[day]));
        });
        m_chart->addSeries(line);
        lines.push_back(line);
        first = first != nullptr ? first : line;
    }
    // With no version rows, an empty series gives AddDayAxes something to attach to, so the axes
    // still show.
    if (first == nullptr) {
        first = new QLineSeries();
        m_chart->addSeries(first);
    }
    AddDayAxes(first, highest, Tr("CPU hours"));
    // The axes exist only after AddDayAxes, so the other lines attach to them here. The first line
    // was already attached there.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QLineSeries* line = lines[i];
        if (line != first) {
            for (QAbstractAxis* axis : m_chart->axes()) {
                line->attachAxis(axis);
            }
        }
        QPen pen(m_style.Color(static_cast<int>(i)));
        pen.setWidth(2);
        line->setPen(pen);
        // Hidden lines are only made invisible; FollowLegend then makes their markers visible
        // again so they can be clicked back on.
        line->setVisible(!IsHidden(ToUtf8(line->objectName())));
    }
}

void TStatsChartView::BuildShare()
{
    auto* series = new QPieSeries();
    const std::vector<TStatsRow> rows = TopRows(m_tables->computers, kTopComputers, Tr("Other computers"));
    double whole = 0;
    for (const TStatsRow& row : rows) {
        // The whole counts only shown rows, so the shares of the shown slices add up to 100%.
        whole += IsHidden(row.key) ? 0 : row.totalCpuHours;
    }
    int rank = 0;
    for (const TStatsRow& row : rows) {
        const QString name = ToQString(row.label);
        const double value = IsHidden(row.key) ? 0 : row.totalCpuHours;
        QPieSlice* slice = series->append(name, value);
        slice->setObjectName(ToQString(row.key));
        const double share = whole > 0 ? value / whole * 100 : 0;
        slice->setLabel(name);
        // Slices under 3% get no label. Example: 2 of 100 CPU hours is 2%, so that slice is seen
        // only through its tool tip.
        slice->setLabelVisible(share >= 3);
        // The slice is pushed out while the pointer is on it, and back in when it leaves.
        connect(slice, &QPieSlice::hovered, this, [this, slice, name, value, share](bool on) {
            slice->setExploded(on);
            Hover(on, Tr("%1: %2 CPU hours (%3 %)").arg(name, Number(value, 2), Number(share, 1)));
        });
    }
    m_chart->addSeries(series);
    // As in the bar charts, colours come after addSeries. The merged slice is grey and takes no
    // rank, so the computers keep colours 0, 1, 2 and so on.
    for (QPieSlice* slice : series->slices()) {
        const bool others = slice->objectName() == ToQString(kOthersKey);
        slice->setColor(others ? palette().color(QPalette::Mid) : m_style.Color(rank++));
        slice->setBorderColor(palette().color(QPalette::Base));
        slice->setLabelColor(palette().color(QPalette::Text));
    }
}

void TStatsChartView::FollowLegend()
{
    for (QLegendMarker* marker : m_chart->legend()->markers()) {
        const QString key = KeyOf(marker);
        const bool hidden = IsHidden(ToUtf8(key));
        if (hidden && marker->type() == QLegendMarker::LegendMarkerTypeXY) {
            marker->setVisible(true); // the line is hidden, not its entry
        }
        Fade(marker, hidden);
        // Queued, so the toggle and rebuild run from the event loop after the click's signal has
        // returned, not while the clicked marker's chart is still delivering it.
        connect(
            marker, &QLegendMarker::clicked, this, [this, key] { ToggleHidden(ToUtf8(key)); }, Qt::QueuedConnection);
    }
}

bool TStatsChartView::SavePicture(const QString& path)
{
    // Draws tables that are still waiting, for example on a tab never shown, before grab() renders
    // the view at its current size.
    Build();
    return grab().save(path, "PNG");
}

} // namespace hm
