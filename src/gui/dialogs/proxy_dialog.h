#pragma once

#include "core/model/proxy_info.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace hm {

// The editing controls of a proxy record: an HTTP proxy with optional authentication and a SOCKS
// proxy with optional user name and password, at most one of them switched on. Every change goes
// into the record at once.
class TProxySettingsFrame : public QWidget
{
    Q_OBJECT

public:
    TProxySettingsFrame(TProxyInfo& proxy, QWidget* parent = nullptr);

    // Fills the controls from the record.
    void Fill();
    QTabWidget& Tabs() const { return *m_tabs; }

private:
    QLineEdit* PortEdit(const char* name, std::int32_t& port);

    TProxyInfo& m_proxy;
    QTabWidget* m_tabs;
    QCheckBox* m_useHttp;
    QLineEdit* m_hostHttp;
    QLineEdit* m_portHttp;
    QCheckBox* m_useAuth;
    QLineEdit* m_userHttp;
    QLineEdit* m_passwordHttp;
    QCheckBox* m_useSocks;
    QLineEdit* m_hostSocks;
    QLineEdit* m_portSocks;
    QLineEdit* m_userSocks;
    QLineEdit* m_passwordSocks;
};

// "Proxy settings": edits a record of its own; the opener assigns what it wants edited before
// showing it and copies it out on OK.
class TProxyDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TProxyDialog(QWidget* parent = nullptr);

    // The computer the settings are for; empty: none.
    void SetTarget(const QString& computer);
    TProxyInfo& Proxy() { return m_proxy; }
    // Takes `proxy` into the dialog's record and its controls.
    void Assign(const TProxyInfo& proxy);
    TProxySettingsFrame& Frame() const { return *m_frame; }

private:
    TProxyInfo m_proxy;
    TProxySettingsFrame* m_frame;
};

} // namespace hm
