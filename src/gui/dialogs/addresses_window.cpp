/*
 * Lists this machine's addresses and looks up a host name for each in the background. The
 * constructor only lays out the window and posts Start to the event loop. Start takes the list
 * from the injected source, adds one row per address with a placeholder name, and starts one
 * lookup per row. A pending counter, set to the row count before any lookup starts, falls by one
 * per answer; at zero the Updating label hides and updated is emitted.
 */
#include "gui/dialogs/addresses_window.h"

#include "gui/foundation/qt_text.h"

#include <QDialogButtonBox>
#include <QHostInfo>
#include <QLabel>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace hm {

namespace {

// Column indexes of the list, in the order of the header labels.
enum TAddressColumn : int
{
    acAddress,
    acHostName,
    acMac,
};

} // namespace

// One entry per address of each interface, so an interface with both an IPv4 and an IPv6 address
// gives two rows with the same hardware address, and an interface with no address gives none.
std::vector<TLocalAddress> LocalAddresses()
{
    std::vector<TLocalAddress> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            addresses.push_back({entry.ip().toString(), interface.hardwareAddress()});
        }
    }
    return addresses;
}

TAddressesWindow::TAddressesWindow(QWidget* parent, TSource source)
    : QDialog(parent), m_source(std::move(source)), m_list(new QTreeWidget(this)),
      m_updating(new QLabel(Tr("Updating ..."), this))
{
    setObjectName(QStringLiteral("frmAddresses"));
    setWindowTitle(Tr("Local network addresses"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(361, 321);
    auto* text = new QLabel(Tr("This is a list of network addresses currently assigned to your computer"), this);
    text->setWordWrap(true);
    m_list->setObjectName(QStringLiteral("vt"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({Tr("IP address"), Tr("Hostname"), Tr("MAC address")});
    m_list->setColumnWidth(acAddress, 100);
    m_list->setColumnWidth(acHostName, 100);
    m_list->setColumnWidth(acMac, 128);
    m_updating->setObjectName(QStringLiteral("lblUpdating"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(Tr("&Close"));
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_list);
    layout->addWidget(m_updating);
    layout->addWidget(buttons);
    // The list is taken once the window shows, so opening it never waits.
    QTimer::singleShot(0, this, &TAddressesWindow::Start);
}

void TAddressesWindow::Start()
{
    // A source that is empty yields no rows, and the check at the end then reports completion at
    // once.
    const std::vector<TLocalAddress> addresses = m_source ? m_source() : std::vector<TLocalAddress>{};
    // Set to the full count before any lookup starts, so the counter cannot reach zero until every
    // row's answer has come in.
    m_pending = static_cast<int>(addresses.size());
    for (const TLocalAddress& address : addresses) {
        auto* item = new QTreeWidgetItem(m_list, {address.address, QStringLiteral("..."), address.mac});
        // The window is the lookup's receiver: when it goes, the answer goes nowhere.
        QHostInfo::lookupHost(address.address, this, [this, item](const QHostInfo& info) {
            // A failed lookup puts its error text in the name column instead of leaving the
            // placeholder.
            item->setText(acHostName, info.error() == QHostInfo::NoError ? info.hostName() : info.errorString());
            if (--m_pending == 0) {
                m_updating->hide();
                emit updated();
            }
        });
    }
    // With no addresses no callback ever runs, so completion is signalled here instead.
    if (m_pending == 0) {
        m_updating->hide();
        emit updated();
    }
}

} // namespace hm
