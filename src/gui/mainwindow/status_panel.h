#pragma once

#include "core/foundation/time_utils.h"
#include "core/log/log.h"

#include <QWidget>
#include <deque>
#include <string>
#include <vector>

class QProgressBar;

namespace hm {

class THivemeterVST;

// The panel at the bottom of the main window: the program log as a grid (date, message,
// computer; errors in the warning design) and the progress bar of long steps, hidden at rest.
class TStatusPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TStatusPanel(QWidget* parent = nullptr);
    ~TStatusPanel() override;

    THivemeterVST& Grid() const { return *m_grid; }
    QProgressBar& Progress() const { return *m_progress; }

    // The most rows the log keeps; past it the oldest go, a tenth at a time.
    static constexpr std::size_t kMaxNotices = 50000;

    // Adds the notices as rows, each where the grid's sort order puts it.
    void AddNotices(const std::vector<TLogNotice>& notices);
    int NoticeCount() const { return static_cast<int>(m_notices.size()); }

    // The progress bar: shown from 0 to `maximum`, stepped, hidden again.
    void BeginProgress(int maximum);
    void StepProgress();
    void EndProgress();

private:
    struct TRow
    {
        TDateTime time = 0;
        std::int32_t number = 0; // arrival order, for notices of one moment
        std::string computer;
        std::string text;
        bool error = false;
    };
    class TBuilder;

    THivemeterVST* m_grid;
    QProgressBar* m_progress;
    std::deque<TRow> m_notices;
    std::int32_t m_arrivals = 0;
};

} // namespace hm
