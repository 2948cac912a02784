/*
 * Draws a pie chart widget. SetData stores the slices in degrees, and paintEvent renders them into
 * a cached RGB32 image the size of the widget before blitting it. Render stacks outlined
 * elliptical arcs one pixel apart to form a rim, then draws the filled top face over them. With no
 * slices it draws a single grey full disc instead.
 */
#include "gui/views/hivemeter_pie.h"

#include "core/settings/designs.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace hm {

namespace {

constexpr TColor kEmptyPie = 0x00C0C0C0;

// The point of an angle on the ellipse, rounded to a pixel.
QPoint PointAt(const QRectF& ellipse, double degrees)
{
    // Screen y grows downward, hence 1 - sin. On the ellipse (0,0,100,50), 90 degrees gives
    // (50,0), the top middle.
    const double radians = degrees * std::numbers::pi / 180.0;
    return QPoint(static_cast<int>(std::lround(ellipse.left() + ellipse.width() * (1 + std::cos(radians)) / 2)),
                  static_cast<int>(std::lround(ellipse.top() + ellipse.height() * (1 - std::sin(radians)) / 2)));
}

// A segment whose ends fall on one pixel is left out, unless it is the whole circle.
bool Drawable(const QRectF& ellipse, double start, double span)
{
    return span >= 360 || PointAt(ellipse, start) != PointAt(ellipse, start + span);
}

int Sixteenths(double degrees)
{
    // QPainter arc angles are in sixteenths of a degree, so 90 degrees becomes 1440.
    return static_cast<int>(std::lround(degrees * 16));
}

} // namespace

THivemeterPie::THivemeterPie(QWidget* parent) : QWidget(parent)
{
    // Every paint fills and blits the whole image over the full widget, so Qt can skip erasing the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(16, 16);
}

void THivemeterPie::SetData(std::vector<TPieSlice> slices)
{
    // Negative slices are removed; zero slices stay but are skipped when drawing.
    std::erase_if(slices, [](const TPieSlice& slice) { return slice.Value < 0; });
    m_data = std::move(slices);
}

void THivemeterPie::SetPadding(int pixels)
{
    // With a width of 395, values from 0 to 197 are accepted.
    if (pixels >= 0 && pixels < width() / 2) {
        m_padding = pixels;
    }
}

QColor THivemeterPie::ToColor(TColor color)
{
    // Red is in the low byte, then green, then blue, and the top byte is ignored. For example,
    // 0x00C0C0C0 becomes (192,192,192).
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

void THivemeterPie::Render(QImage& image, const std::vector<TPieSlice>& slices, double offset, int padding,
                           const QColor& background)
{
    if (image.width() <= 0 || image.height() <= 0) {
        return;
    }
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // SetPadding checks only the width, so a padding taller than half the height can give a
    // negative height; abs keeps w and h usable.
    const QRect bounds = image.rect().adjusted(padding, padding, -padding, -padding);
    const int h = std::abs(bounds.height());
    const int w = std::abs(bounds.width());
    // The rim depth is 2*w/h, capped at h. For 395x131 with padding 8, the bounds are 379x115 and
    // the depth is 758/115 = 6. The ellipse then starts 14 pixels down and is 103 pixels tall.
    const int depth = h <= 0 ? 0 : std::min(h, (2 * w) / h);
    QRectF ellipse(bounds.left(), bounds.top() + depth, bounds.width(), bounds.height() - 2 * depth);

    const bool empty = slices.empty();
    const std::vector<TPieSlice> disc{{360, kEmptyPie}};
    const std::vector<TPieSlice>& drawn = empty ? disc : slices;
    // The layers run from the lowest rim arc upward, each one pixel higher than the last. Layer 0
    // is not moved; it fills the top face at the padded top edge and covers most of the arcs
    // beneath it.
    for (int layer = depth; layer >= 0; --layer) {
        if (layer > 0) {
            ellipse.translate(0, -1);
        }
        double start = 0;
        for (const TPieSlice& slice : drawn) {
            const double from = offset + start;
            start += slice.Value;
            // start advances before the skip, so a slice that is too small or zero still leaves
            // the following slices where they belong. !(x > 0) also skips NaN.
            if (!(slice.Value > 0) || !Drawable(ellipse, from, slice.Value)) {
                continue;
            }
            // Spans are capped at 360 degrees so an oversized slice draws at most one full turn.
            const int span = Sixteenths(std::min(slice.Value, 360.0));
            if (layer > 0) {
                // Rim layers are outlines only, without a brush, in a colour derived from the
                // slice colour through Shade and Blend.
                painter.setPen(ToColor(Blend(Shade(slice.Color, 0.9), clBlack, 80, 100)));
                painter.setBrush(Qt::NoBrush);
                painter.drawArc(ellipse, Sixteenths(from), span);
            } else {
                painter.setPen(ToColor(Blend(slice.Color, clBlack, 80, 100)));
                painter.setBrush(ToColor(slice.Color));
                if (slice.Value >= 360) {
                    // A whole disc, without the radius a pie segment would draw.
                    painter.drawEllipse(ellipse);
                } else {
                    painter.drawPie(ellipse, Sixteenths(from), span);
                }
            }
        }
    }
}

void THivemeterPie::paintEvent(QPaintEvent* /*event*/)
{
    // The image is only recreated when the size changes; otherwise it is reused and fully refilled
    // by Render.
    if (m_image.size() != size()) {
        m_image = QImage(size(), QImage::Format_RGB32);
    }
    // A widget of zero width or height yields a null image, so there is nothing to draw.
    if (m_image.isNull()) {
        return;
    }
    Render(m_image, m_data, m_offset, m_padding, palette().color(backgroundRole()));
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

} // namespace hm
