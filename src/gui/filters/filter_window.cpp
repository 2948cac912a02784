/*
 * Builds one tab per view filter list, plus a sheet for the other message options, and lets the
 * user tick entries in them. Prepare shows only the sheets that suit one kind of view and refills
 * every list from the filters. Ticks, "Invert selection", "Select all", the warnings box and the
 * "Use filter" actions change the filters at once and emit filtersChanged. The message count waits
 * for Apply, which also writes the filters and the switches. m_filling is set while the code
 * itself changes the widgets, so that these changes are not taken for user edits.
 */
#include "gui/filters/filter_window.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/settings/ini_file.h"
#include "gui/foundation/desktop_links.h"
#include "gui/foundation/qt_text.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace hm {

namespace {

// Plain functions give AddListSheet the `const char* (*)(int)` pointer that TSheet::label stores.
const char* ProjectStateLabel(int index)
{
    return TViewFilters::ProjectStateLabel(index);
}

const char* TaskStateLabel(int index)
{
    return TViewFilters::TaskStateLabel(index);
}

// The sheets each kind of view shows, by name.
QStringList SheetsFor(TFilterView view)
{
    // An unknown view gives an empty list, and Prepare then hides every sheet and leaves the
    // current tab as it was.
    switch (view) {
    case fvProjects:
        return {"tabProjects", "tabUsers", "tabTeams", "tabProjectStatus"};
    case fvTasks:
        return {"tabProjects", "tabResultStatus"};
    case fvTransfers:
        return {"tabProjects"};
    case fvMessages:
        return {"tabProjects", "tabDebug", "tabOtherMessages"};
    default:
        return {};
    }
}

} // namespace

TFilterWindow::TFilterWindow(TViewFilters& filters, TIniFile* settings, QWidget* parent)
    : QDialog(parent), m_filters(filters), m_settings(settings), m_sheets(new QTabWidget(this))
{
    setObjectName(QStringLiteral("frmFilter"));
    setWindowTitle(Tr("Filter"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    // The tabs are added in this order, and m_lists follows it: Projects, Users, Teams, project
    // Status, result Status, Debug messages, then Other message filters.
    AddListSheet("tabProjects", N_("Projects"), m_filters.Projects());
    AddListSheet("tabUsers", N_("Users"), m_filters.Users());
    AddListSheet("tabTeams", N_("Teams"), m_filters.Teams());
    AddListSheet("tabProjectStatus", N_("Status"), m_filters.ProjectStatus(), &ProjectStateLabel);
    AddListSheet("tabResultStatus", N_("Status"), m_filters.ResultStatus(), &TaskStateLabel);
    // AddListSheet returns its page, so the note goes into the same layout as the Debug list.
    AddDebugNote(AddListSheet("tabDebug", N_("Debug messages"), m_filters.Debug()));
    AddMessagesSheet();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Tr("&Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    buttons->addButton(Tr("&Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
    QPushButton* apply = buttons->addButton(Tr("A&pply"), QDialogButtonBox::ApplyRole);
    apply->setObjectName(QStringLiteral("btnApply"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TFilterWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TFilterWindow::reject);
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_sheets);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a single border: not resized
    // The lists are filled here so the window is complete even before Prepare runs.
    FillLists();
}

QWidget* TFilterWindow::AddListSheet(const char* name, const char* caption, TFilterList& filter,
                                     const char* (*label)(int))
{
    auto* page = new QWidget(m_sheets);
    page->setObjectName(QString::fromLatin1(name));
    auto* list = new QListWidget(page);
    // `name + 3` skips the first three characters, so every name passed in must start with "tab":
    // "tabProjects" gives "listProjects".
    list->setObjectName(QStringLiteral("list") + QString::fromLatin1(name + 3));
    connect(list, &QListWidget::itemChanged, this, &TFilterWindow::ItemChanged);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(list);
    auto* row = new QHBoxLayout;
    auto* invert = new QPushButton(Tr("Invert selection"), page);
    invert->setObjectName(QStringLiteral("btnInvert"));
    auto* all = new QPushButton(Tr("Select all"), page);
    all->setObjectName(QStringLiteral("btnSelectAll"));
    // The buttons act on whichever sheet is current, not on the page they were built for. Only the
    // current page's buttons can be clicked, so the two are the same.
    connect(invert, &QPushButton::clicked, this, [this] { ChangeActiveList(true); });
    connect(all, &QPushButton::clicked, this, [this] { ChangeActiveList(false); });
    row->addWidget(invert);
    row->addWidget(all);
    row->addStretch();
    layout->addLayout(row);
    m_sheets->addTab(page, Tr(caption));
    // The sheet keeps the address of `filter`, so each list must live as long as the window.
    m_lists.push_back({page, list, &filter, label});
    return page;
}

void TFilterWindow::AddDebugNote(QWidget* page)
{
    // The cast relies on `page` coming from AddListSheet, which gives it a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    auto* note =
        new QLabel(Tr("For more informations about client debug messages you can look at the BOINC website:"), page);
    note->setWordWrap(true);
    const QString address = QString::fromLatin1(kDebugMessagesAddress);
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()), page);
    link->setObjectName(QStringLiteral("lblDebugLink"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(link, &QLabel::linkActivated, this, [](const QString& url) { OpenDesktopAddress(url); });
    // The list sits at layout index 0. Inserting at 1 and 2 puts the note and the link between the
    // list and the button row, which moves to index 3.
    layout->insertWidget(1, note);
    layout->insertWidget(2, link);
}

void TFilterWindow::AddMessagesSheet()
{
    // This sheet is not in m_lists, so ActiveSheet, ItemChanged and ListOf never see it.
    m_messagesPage = new QWidget(m_sheets);
    m_messagesPage->setObjectName(QStringLiteral("tabOtherMessages"));
    m_messagesCount = new QSpinBox(m_messagesPage);
    m_messagesCount->setObjectName(QStringLiteral("editMessagesCount"));
    // A stored MessageCount outside 1–10000 is clamped when FillLists sets the value.
    m_messagesCount->setRange(1, 10000);
    m_clientWarnings = new QCheckBox(Tr("Show only client warnings"), m_messagesPage);
    m_clientWarnings->setObjectName(QStringLiteral("checkClientWarnings"));
    connect(m_clientWarnings, &QCheckBox::toggled, this, [this](bool on) {
        // When FillLists sets the box, the change is not written back and no signal is emitted.
        // Only a click by the user goes live.
        if (!m_filling) {
            m_filters.OnlyClientWarnings = on;
            emit filtersChanged();
        }
    });
    auto* layout = new QFormLayout(m_messagesPage);
    layout->addRow(Tr("Number of visible messages"), m_messagesCount);
    layout->addRow(m_clientWarnings);
    m_sheets->addTab(m_messagesPage, Tr("Other message filters"));
}

void TFilterWindow::Prepare(TFilterView view)
{
    const QStringList shown = SheetsFor(view);
    int first = -1;
    // `first` keeps the lowest visible index. For fvTasks the visible tabs are 0 (Projects) and 4
    // (result Status), so tab 0 becomes current.
    for (int i = 0; i < m_sheets->count(); ++i) {
        const bool visible = shown.contains(m_sheets->widget(i)->objectName());
        m_sheets->setTabVisible(i, visible);
        first = first < 0 && visible ? i : first;
    }
    if (first >= 0) {
        m_sheets->setCurrentIndex(first);
    }
    // The filters are loaded before FillLists runs, so changes left from a cancelled showing are
    // replaced. m_computers may still be null if SetComputers was never called.
    m_filters.Load(m_computers);
    FillLists();
}

bool TFilterWindow::Edit(TFilterView view)
{
    Prepare(view);
    // exec blocks until the window closes. Accept reaches Apply through accept(); Cancel writes
    // nothing.
    return exec() == QDialog::Accepted;
}

void TFilterWindow::FillLists()
{
    // Clearing the lists, adding items and setting check states all raise itemChanged. With the
    // flag set, ItemChanged ignores them.
    m_filling = true;
    for (const TSheet& sheet : m_lists) {
        sheet.list->clear();
        const TFilterList& filter = *sheet.filter;
        for (std::size_t i = 0; i < filter.Count(); ++i) {
            const QString text =
                sheet.label != nullptr ? Tr(sheet.label(static_cast<int>(i))) : ToQString(filter.Name(i));
            auto* item = new QListWidgetItem(text, sheet.list);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(filter.Checked(i) ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_messagesCount->setValue(m_filters.MessageCount);
    m_clientWarnings->setChecked(m_filters.OnlyClientWarnings);
    m_filling = false;
}

void TFilterWindow::ItemChanged(QListWidgetItem* item)
{
    // FillLists adds items in filter order, so a row number is also the filter index. The bounds
    // check only keeps the index valid if the two get out of step.
    if (m_filling || item == nullptr) {
        return;
    }
    for (const TSheet& sheet : m_lists) {
        if (sheet.list != item->listWidget()) {
            continue;
        }
        const int row = sheet.list->row(item);
        if (row >= 0 && static_cast<std::size_t>(row) < sheet.filter->Count()) {
            sheet.filter->SetChecked(static_cast<std::size_t>(row), item->checkState() == Qt::Checked);
            emit filtersChanged();
        }
        // The first list that owns the item ends the search, even when its row is out of range.
        return;
    }
}

const TFilterWindow::TSheet* TFilterWindow::ActiveSheet() const
{
    // On the messages sheet no entry matches, so the result is null and ChangeActiveList does
    // nothing.
    const QWidget* page = m_sheets->currentWidget();
    for (const TSheet& sheet : m_lists) {
        if (sheet.page == page) {
            return &sheet;
        }
    }
    return nullptr;
}

void TFilterWindow::ChangeActiveList(bool invert)
{
    const TSheet* sheet = ActiveSheet();
    if (sheet == nullptr) {
        return;
    }
    if (invert) {
        // The filter changes first. The ticks are then copied from it, so the list shows the state
        // the filter keeps.
        sheet->filter->Invert();
    } else {
        sheet->filter->CheckAll();
    }
    m_filling = true;
    // The loop is bounded by both counts, so a list and a filter of different lengths never index
    // past either one.
    for (int row = 0; row < sheet->list->count() && static_cast<std::size_t>(row) < sheet->filter->Count(); ++row) {
        sheet->list->item(row)->setCheckState(sheet->filter->Checked(static_cast<std::size_t>(row)) ? Qt::Checked
                                                                                                    : Qt::Unchecked);
    }
    m_filling = false;
    // m_filling kept ItemChanged quiet during the loop, so one signal covers the whole change.
    emit filtersChanged();
}

bool TFilterWindow::Apply()
{
    // The spin box reaches the filters only here. The warnings box is already live and is simply
    // copied again.
    m_filters.MessageCount = m_messagesCount->value();
    m_filters.OnlyClientWarnings = m_clientWarnings->isChecked();
    const bool saved = m_filters.Save();
    // A failed write is logged, but the switches are still saved and the views still rebuilt. Only
    // the return value reports the failure.
    if (!saved) {
        LogAdd({}, StrFormat(_("Couldn't write %s"), m_filters.FileName().c_str()), llError);
    }
    // With no settings object the switches are not written.
    if (m_settings != nullptr) {
        m_filters.SaveSwitches(*m_settings);
    }
    emit filtersChanged();
    return saved;
}

void TFilterWindow::accept()
{
    // The window closes even when Apply could not write the file.
    Apply();
    QDialog::accept();
}

int TFilterWindow::MessageCount() const
{
    // While the window is open the views follow the spin box before it is applied. For example, a
    // stored 500 and a box set to 50 give 50 until the window closes; after Cancel, the stored 500
    // counts again.
    return isVisible() ? m_messagesCount->value() : m_filters.MessageCount;
}

QListWidget* TFilterWindow::ListOf(const QString& sheetName) const
{
    for (const TSheet& sheet : m_lists) {
        // The match is on the page's object name, such as "tabDebug". The name of the list itself,
        // "listDebug", does not match.
        if (sheet.page->objectName() == sheetName) {
            return sheet.list;
        }
    }
    return nullptr;
}

QAction* TFilterWindow::MakeUseAction(TFilterView view, QObject* parent)
{
    auto* action = new QAction(Tr("Use filter"), parent);
    action->setCheckable(true);
    // The action is set before the connection exists, so this first state emits nothing.
    action->setChecked(m_filters.UseFilter(view));
    connect(action, &QAction::toggled, this, [this, view](bool on) {
        // A signal is emitted only when the switch really changes value.
        if (m_filters.UseFilter(view) != on) {
            m_filters.SetUseFilter(view, on);
            emit filtersChanged();
        }
    });
    return action;
}

QAction* TFilterWindow::MakeEditAction(TFilterView view, QObject* parent)
{
    auto* action = new QAction(Tr("Edit filter"), parent);
    // Edit's result is dropped here. Only Apply, through accept, decides whether anything is
    // written.
    connect(action, &QAction::triggered, this, [this, view] { Edit(view); });
    return action;
}

} // namespace hm
