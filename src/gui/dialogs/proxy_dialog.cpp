/*
 * Builds a two-tab editor for a proxy record and the dialog that hosts it. TProxySettingsFrame
 * keeps a reference to the record and writes each user change straight into it through signal
 * handlers. Fill goes the other way and copies the record into the controls. The handlers listen
 * to clicked and textEdited, which Qt emits for user actions only, so Fill's own updates do not
 * echo back into the record. TProxyDialog owns its record and hands it to the frame; Assign loads
 * a record into it, and the opener reads the result through Proxy().
 */
#include "gui/dialogs/proxy_dialog.h"

#include "core/foundation/translate.h"
#include "core/log/log.h"
#include "gui/foundation/qt_text.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace hm {

namespace {

QLineEdit* NamedEdit(const char* name, QWidget* parent)
{
    // The parent only sets the first owner; addRow on a form layout reparents the widget onto the
    // page the layout manages.
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLineEdit* PasswordEdit(const char* name, QWidget* parent)
{
    QLineEdit* edit = NamedEdit(name, parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

TProxySettingsFrame::TProxySettingsFrame(TProxyInfo& proxy, QWidget* parent)
    : QWidget(parent), m_proxy(proxy), m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("TwizProxySettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);

    auto* http = new QWidget(m_tabs);
    auto* httpLayout = new QFormLayout(http);
    m_useHttp = new QCheckBox(Tr("Connect via HTTP proxy server"), http);
    m_useHttp->setObjectName(QStringLiteral("checkUseHTTP"));
    httpLayout->addRow(m_useHttp);
    m_hostHttp = NamedEdit("editHostHTTP", http);
    httpLayout->addRow(QStringLiteral("http://"), m_hostHttp);
    // PortEdit parents the edit to the frame itself, and the addRow that follows moves it onto the
    // HTTP page.
    m_portHttp = PortEdit("editPortHTTP", m_proxy.http_server_port);
    httpLayout->addRow(Tr("Port number:"), m_portHttp);
    auto* auth = new QGroupBox(Tr("Authentication"), http);
    auto* authLayout = new QFormLayout(auth);
    m_useAuth = new QCheckBox(Tr("Use authentication"), auth);
    m_useAuth->setObjectName(QStringLiteral("checkAuthHTTP"));
    authLayout->addRow(m_useAuth);
    m_userHttp = NamedEdit("editUsernameHTTP", auth);
    authLayout->addRow(Tr("Username:"), m_userHttp);
    m_passwordHttp = PasswordEdit("editPasswordHTTP", auth);
    authLayout->addRow(Tr("Password:"), m_passwordHttp);
    httpLayout->addRow(auth);
    m_tabs->addTab(http, Tr("HTTP Proxy"));

    auto* socks = new QWidget(m_tabs);
    auto* socksLayout = new QFormLayout(socks);
    m_useSocks = new QCheckBox(Tr("Connect via SOCKS proxy server"), socks);
    m_useSocks->setObjectName(QStringLiteral("checkUseSOCKS"));
    socksLayout->addRow(m_useSocks);
    m_hostSocks = NamedEdit("editHostSOCKS", socks);
    socksLayout->addRow(Tr("SOCKS host:"), m_hostSocks);
    m_portSocks = PortEdit("editPortSOCKS", m_proxy.socks_server_port);
    socksLayout->addRow(Tr("Port number:"), m_portSocks);
    auto* socksAuth = new QGroupBox(Tr("Authentication"), socks);
    auto* socksAuthLayout = new QFormLayout(socksAuth);
    socksAuthLayout->addRow(new QLabel(Tr("Leave these fields blank, if not needed"), socksAuth));
    m_userSocks = NamedEdit("editUsernameSOCKS", socksAuth);
    socksAuthLayout->addRow(Tr("Username:"), m_userSocks);
    m_passwordSocks = PasswordEdit("editPasswordSOCKS", socksAuth);
    socksAuthLayout->addRow(Tr("Password:"), m_passwordSocks);
    socksLayout->addRow(socksAuth);
    m_tabs->addTab(socks, Tr("SOCKS Proxy"));

    // Only one proxy at a time: the record's setters switch the other off.
    connect(m_useHttp, &QCheckBox::clicked, this, [this](bool on) {
        // The other box is refreshed from the record rather than simply cleared, so it shows
        // whatever the setter left. setChecked does not emit clicked, so this does not bounce into
        // the SOCKS handler.
        m_proxy.SetUseHttpProxy(on);
        m_useSocks->setChecked(m_proxy.use_socks_proxy());
    });
    connect(m_useSocks, &QCheckBox::clicked, this, [this](bool on) {
        m_proxy.SetUseSocksProxy(on);
        m_useHttp->setChecked(m_proxy.use_http_proxy());
    });
    // toggled, unlike clicked, also fires when Fill calls setChecked. That writes the same value
    // back and sets whether the user name and password edits are enabled.
    connect(m_useAuth, &QCheckBox::toggled, this, [this](bool on) {
        m_proxy.use_http_auth = on;
        m_userHttp->setEnabled(on);
        m_passwordHttp->setEnabled(on);
    });
    // Each binding captures a reference to a field of the referenced record, so that record must
    // outlive the frame. setText does not emit textEdited, so Fill never triggers these bindings.
    const auto bind = [this](QLineEdit* edit, std::string& field) {
        connect(edit, &QLineEdit::textEdited, this, [&field](const QString& text) { field = ToUtf8(text); });
    };
    bind(m_hostHttp, m_proxy.http_server_name);
    bind(m_userHttp, m_proxy.http_user_name);
    bind(m_passwordHttp, m_proxy.http_user_passwd);
    bind(m_hostSocks, m_proxy.socks_server_name);
    bind(m_userSocks, m_proxy.socks5_user_name);
    bind(m_passwordSocks, m_proxy.socks5_user_passwd);
    // Fill runs after every handler is connected. The only handler it triggers is the toggled one,
    // which keeps the credential edits enabled in line with use_http_auth.
    Fill();
}

QLineEdit* TProxySettingsFrame::PortEdit(const char* name, std::int32_t& port)
{
    QLineEdit* edit = NamedEdit(name, this);
    // The validator lets through up to five digits, so 70000 can be typed. The handler below then
    // leaves the port as it was, because only 0 to 65535 is stored.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edit));
    // A text that is no port (a cleared field) keeps the port there was.
    connect(edit, &QLineEdit::textEdited, this, [&port](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok && value >= 0 && value <= 65535) {
            port = value;
        }
    });
    return edit;
}

void TProxySettingsFrame::Fill()
{
    // Overwrites every control from the record, both password edits included. It has to be called
    // whenever the record changes from outside, because no handler carries record changes into the
    // controls.
    m_useHttp->setChecked(m_proxy.use_http_proxy());
    m_hostHttp->setText(ToQString(m_proxy.http_server_name));
    m_portHttp->setText(QString::number(m_proxy.http_server_port));
    m_useAuth->setChecked(m_proxy.use_http_auth);
    m_userHttp->setText(ToQString(m_proxy.http_user_name));
    m_passwordHttp->setText(ToQString(m_proxy.http_user_passwd));
    m_userHttp->setEnabled(m_proxy.use_http_auth);
    m_passwordHttp->setEnabled(m_proxy.use_http_auth);
    m_useSocks->setChecked(m_proxy.use_socks_proxy());
    m_hostSocks->setText(ToQString(m_proxy.socks_server_name));
    m_portSocks->setText(QString::number(m_proxy.socks_server_port));
    m_userSocks->setText(ToQString(m_proxy.socks5_user_name));
    m_passwordSocks->setText(ToQString(m_proxy.socks5_user_passwd));
}

// m_proxy is declared before m_frame, so it is already constructed when the frame takes a
// reference to it.
TProxyDialog::TProxyDialog(QWidget* parent) : QDialog(parent), m_frame(new TProxySettingsFrame(m_proxy, this))
{
    setObjectName(QStringLiteral("TfrmProxy"));
    resize(492, 337);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_frame);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Tr("&Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    buttons->addButton(Tr("&Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The dialog opens on the HTTP tab, and the empty target that follows gives the plain caption.
    m_frame->Tabs().setCurrentIndex(0);
    SetTarget({});
}

void TProxyDialog::SetTarget(const QString& computer)
{
    const QString caption = Tr("Proxy settings");
    // With a computer, the caption goes through the translated "%s for %s" pattern, giving for
    // example "Proxy settings for node7". An empty name gives "Proxy settings" alone.
    setWindowTitle(computer.isEmpty() ? caption
                                      : ToQString(TranslatedFormat(N_("%s for %s"), ToUtf8(caption).c_str(),
                                                                   ToUtf8(computer).c_str())));
}

void TProxyDialog::Assign(const TProxyInfo& proxy)
{
    // The record is copied in first and Fill then refreshes the controls, because the frame's
    // bindings only carry control changes into the record, never the reverse.
    m_proxy.Assign(proxy);
    m_frame->Fill();
}

} // namespace hm
