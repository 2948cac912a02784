#include "gui/mainwindow/status_panel.h"

#include "gui/grid/grid_builder.h"
#include "gui/grid/hivemeter_vst.h"

#include <QApplication>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>
#include <array>

namespace hm {

namespace {

constexpr int kWarningDesign = 4;

const std::array<TGridColumn, 3>& StatusColumns()
{
    static const std::array<TGridColumn, 3> columns{{
        {colMessageTime, dtDateTimeHack, 128, Qt::AlignLeft},
        {colMessageBody, dtText, 480, Qt::AlignLeft},
        {colComputer, dtText, 100, Qt::AlignLeft},
    }};
    return columns;
}

} // namespace

class TStatusPanel::TBuilder : public TGridBuilder
{
public:
    // Writes the rows from `first` on.
    TBuilder(const std::deque<TRow>& rows, std::size_t first) : m_rows(rows), m_first(first) {}

    void Fill(TGridModel& grid) override
    {
        for (std::size_t i = m_first; i < m_rows.size(); ++i) {
            const TRow& notice = m_rows[i];
            TData& row = grid.NextRow();
            row.Design = notice.error ? kWarningDesign : 0;
            row.SetFloat(1, notice.time);
            // Notices of one moment keep their order when sorted by date.
            row.SetInt(1, notice.number);
            row.SetText(1, "---");
            row.SetTexts(2, notice.text);
            row.SetTexts(3, notice.computer.empty() ? std::string_view("---") : std::string_view(notice.computer));
        }
    }

private:
    const std::deque<TRow>& m_rows;
    std::size_t m_first;
};

TStatusPanel::TStatusPanel(QWidget* parent)
    : QWidget(parent), m_grid(new THivemeterVST(this)), m_progress(new QProgressBar(this))
{
    setObjectName(QStringLiteral("pnlStatus"));
    m_grid->setObjectName(QStringLiteral("vtStatus"));
    m_grid->SetColumns(StatusColumns());
    m_grid->SetShowFooter(ftNone);
    m_progress->setObjectName(QStringLiteral("progressStatus"));
    m_progress->setTextVisible(true);
    m_progress->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_grid);
    layout->addWidget(m_progress);
}

TStatusPanel::~TStatusPanel() = default;

void TStatusPanel::AddNotices(const std::vector<TLogNotice>& notices)
{
    if (notices.empty()) {
        return;
    }
    const std::size_t before = m_notices.size();
    for (const TLogNotice& notice : notices) {
        const auto seconds = std::chrono::duration<double>(notice.time.time_since_epoch()).count();
        const auto whole = static_cast<std::int64_t>(seconds);
        m_notices.push_back({UnixToDateTimeF(LocalTimeOffsetAt(whole), seconds), ++m_arrivals, notice.computer,
                             notice.text, notice.level == llError});
    }
    // A program that runs for weeks keeps the newest notices: past the limit the oldest go, so
    // many at once that this happens once in thousands of notices.
    const bool trim = m_notices.size() > kMaxNotices;
    if (trim) {
        m_notices.erase(m_notices.begin(),
                        m_notices.begin() + static_cast<std::ptrdiff_t>(m_notices.size() - kMaxNotices * 9 / 10));
    }
    // The log follows the newest notice while the user looks at it: its last row focused, or no
    // row focused and the list scrolled to its end.
    const int rows = m_grid->Model().RowCount();
    const QModelIndex current = m_grid->currentIndex();
    const bool lastFocused = current.isValid() && current.row() == rows - 1;
    QScrollBar* scroll = m_grid->verticalScrollBar();
    const bool atEnd = !current.isValid() && scroll->value() == scroll->maximum();
    if (trim) {
        TBuilder builder(m_notices, 0);
        m_grid->Rebuild(builder);
    } else {
        // Only the new rows are written, each put where it sorts.
        TGridModel& model = m_grid->Model();
        model.BeginAppend();
        TBuilder builder(m_notices, before);
        builder.Fill(model);
        model.EndAppend();
    }
    const int last = m_grid->Model().RowCount() - 1;
    if (lastFocused && last >= 0) {
        m_grid->setCurrentIndex(m_grid->Model().index(last, current.column()));
        m_grid->scrollTo(m_grid->currentIndex());
    } else if (atEnd) {
        m_grid->scrollToBottom();
    }
}

void TStatusPanel::BeginProgress(int maximum)
{
    m_progress->setRange(0, maximum);
    m_progress->setValue(0);
    m_progress->show();
    m_progress->repaint();
}

void TStatusPanel::StepProgress()
{
    m_progress->setValue(m_progress->value() + 1);
    m_progress->repaint();
}

void TStatusPanel::EndProgress()
{
    m_progress->hide();
}

} // namespace hm
