#pragma once

#include "gui/views/disk_usage.h"

#include <vector>

#include <QColor>
#include <QImage>
#include <QWidget>

namespace hm {

// A pie chart drawn as a flat disc with a rim below it, for the disk tab.
class THivemeterPie : public QWidget
{
    Q_OBJECT

public:
    explicit THivemeterPie(QWidget* parent = nullptr);

    // The slices in degrees; a negative value is dropped. The caller repaints afterwards.
    const std::vector<TPieSlice>& Data() const { return m_data; }
    void SetData(std::vector<TPieSlice> slices);
    // Where the first slice starts, in degrees counter-clockwise from 3 o'clock.
    double Offset() const { return m_offset; }
    void SetOffset(double degrees) { m_offset = degrees; }
    // The blank margin; a negative value, or one not below half the width, is ignored.
    int Padding() const { return m_padding; }
    void SetPadding(int pixels);

    // Draws the pie into `image` (its whole size) on `background`.
    static void Render(QImage& image, const std::vector<TPieSlice>& slices, double offset, int padding,
                       const QColor& background);
    // A colour of the settings as the desktop draws it.
    static QColor ToColor(TColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TPieSlice> m_data;
    double m_offset = 90;
    int m_padding = 0;
    QImage m_image; // the working bitmap, replaced on every paint
};

} // namespace hm
