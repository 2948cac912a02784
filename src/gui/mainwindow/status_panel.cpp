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
    explicit TBuilder(const std::vector<TRow>& rows) : m_rows(rows) {}

    void Fill(TGridModel& grid) override
    {
        std::int32_t number = 0;
        for (const TRow& notice : m_rows) {
            TData& row = grid.NextRow();
            row.Design = notice.error ? kWarningDesign : 0;
            row.SetFloat(1, notice.time);
            // Notices of one moment keep their order when sorted by date.
            row.SetInt(1, ++number);
            row.SetText(1, "---");
            row.SetTexts(2, notice.text);
            row.SetTexts(3, notice.computer.empty() ? std::string_view("---") : std::string_view(notice.computer));
        }
    }

private:
    const std::vector<TRow>& m_rows;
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
    for (const TLogNotice& notice : notices) {
        const auto seconds = std::chrono::duration<double>(notice.time.time_since_epoch()).count();
        const auto whole = static_cast<std::int64_t>(seconds);
        m_notices.push_back({UnixToDateTimeF(LocalTimeOffsetAt(whole), seconds), notice.computer, notice.text,
                             notice.level == llError});
    }
    // The log follows the newest notice while the user looks at it: its last row focused, or no
    // row focused and the list scrolled to its end.
    const int rows = m_grid->Model().RowCount();
    const QModelIndex current = m_grid->currentIndex();
    const bool lastFocused = current.isValid() && current.row() == rows - 1;
    QScrollBar* scroll = m_grid->verticalScrollBar();
    const bool atEnd = !current.isValid() && scroll->value() == scroll->maximum();
    TBuilder builder(m_notices);
    m_grid->Rebuild(builder);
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
