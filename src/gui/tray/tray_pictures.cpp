/*
 * Draws every icon of the tray and of the status window at run time. Draw paints a filled hexagon
 * at 16, 22, 32 and 48 pixels and lets a mark function paint a white symbol on it. Marks are laid
 * out on a 16-unit grid and scaled by unit, so one function serves every size. TrayPictureIcon and
 * StatusIconPicture choose a colour and a mark per state, ProjectPicture gives a bare hexagon, and
 * ProgramIcon prefers the icon theme's entry.
 */
#include "gui/tray/tray_pictures.h"

#include "gui/tray/tray_summary.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <cmath>
#include <functional>

namespace hm {

namespace {

using TMark = std::function<void(QPainter&, qreal unit)>;

QIcon Draw(const QColor& fill, const TMark& mark)
{
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scale of the 16-unit grid: 1 at 16 pixels, 1.375 at 22, 2 at 32, 3 at 48.
        const qreal unit = size / 16.0;
        QPainterPath hexagon;
        for (int corner = 0; corner < 6; ++corner) {
            // Corners come every 60 degrees from -90, which is straight up because y grows
            // downwards, so the hexagon has points at top and bottom. The 7.2-unit radius plus
            // half the one-unit outline reaches 7.7 units from the centre (8, 8), inside the
            // pixmap. At 32 pixels the corners lie 14.4 pixels from (16, 16).
            const double angle = (60.0 * corner - 90.0) * M_PI / 180.0;
            const QPointF point(8 * unit + 7.2 * unit * std::cos(angle), 8 * unit + 7.2 * unit * std::sin(angle));
            corner == 0 ? hexagon.moveTo(point) : hexagon.lineTo(point);
        }
        hexagon.closeSubpath();
        painter.setPen(QPen(fill.darker(160), unit));
        painter.setBrush(fill);
        painter.drawPath(hexagon);
        // Pen and brush are left set for the mark: white strokes 1.6 units wide with round ends,
        // and a white fill. Marks that want only strokes or only fills switch one of them off.
        painter.setPen(QPen(Qt::white, 1.6 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::white);
        // ProjectPicture passes an empty function, which leaves a plain hexagon.
        if (mark) {
            mark(painter, unit);
        }
        // The painter is ended before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void PlayMark(QPainter& painter, qreal unit)
{
    const QPointF triangle[3] = {{6 * unit, 4.5 * unit}, {11.5 * unit, 8 * unit}, {6 * unit, 11.5 * unit}};
    painter.drawPolygon(triangle, 3);
}

void PauseMark(QPainter& painter, qreal unit)
{
    painter.drawRect(QRectF(5.3 * unit, 5 * unit, 1.6 * unit, 6 * unit));
    painter.drawRect(QRectF(9.1 * unit, 5 * unit, 1.6 * unit, 6 * unit));
}

void TickMark(QPainter& painter, qreal unit)
{
    painter.setBrush(Qt::NoBrush);
    const QPointF tick[3] = {{4.8 * unit, 8.3 * unit}, {7.2 * unit, 10.6 * unit}, {11.3 * unit, 5.6 * unit}};
    painter.drawPolyline(tick, 3);
}

void ArrowsMark(QPainter& painter, qreal unit)
{
    painter.setBrush(Qt::NoBrush);
    // A down arrow on the left at x 6 and an up arrow on the right at x 10. Each arrowhead is two
    // strokes meeting at the tip of its shaft.
    painter.drawLine(QPointF(6 * unit, 4.5 * unit), QPointF(6 * unit, 11.5 * unit));
    painter.drawLine(QPointF(4 * unit, 9.5 * unit), QPointF(6 * unit, 11.5 * unit));
    painter.drawLine(QPointF(8 * unit, 9.5 * unit), QPointF(6 * unit, 11.5 * unit));
    painter.drawLine(QPointF(10 * unit, 4.5 * unit), QPointF(10 * unit, 11.5 * unit));
    painter.drawLine(QPointF(8 * unit, 6.5 * unit), QPointF(10 * unit, 4.5 * unit));
    painter.drawLine(QPointF(12 * unit, 6.5 * unit), QPointF(10 * unit, 4.5 * unit));
}

void CrossMark(QPainter& painter, qreal unit)
{
    painter.drawLine(QPointF(5.5 * unit, 5.5 * unit), QPointF(10.5 * unit, 10.5 * unit));
    painter.drawLine(QPointF(10.5 * unit, 5.5 * unit), QPointF(5.5 * unit, 10.5 * unit));
}

void DotsMark(QPainter& painter, qreal unit)
{
    // Three filled dots without outline, 3.2 units apart on the middle line.
    painter.setPen(Qt::NoPen);
    for (const qreal x : {4.8, 8.0, 11.2}) {
        painter.drawEllipse(QPointF(x * unit, 8 * unit), 1.1 * unit, 1.1 * unit);
    }
}

void BangMark(QPainter& painter, qreal unit)
{
    painter.drawLine(QPointF(8 * unit, 4.5 * unit), QPointF(8 * unit, 9 * unit));
    // The bar is a stroke; the dot below it is a filled circle without outline.
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(8 * unit, 11.3 * unit), 1.0 * unit, 1.0 * unit);
}

// A gauge over the lower half: the program's own mark.
void GaugeMark(QPainter& painter, qreal unit)
{
    painter.setBrush(Qt::NoBrush);
    // Qt angles are sixteenths of a degree, counted anticlockwise from three o'clock. The arc
    // starts at -30 degrees and sweeps 240, leaving a 120-degree gap centred at six o'clock.
    painter.drawArc(QRectF(3.6 * unit, 4.4 * unit, 8.8 * unit, 8.8 * unit), -30 * 16, 240 * 16);
    // The needle runs in its own colour from the arc's centre (8, 8.8) up and to the right at 45
    // degrees.
    painter.setPen(QPen(QColor(0x5a, 0x3a, 0x05), 1.4 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8 * unit, 8.8 * unit), QPointF(10.6 * unit, 6.2 * unit));
}

} // namespace

QIcon ProgramIcon()
{
    // The theme's icon under the program's name wins; the drawn gauge hexagon is used when the
    // theme has none.
    return QIcon::fromTheme(QStringLiteral("org.hivemeter.Hivemeter"), Draw(QColor(0xee, 0xa2, 0x1c), GaugeMark));
}

QIcon TrayPictureIcon(int picture)
{
    // Built once. StatusIconPicture repeats the same green, grey, teal and red values, and
    // ProjectPicture the same blue.
    static const QColor grey(0x8a, 0x8a, 0x8a), blue(0x2f, 0x6f, 0xc0), green(0x2e, 0xa0, 0x43), teal(0x1f, 0x8f, 0x9a),
        red(0xc8, 0x32, 0x32), yellow(0xd9, 0x9a, 0x16);
    switch (picture) {
    case tpNone:
        return Draw(grey, DotsMark);
    case tpStart:
        return Draw(blue, DotsMark);
    case tpWorking:
        return Draw(green, PlayMark);
    case tpFinished:
        return Draw(blue, TickMark);
    case tpTransfer:
        return Draw(teal, ArrowsMark);
    case tpError:
        return Draw(red, CrossMark);
    case tpSuspended:
        return Draw(yellow, PauseMark);
    // Any value outside TTrayPicture gives an empty QIcon.
    default:
        return {};
    }
}

QIcon StatusIconPicture(TStatusIcon icon)
{
    switch (icon) {
    case siRunning:
        return Draw(QColor(0x2e, 0xa0, 0x43), PlayMark);
    case siWaiting:
        return Draw(QColor(0x8a, 0x8a, 0x8a), DotsMark);
    case siTransfer:
        return Draw(QColor(0x1f, 0x8f, 0x9a), ArrowsMark);
    case siWarning:
        return Draw(QColor(0xc8, 0x32, 0x32), BangMark);
    }
    // Reached only for a value outside TStatusIcon, since every enumerator returns above.
    return {};
}

QIcon ProjectPicture()
{
    return Draw(QColor(0x2f, 0x6f, 0xc0), {});
}

} // namespace hm
