#pragma once

#include <QStatusBar>

class QLabel;

namespace hm {

// The main window's status bar: the active view's count text, the hint or cell text under the
// mouse, and the image that tells that the active view is filtered.
class TMainStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit TMainStatusBar(QWidget* parent = nullptr);

    // Sized to the text followed by "WW".
    void SetSummary(const QString& text);
    QString Summary() const;
    void SetStatusText(const QString& text);
    QString StatusText() const;
    void SetFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }

private:
    QLabel* m_itemSummary;
    QLabel* m_itemStatus;
    QLabel* m_itemFilter;
    bool m_filtered = false;
};

} // namespace hm
