#pragma once

#include <QWidget>

namespace hm {

class THivemeterVST;

// The band of footer texts (totals) of a grid, above or below its rows: one header-style cell
// per visible column, aligned like the column, scrolled sideways with the header.
class TGridFooter : public QWidget
{
    Q_OBJECT

public:
    explicit TGridFooter(THivemeterVST* view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    THivemeterVST* m_view;
};

} // namespace hm
