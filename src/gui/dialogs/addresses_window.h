#pragma once

#include <QDialog>
#include <functional>
#include <vector>

class QLabel;
class QTreeWidget;

namespace hm {

// One address of this machine and the hardware address of its interface.
struct TLocalAddress
{
    QString address;
    QString mac;
};

// This machine's addresses, in the order its interfaces list them (loopback included).
std::vector<TLocalAddress> LocalAddresses();

// "Local network addresses": each address with its host name and hardware address. The names
// are looked up in the background and fill in as they arrive; closing the window abandons the
// lookups still running.
class TAddressesWindow : public QDialog
{
    Q_OBJECT

public:
    using TSource = std::function<std::vector<TLocalAddress>()>;

    explicit TAddressesWindow(QWidget* parent = nullptr, TSource source = LocalAddresses);

    QTreeWidget& List() const { return *m_list; }
    // No lookup is running any more.
    bool Updated() const { return m_pending == 0; }

signals:
    void updated();

private:
    void Start();

    TSource m_source;
    QTreeWidget* m_list;
    QLabel* m_updating;
    int m_pending = 0;
};

} // namespace hm
