// The proxy settings dialog: what typing does to the record it edits.
#include "gui/dialogs/proxy_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

namespace hm {
namespace {

// Each private slot is one QtTest case, and each case builds its own dialog, so no state carries
// from one to the next.
class ProxyDialogTest : public QObject
{
    Q_OBJECT

    template <typename Widget> static Widget* Child(const TProxyDialog& dialog, const char* name)
    {
        // Widgets are found by their object names from the dialog's form, so renaming a widget
        // there breaks these lookups.
        return dialog.findChild<Widget*>(QString::fromLatin1(name));
    }

private slots:
    void editsTheRecordAsTheUserTypes()
    {
        TProxyDialog dialog;
        TProxyInfo opener;
        opener.http_server_port = 8080;
        opener.http_user_passwd = "secret";
        opener.SetUseSocksProxy(true);
        // The checks at the end expect the dialog to edit a record of its own, so `opener` must
        // come through unchanged.
        dialog.Assign(opener);
        dialog.show();

        // The HTTP user fields follow "Use authentication"; passwords never show.
        auto* user = Child<QLineEdit>(dialog, "editUsernameHTTP");
        // The record handed in never sets `use_http_auth`, so the user name field starts disabled
        // and only the click enables it.
        QVERIFY(!user->isEnabled());
        Child<QCheckBox>(dialog, "checkAuthHTTP")->click();
        QVERIFY(user->isEnabled());
        QVERIFY(dialog.Proxy().use_http_auth);
        QCOMPARE(Child<QLineEdit>(dialog, "editPasswordHTTP")->echoMode(), QLineEdit::Password);
        QCOMPARE(Child<QLineEdit>(dialog, "editPasswordSOCKS")->echoMode(), QLineEdit::Password);

        // One proxy at a time.
        auto* http = Child<QCheckBox>(dialog, "checkUseHTTP");
        auto* socks = Child<QCheckBox>(dialog, "checkUseSOCKS");
        // `SetUseSocksProxy(true)` on the record shows as SOCKS checked and HTTP unchecked once
        // the record is assigned.
        QVERIFY(socks->isChecked() && !http->isChecked());
        // Turning HTTP on must turn SOCKS off, both in the record returned by `Proxy()` and on
        // screen.
        http->click();
        QVERIFY(dialog.Proxy().use_http_proxy() && !dialog.Proxy().use_socks_proxy());
        QVERIFY(!socks->isChecked());
        socks->click();
        // Clicking SOCKS back on clears HTTP in the same way, so at most one proxy is on at any
        // time.
        QVERIFY(!dialog.Proxy().use_http_proxy() && !http->isChecked());

        // Ports take digits only, and a cleared one keeps the port there was.
        auto* port = Child<QLineEdit>(dialog, "editPortHTTP");
        QCOMPARE(port->text(), QStringLiteral("8080"));
        port->selectAll();
        // An emptied port field must not write 0 into the record: the port stays 8080.
        QTest::keyClick(port, Qt::Key_Backspace);
        QCOMPARE(dialog.Proxy().http_server_port, 8080);
        // Each character is typed on its own; the letters are refused, so "3a1b2c8" leaves "3128"
        // in the field and 3128 in the record.
        QTest::keyClicks(port, "3a1b2c8");
        QCOMPARE(port->text(), QStringLiteral("3128"));
        QCOMPARE(dialog.Proxy().http_server_port, 3128);
        QTest::keyClicks(Child<QLineEdit>(dialog, "editHostSOCKS"), "socks.example");
        QCOMPARE(dialog.Proxy().socks_server_name, std::string("socks.example"));

        // What the opener handed in stays as it was.
        QCOMPARE(opener.http_server_port, 8080);
        QVERIFY(opener.use_socks_proxy());
    }

    void theCaptionNamesTheComputer()
    {
        TProxyDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Proxy settings"));
        dialog.SetTarget(QStringLiteral("alpha"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Proxy settings for alpha"));
        dialog.SetTarget({});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Proxy settings"));
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::ProxyDialogTest)
#include "proxy_dialog_test.moc"
