#pragma once

#include "gui/tray/tray_summary.h"

#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace hm {

// The program's icon in the notification area: its picture and hint tell the state of the
// watched tasks; a double click hides or restores the window, a single click opens the status
// window, its menu offers the program's main items.
class TTrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    // Whether the desktop has a notification area that shows it.
    static bool DesktopHasTray();

    QSystemTrayIcon& Icon() const { return *m_icon; }
    QMenu& Menu() const { return *m_menu; }

    // The hint and picture of a summary; a summary without a deciding picture keeps the picture.
    void Apply(const TTraySummary& summary);
    int Picture() const { return m_picture; }
    QString Hint() const;

signals:
    void toggleWindowRequested();
    void statusWindowRequested();

private:
    void SetPicture(int picture);

    QMenu* m_menu;
    QSystemTrayIcon* m_icon;
    int m_picture = -1;
};

} // namespace hm
