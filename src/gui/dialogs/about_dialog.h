#pragma once

#include <QDialog>

class QLabel;

namespace hm {

// "About Hivemeter": the program's name and version, what it is, its website and contact
// address. The links open with the desktop's handler, and only web and mail addresses do.
class TAboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutDialog(QWidget* parent = nullptr);

    QLabel& Title() const { return *m_title; }
    QLabel& Homepage() const { return *m_homepage; }
    QLabel& Email() const { return *m_email; }

private:
    QLabel* m_title;
    QLabel* m_homepage;
    QLabel* m_email;
};

} // namespace hm
