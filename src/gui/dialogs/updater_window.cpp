/*
 * Shows the cached BOINC client versions in a grid grouped by family and edits the settings of the
 * version checker. The window holds references to the checker and the config, so both must outlive
 * it. The constructor builds both tabs, restores the geometry and header layout from the config,
 * and starts a 100 ms timer; the destructor writes the geometry and layout back. Each Tick pushes
 * the Setup controls into the checker through Apply and rebuilds the grid and platform list when
 * the cached list changed. It also asks for a check when no fetch is running and refreshes the
 * status line.
 */
#include "gui/dialogs/updater_window.h"

#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/settings/hm_config.h"
#include "core/update/boinc_versions.h"
#include "gui/dialogs/updater_texts.h"
#include "gui/foundation/desktop_links.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_format.h"
#include "gui/grid/plain_grid_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace hm {

namespace {

// The config section that holds the window geometry; kLayoutName names the saved header layout.
constexpr std::string_view kProgram = "Program";
constexpr std::string_view kLayoutName = "VersionsList";
// Each grid row stores its version index in column 0 under kItemRole and its family under
// kFamilyRole. Family rows store -1, which the menu, info and download handlers use to skip them.
constexpr int kItemRole = Qt::UserRole; // index into the version list; -1 for a family
constexpr int kFamilyRole = Qt::UserRole + 1;

// Logical columns; the untitled first one carries the family captions.
enum TVersionColumn
{
    vGroup,
    vPlatform,
    vVersion,
    vFilename,
    vSize,
    vInstaller,
    vDate,
    kColumnCount
};

// The caption of the combo's first entry, which stands for an empty pref_check.
QString NoMarking()
{
    return Tr("Don't mark older clients");
}

} // namespace

TUpdaterWindow::TUpdaterWindow(TBoincVersions& versions, THMConfig& config, QWidget* parent)
    : QDialog(parent), m_versions(versions), m_config(config)
{
    setObjectName(QStringLiteral("frmUpdater"));
    setWindowTitle(Tr("Boinc Versions"));
    m_tabs = new QTabWidget(this);
    auto* versionsPage = new QWidget(m_tabs);
    auto* setupPage = new QWidget(m_tabs);
    m_tabs->addTab(versionsPage, Tr("Versions"));
    m_tabs->addTab(setupPage, Tr("Setup"));
    BuildVersionsTab(*versionsPage);
    BuildSetupTab(*setupPage);

    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    // Leaves room for two text lines: the version line and the download hint that ShowInfo writes
    // below it.
    lblInfo->setMinimumHeight(2 * fontMetrics().height() + 4);
    lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* close = new QPushButton(Tr("&Close"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblInfo, 1);
    bottom->addWidget(close, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(bottom);

    // Position and size come from the config, falling back to 100, 100, 800 and 500 when nothing
    // is stored.
    setGeometry(m_config.ReadInteger(kProgram, "UpdaterLeft", 100), m_config.ReadInteger(kProgram, "UpdaterTop", 100),
                m_config.ReadInteger(kProgram, "UpdaterWidth", 800),
                m_config.ReadInteger(kProgram, "UpdaterHeight", 500));
    // The layout wraps the grid's header, so it can only be created after BuildVersionsTab has
    // made vtVersions. It is loaded after the default widths and column order were set there.
    m_layout = std::make_unique<TPlainGridLayout>(*vtVersions->header());
    m_config.LoadLayout(*m_layout, kLayoutName);

    // Fill needs both tabs built, because it writes the Setup controls first and then the grid and
    // the combo.
    Fill();
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TUpdaterWindow::Tick);
    m_timer->start();
    // Switching tabs calls BuildGrid, which does nothing unless the Versions tab is current, so
    // the grid catches up when that tab is shown again.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { BuildGrid(); });
}

TUpdaterWindow::~TUpdaterWindow()
{
    // Saves the header layout and the geometry the constructor reads. The header still exists
    // here, because Qt deletes child widgets only after this destructor body has run.
    m_config.SaveLayout(*m_layout, kLayoutName);
    const QRect bounds = geometry();
    m_config.WriteInteger(kProgram, "UpdaterTop", bounds.top());
    m_config.WriteInteger(kProgram, "UpdaterLeft", bounds.left());
    m_config.WriteInteger(kProgram, "UpdaterWidth", bounds.width());
    m_config.WriteInteger(kProgram, "UpdaterHeight", bounds.height());
}

void TUpdaterWindow::BuildVersionsTab(QWidget& page)
{
    vtVersions = new QTreeWidget(&page);
    vtVersions->setObjectName(QStringLiteral("vtVersions"));
    vtVersions->setColumnCount(kColumnCount);
    vtVersions->setHeaderLabels(
        {QString(), Tr("Platform"), Tr("Version"), Tr("Filename"), Tr("Size (MB)"), Tr("Installer"), Tr("Date")});
    QHeaderView* header = vtVersions->header();
    // Default widths per logical column. The group column is narrow because version rows leave it
    // empty and family captions span the whole row.
    for (const auto& [column, width] : {std::pair<int, int>{vGroup, 10},
                                        {vPlatform, 112},
                                        {vVersion, 64},
                                        {vFilename, 280},
                                        {vSize, 64},
                                        {vInstaller, 120},
                                        {vDate, 80}}) {
        header->resizeSection(column, width);
    }
    // Moves Date to the visual place of Filename, so Date is shown before Filename while its
    // logical index stays vDate.
    header->moveSection(header->visualIndex(vDate), header->visualIndex(vFilename));
    vtVersions->headerItem()->setTextAlignment(vVersion, Qt::AlignRight | Qt::AlignVCenter);
    vtVersions->headerItem()->setTextAlignment(vSize, Qt::AlignRight | Qt::AlignVCenter);
    vtVersions->setSortingEnabled(true);
    vtVersions->sortByColumn(vPlatform, Qt::AscendingOrder);
    // Mouse tracking is needed for itemEntered, which fires on hover and feeds the info label.
    vtVersions->setMouseTracking(true);
    vtVersions->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vtVersions, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem* item) { ShowInfo(item); });
    connect(vtVersions, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { Download(item); });
    connect(vtVersions, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QTreeWidgetItem* item = vtVersions->itemAt(position);
        // Family rows and empty space get no menu; only rows that carry a version index do.
        if (item == nullptr || item->data(0, kItemRole).toInt() < 0) {
            return;
        }
        QMenu menu(vtVersions);
        QAction* copy = menu.addAction(Tr("Copy URL to clipboard"));
        copy->setStatusTip(Tr("Copy the selected URL to the clipboard"));
        // The menu runs modally at the click position, and only choosing the copy action copies
        // the URL.
        if (menu.exec(vtVersions->viewport()->mapToGlobal(position)) == copy) {
            CopyUrl(item);
        }
    });

    btnUpdate = new QPushButton(Tr("&Update now"), &page);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnUpdate->setToolTip(Tr("Check the download sites for new client versions"));
    connect(btnUpdate, &QPushButton::clicked, this, [this] {
        // Apply runs first so that edited sites, interval and proxy flag reach the checker before
        // the forced check starts.
        Apply();
        m_versions.Check(true);
    });
    lblNextUpdate = new QLabel(QStringLiteral("---"), &page);
    lblNextUpdate->setObjectName(QStringLiteral("lblNextUpdate"));
    auto* row = new QHBoxLayout;
    row->addWidget(btnUpdate);
    row->addWidget(lblNextUpdate, 1);
    auto* layout = new QVBoxLayout(&page);
    layout->addWidget(vtVersions, 1);
    layout->addLayout(row);
}

void TUpdaterWindow::BuildSetupTab(QWidget& page)
{
    auto* sites = new QGroupBox(Tr(" Download sites "), &page);
    listUrls = new QListWidget(sites);
    listUrls->setObjectName(QStringLiteral("listUrls"));
    editSite = new QLineEdit(QStringLiteral("http://"), sites);
    editSite->setObjectName(QStringLiteral("editSite"));
    const auto button = [sites](const QString& caption, const QString& hint) {
        auto* made = new QPushButton(caption, sites);
        made->setToolTip(hint);
        return made;
    };
    QPushButton* replace = button(Tr("&Replace"), Tr("Replace the selected site"));
    QPushButton* add = button(Tr("&Add"), Tr("Add as new site to the list"));
    QPushButton* remove = button(Tr("&Delete"), Tr("Remove selected item from the list"));
    auto* up = new QToolButton(sites);
    up->setArrowType(Qt::UpArrow);
    up->setToolTip(Tr("Move selected item up"));
    auto* down = new QToolButton(sites);
    down->setArrowType(Qt::DownArrow);
    down->setToolTip(Tr("Move selected item down"));
    auto* siteButtons = new QHBoxLayout;
    siteButtons->addStretch(1);
    for (QWidget* widget : std::initializer_list<QWidget*>{replace, add, remove, up, down}) {
        siteButtons->addWidget(widget);
    }
    auto* sitesLayout = new QVBoxLayout(sites);
    sitesLayout->addWidget(listUrls, 1);
    sitesLayout->addWidget(editSite);
    sitesLayout->addLayout(siteButtons);
    // Selecting a site copies it into the edit, ready to be changed and then replaced.
    connect(listUrls, &QListWidget::currentTextChanged, editSite, &QLineEdit::setText);
    // EditSites takes 0 for replace, 1 for add, 2 for delete, 3 for up and 4 for down.
    connect(replace, &QPushButton::clicked, this, [this] { EditSites(0); });
    connect(add, &QPushButton::clicked, this, [this] { EditSites(1); });
    connect(remove, &QPushButton::clicked, this, [this] { EditSites(2); });
    connect(up, &QToolButton::clicked, this, [this] { EditSites(3); });
    connect(down, &QToolButton::clicked, this, [this] { EditSites(4); });

    auto* interval = new QGroupBox(Tr(" Update interval "), &page);
    interval->setToolTip(Tr("Choose the interval for checking the download sites"));
    editInterval = new QSpinBox(interval);
    editInterval->setObjectName(QStringLiteral("editInterval"));
    // Whole days from 1 to 365; Apply converts them into seconds.
    editInterval->setRange(1, 365);
    checkNoUpdate = new QCheckBox(Tr("Don't update at all"), interval);
    checkNoUpdate->setObjectName(QStringLiteral("checkNoUpdate"));
    auto* intervalLayout = new QHBoxLayout(interval);
    intervalLayout->addWidget(new QLabel(Tr("Check for updates every"), interval));
    intervalLayout->addWidget(editInterval);
    intervalLayout->addWidget(new QLabel(Tr("day"), interval));
    intervalLayout->addStretch(1);
    intervalLayout->addWidget(checkNoUpdate);
    // The box means the opposite of pref_update. toggled also fires when Fill sets the box, which
    // writes back the value just read.
    connect(checkNoUpdate, &QCheckBox::toggled, this, [this](bool off) { m_versions.SetPrefUpdate(!off); });

    auto* proxy = new QGroupBox(Tr(" HTTP proxy "), &page);
    checkUseProxy = new QCheckBox(Tr("Use HTTP proxy"), proxy);
    checkUseProxy->setObjectName(QStringLiteral("checkUseProxy"));
    editHttpProxy = new QLineEdit(proxy);
    editHttpProxy->setObjectName(QStringLiteral("editHttpProxy"));
    auto* proxyLayout = new QHBoxLayout(proxy);
    proxyLayout->addWidget(checkUseProxy);
    proxyLayout->addWidget(editHttpProxy, 1);
    connect(editHttpProxy, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Works on a copy of the proxy and stores it only when the text contains a colon. While a
        // server name is still being typed without one, the checker keeps its old settings. The
        // use flag is left to Apply.
        TProxyInfo settings = m_versions.proxy();
        if (ReadProxyText(ToUtf8(text), settings)) {
            m_versions.SetProxy(settings);
        }
    });

    auto* hosts = new QGroupBox(Tr(" Hosts tab "), &page);
    hosts->setToolTip(Tr("Mark clients which are older than the current available version"));
    comboPrefCheck = new QComboBox(hosts);
    comboPrefCheck->setObjectName(QStringLiteral("comboPrefCheck"));
    listPrefCheck = new QListWidget(hosts);
    listPrefCheck->setObjectName(QStringLiteral("listPrefCheck"));
    auto* hostsLayout = new QVBoxLayout(hosts);
    hostsLayout->addWidget(new QLabel(Tr("Mark clients in the hosts tab which are older than the latest"), hosts));
    hostsLayout->addWidget(comboPrefCheck);
    hostsLayout->addWidget(listPrefCheck, 1);
    // activated fires only on a user choice, not when BuildGrid refills the combo. Entry 0 clears
    // pref_check and any other entry stores the family kept as its item data. The platform list is
    // then rebuilt for that family.
    connect(comboPrefCheck, &QComboBox::activated, this, [this](int index) {
        m_versions.SetPrefCheck(index <= 0 ? std::string() : ToUtf8(comboPrefCheck->itemData(index).toString()));
        BuildPlatforms();
    });

    auto* left = new QVBoxLayout;
    left->addWidget(sites, 1);
    left->addWidget(interval);
    left->addWidget(proxy);
    auto* layout = new QHBoxLayout(&page);
    layout->addLayout(left, 3);
    layout->addWidget(hosts, 2);
}

void TUpdaterWindow::Fill()
{
    listUrls->clear();
    for (const std::string& url : m_versions.download_urls()) {
        listUrls->addItem(ToQString(url));
    }
    // Converts seconds to whole days, rounded down and at least 1. An interval of one hour gives 0
    // days and is shown as 1. Because Apply compares the spin box with the stored seconds, the
    // next Tick then stores a full day.
    editInterval->setValue(std::max(1, int(m_versions.interval() / kSecondsPerDay)));
    checkNoUpdate->setChecked(!m_versions.pref_update());
    const TProxyInfo proxy = m_versions.proxy();
    checkUseProxy->setChecked(proxy.use_http_proxy());
    // Shows "server:port", or the placeholder "server:port" when no server is set.
    editHttpProxy->setText(ToQString(ProxyText(proxy)));
    BuildGrid();
    BuildPlatforms();
}

void TUpdaterWindow::Apply()
{
    // Runs on every tick, so each setter is called only when its value differs from the checker's,
    // and unchanged settings are left alone.
    std::vector<std::string> urls;
    for (int i = 0; i < listUrls->count(); ++i) {
        urls.push_back(ToUtf8(listUrls->item(i)->text()));
    }
    if (urls != m_versions.download_urls()) {
        m_versions.SetDownloadUrls(std::move(urls));
    }
    // For example, 3 days stores 3 × kSecondsPerDay seconds.
    const std::int32_t interval = editInterval->value() * std::int32_t(kSecondsPerDay);
    if (interval != m_versions.interval()) {
        m_versions.SetInterval(interval);
    }
    TProxyInfo proxy = m_versions.proxy();
    // Only the use flag is applied here; server and port are written by the proxy text handler.
    if (proxy.use_http_proxy() != checkUseProxy->isChecked()) {
        proxy.SetUseHttpProxy(checkUseProxy->isChecked());
        m_versions.SetProxy(proxy);
    }
}

void TUpdaterWindow::BuildGrid()
{
    // The grid is rebuilt only while the Versions tab is current; the tab-switch handler catches
    // up later.
    if (m_tabs->currentIndex() != 0) {
        return;
    }
    const TBoincVersionList& list = m_versions.Versions();
    // Sorting is off while rows are added so they are not reordered mid-build. Turning it back on
    // sorts by the current sort column.
    vtVersions->setUpdatesEnabled(false);
    vtVersions->setSortingEnabled(false);
    vtVersions->clear();
    // The combo is refilled together with the grid: the no-marking entry first, then one entry per
    // family.
    comboPrefCheck->clear();
    comboPrefCheck->addItem(NoMarking());
    const QBrush groupBack(QColor(212, 208, 200));
    const QBrush versionBack(QColor(242, 242, 242));
    const TNumberFormat& numbers = TNumberFormat::System();
    for (const TVersionGroup& group : GroupVersions(list)) {
        auto* groupRow = new QTreeWidgetItem(vtVersions);
        groupRow->setText(vGroup, ToQString(group.Caption));
        groupRow->setData(0, kItemRole, -1);
        groupRow->setData(0, kFamilyRole, ToQString(group.Family));
        QFont bold = groupRow->font(vGroup);
        bold.setBold(true);
        groupRow->setFont(vGroup, bold);
        for (int column = 0; column < kColumnCount; ++column) {
            groupRow->setBackground(column, groupBack);
        }
        comboPrefCheck->addItem(ToQString(group.Caption), ToQString(group.Family));
        for (int index : group.Items) {
            const TBoincVersionItem& item = list[std::size_t(index)];
            auto* row = new QTreeWidgetItem(groupRow);
            row->setData(0, kItemRole, index);
            row->setData(0, kFamilyRole, ToQString(group.Family));
            row->setText(vPlatform, ToQString(item.platform));
            row->setText(vVersion, ToQString(item.version_str()));
            row->setText(vFilename, ToQString(item.filename));
            row->setText(vSize, ToQString(FormatNumber(item.size_mb, 2, numbers)));
            row->setText(vInstaller, ToQString(item.installer));
            row->setText(vDate, ToQString(item.date));
            row->setTextAlignment(vVersion, Qt::AlignRight | Qt::AlignVCenter);
            row->setTextAlignment(vSize, Qt::AlignRight | Qt::AlignVCenter);
            for (int column = 0; column < kColumnCount; ++column) {
                row->setBackground(column, versionBack);
            }
        }
    }
    // Spanning is set once every item is in the tree, so each family caption runs across all
    // columns.
    for (int i = 0; i < vtVersions->topLevelItemCount(); ++i) {
        vtVersions->topLevelItem(i)->setFirstColumnSpanned(true);
    }
    vtVersions->setSortingEnabled(true);
    vtVersions->expandAll();
    vtVersions->setUpdatesEnabled(true);
    // findData gives -1 for an unknown family, and index 0 is the no-marking entry, so any result
    // not above 0 selects entry 0.
    const int chosen = comboPrefCheck->findData(ToQString(m_versions.pref_check()));
    comboPrefCheck->setCurrentIndex(chosen > 0 ? chosen : 0);
}

void TUpdaterWindow::BuildPlatforms()
{
    listPrefCheck->clear();
    // Rebuilt whenever the chosen family or the cached list changes.
    for (const std::string& line : PlatformLines(m_versions.Versions(), m_versions.pref_check())) {
        listPrefCheck->addItem(ToQString(line));
    }
}

void TUpdaterWindow::Tick()
{
    // Calling Apply on each tick carries controls that have no handler of their own, such as the
    // use-proxy box, into the checker within 100 ms.
    Apply();
    const double cacheTime = m_versions.last_update();
    // A changed cache time, or the checker reporting updated(), rebuilds the grid and platform
    // list. m_shownTime holds the time already shown.
    if (cacheTime != m_shownTime || m_versions.updated()) {
        m_shownTime = cacheTime;
        BuildGrid();
        BuildPlatforms();
    }
    const bool updating = m_versions.updating();
    // Check(false) is only requested while no fetch is running.
    if (!updating) {
        m_versions.Check(false);
    }
    // The status is recomputed on every tick, so the countdown and the "finished" message follow
    // the clock.
    lblNextUpdate->setText(
        ToQString(NextUpdateText(updating, m_versions.last_update(), NowFileSeconds(), m_versions.pref_update(),
                                 m_versions.interval(), TNumberFormat::System())));
}

QString TUpdaterWindow::NextUpdateLabel() const
{
    return lblNextUpdate->text();
}

void TUpdaterWindow::ShowInfo(const QTreeWidgetItem* item)
{
    // Hovering a family row (index -1), or a row whose index lies beyond the current list, leaves
    // the label as it was. The list can shrink after the grid was built.
    const int index = item != nullptr ? item->data(0, kItemRole).toInt() : -1;
    if (index < 0 || std::size_t(index) >= m_versions.Versions().Count()) {
        return;
    }
    const TBoincVersionItem& version = m_versions.Versions()[std::size_t(index)];
    lblInfo->setText(ToQString(StrFormat(_("%s version %s - %s"), version.platform.c_str(),
                                         version.version_str().c_str(), version.installer.c_str())) +
                     QStringLiteral("\n") + Tr("(double-click to download)"));
}

void TUpdaterWindow::Download(const QTreeWidgetItem* item)
{
    const int index = item != nullptr ? item->data(0, kItemRole).toInt() : -1;
    if (index < 0 || std::size_t(index) >= m_versions.Versions().Count()) {
        return;
    }
    const std::string& url = m_versions.Versions()[std::size_t(index)].url;
    // Versions without a URL are ignored. Otherwise the open is logged and handed to the desktop.
    if (url.empty()) {
        return;
    }
    LogAdd({}, StrFormat(_("Opening %s"), url.c_str()));
    OpenDesktopAddress(ToQString(url));
}

void TUpdaterWindow::CopyUrl(const QTreeWidgetItem* item)
{
    // item must not be null; the context-menu handler checks it before calling.
    const int index = item->data(0, kItemRole).toInt();
    if (index < 0 || std::size_t(index) >= m_versions.Versions().Count()) {
        return;
    }
    const std::string& url = m_versions.Versions()[std::size_t(index)].url;
    QApplication::clipboard()->setText(ToQString(url));
    LogAdd({}, StrFormat(_("Copied %s to clipboard"), url.c_str()));
}

void TUpdaterWindow::EditSites(int change)
{
    // The site text is trimmed and checked once. Replace and add need it accepted; delete and the
    // moves ignore it.
    const QString text = editSite->text().trimmed();
    const bool accepted = AcceptedSite(ToUtf8(text));
    const int row = listUrls->currentRow();
    switch (change) {
    case 0: // replace
        if (row >= 0 && accepted) {
            listUrls->item(row)->setText(text);
        }
        break;
    case 1: // add
        // Add also refuses a site that is already listed, compared exactly and case-sensitively.
        if (accepted && listUrls->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
            listUrls->addItem(text);
        }
        break;
    case 2: // delete
        if (row >= 0) {
            delete listUrls->takeItem(row);
        }
        break;
    default: { // up, down
        // For example, up on row 0 gives -1 and down on the last row gives count, so neither moves
        // anything.
        const int other = change == 3 ? row - 1 : row + 1;
        if (row >= 0 && other >= 0 && other < listUrls->count()) {
            QListWidgetItem* moved = listUrls->takeItem(row);
            listUrls->insertItem(other, moved);
            // The moved item stays selected, so repeated clicks keep moving the same site.
            listUrls->setCurrentRow(other);
        }
        break;
    }
    }
    // Apply stores the changed list at once instead of waiting for the next tick.
    Apply();
}

} // namespace hm
