/*
 * Turns a computer into the picture of its tree node in three steps. NodeStateOf reads the
 * computer into plain flags, ComputerImage picks one image from those flags by a fixed priority,
 * and ComputerIcon paints that image as a round lamp. Because the choice is made from flags alone,
 * ComputerImage never touches a computer and cannot fail.
 */
#include "gui/computers/computer_image.h"

#include "core/computers/computer.h"

#include <array>

#include <QPainter>
#include <QPixmap>

namespace hm {

TComputerImage ComputerImage(const TComputerNodeState& state)
{
    // The checks run in priority order and the first match wins. An inactive computer shows as not
    // monitored even when it is also offline. A computer with Active and Online true but
    // Authorized false gives ciUnauthorized.
    if (state.Root || !state.HasComputer) {
        return ciNone;
    }
    if (!state.Active) {
        return ciNotMonitored;
    }
    // A failed read counts as offline, whatever flags were set before the failure.
    if (state.ReadFailed || !state.Online) {
        return ciOffline;
    }
    if (!state.Authorized) {
        return ciUnauthorized;
    }
    if (state.Suspended) {
        return ciSuspended;
    }
    return state.Local ? ciLocal : ciOnline;
}

TComputerNodeState NodeStateOf(TComputer* computer)
{
    TComputerNodeState state;
    if (computer == nullptr) {
        return state;
    }
    state.HasComputer = true;
    // Any exception while reading marks the state as failed, and flags already set before the
    // throw keep their values.
    try {
        state.Active = computer->Active();
        state.Online = computer->Online();
        state.Authorized = computer->Authorized();
        // Suspended and Local are read only for a monitored, reachable, authorized computer;
        // otherwise both stay false.
        if (state.Active && state.Online && state.Authorized) {
            state.Suspended = computer->Suspended();
            state.Local = !state.Suspended && computer->Local() == tsTrue;
        }
    } catch (...) {
        state.ReadFailed = true;
    }
    return state;
}

QIcon ComputerIcon(TComputerImage image)
{
    struct TLamp
    {
        QColor fill;
        bool ring; // the local computer's lamp has a ring around it
    };
    static const std::array<TLamp, 6> lamps{{
        {QColor(0x2e, 0xa0, 0x43), false}, // online
        {QColor(0xe0, 0xa8, 0x1c), false}, // suspended
        {QColor(0xc8, 0x32, 0x32), false}, // offline
        {QColor(0x8a, 0x3f, 0xbf), false}, // refused the password
        {QColor(0x9a, 0x9a, 0x9a), false}, // not monitored
        {QColor(0x2e, 0xa0, 0x43), true},  // online, this machine
    }};
    // ciNone (-1) and any value past the table give an empty icon. The table's order follows the
    // enum values 0 to 5.
    if (image < 0 || static_cast<std::size_t>(image) >= lamps.size()) {
        return {};
    }
    const TLamp& lamp = lamps[static_cast<std::size_t>(image)];
    QIcon icon;
    // Both sizes are drawn on a 16-unit grid scaled by unit. At 32 px, unit is 2, so the lamp's
    // 8x8 circle at (4,4) becomes 16x16 at (8,8).
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal unit = size / 16.0;
        painter.setPen(QPen(lamp.fill.darker(150), unit));
        painter.setBrush(lamp.fill);
        painter.drawEllipse(QRectF(4 * unit, 4 * unit, 8 * unit, 8 * unit));
        if (lamp.ring) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 1.5 * unit));
            painter.drawEllipse(QRectF(1.5 * unit, 1.5 * unit, 13 * unit, 13 * unit));
        }
        // The painter is ended before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace hm
