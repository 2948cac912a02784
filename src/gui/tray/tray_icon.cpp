/*
 * Wraps a QSystemTrayIcon and its context menu: a double click becomes toggleWindowRequested, a
 * single click becomes statusWindowRequested, and Apply shows a TTraySummary's hint and picture.
 */
#include "gui/tray/tray_icon.h"

#include "gui/foundation/qt_text.h"
#include "gui/tray/tray_pictures.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace hm {

// QMenu takes only a widget as parent, so the menu is created without one and the destructor
// deletes it; the tray icon is owned through this object.
TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), m_menu(new QMenu), m_icon(new QSystemTrayIcon(this))
{
    m_menu->setObjectName(QStringLiteral("popupMain"));
    m_icon->setObjectName(QStringLiteral("mainTrayicon"));
    m_icon->setContextMenu(m_menu);
    m_icon->setToolTip(QStringLiteral("Hivemeter"));
    SetPicture(tpStart);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) {
            emit toggleWindowRequested();
        } else if (reason == QSystemTrayIcon::Trigger) {
            emit statusWindowRequested();
        }
    });
}

TTrayIcon::~TTrayIcon()
{
    delete m_menu;
}

bool TTrayIcon::DesktopHasTray()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::Apply(const TTraySummary& summary)
{
    const QString hint = ToQString(summary.hint);
    // An unchanged hint is not set again on every summary cycle.
    if (hint != m_icon->toolTip()) {
        m_icon->setToolTip(hint);
    }
    if (summary.picture >= 0) {
        SetPicture(summary.picture);
    }
}

QString TTrayIcon::Hint() const
{
    return m_icon->toolTip();
}

void TTrayIcon::SetPicture(int picture)
{
    // m_picture starts at -1, so the constructor's tpStart is always drawn. A repeated or
    // out-of-range picture leaves the icon as it is.
    if (picture == m_picture || picture < 0 || picture >= kTrayPictureCount) {
        return;
    }
    m_picture = picture;
    m_icon->setIcon(TrayPictureIcon(picture));
}

} // namespace hm
