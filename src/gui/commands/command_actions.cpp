/*
 * Builds the command toolbars, the "Commands" menu and the "Local client" menu, and runs their
 * commands. Each action made by Make carries its TCommandKind as data and, when triggered, goes
 * through Trigger. There the resolver turns the focused grid row and the computers panel's
 * selection into a plan, the asker shows its message or questions, and the runner queues the
 * requests. A 100 ms timer then polls the runner until Collect reports nothing left. EnableForTab
 * sets per-tab flags that FocusChanged narrows from the focused row, so Build must run before
 * either of them, since both dereference the actions it creates.
 */
#include "gui/commands/command_actions.h"

#include "core/computers/computer.h"
#include "core/computers/computers.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/log.h"
#include "core/log/logging.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/computers/computers_tree.h"
#include "gui/dialogs/proxy_dialog.h"
#include "gui/foundation/asker.h"
#include "gui/foundation/desktop_links.h"
#include "gui/foundation/qt_text.h"
#include "gui/foundation/tool_bar.h"
#include "gui/grid/column_id.h"
#include "gui/grid/grid_model.h"
#include "gui/grid/hivemeter_vst.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <charconv>

namespace hm {

namespace {

// Used as the duration of the last item of each mode menu, which sends mkNever for this long.
constexpr int kSnooze = 3600; // seconds: "for 1 hour"

// Lets callers pass the result of a FindByID straight in: no computer gives no state, so the chain
// needs a single null check.
const TStateContainer* StateOf(const TComputer* computer)
{
    return computer != nullptr ? computer->State() : nullptr;
}

// Parses the whole text as a decimal int and gives 0 for an empty text, a trailing character or an
// out-of-range number, e.g. "12" gives 12, while "12a" and "" give 0.
int NumberOf(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The link item of the website submenu: caption, hint with the address, the address as data.
QAction* LinkItem(QMenu& menu, const std::string& caption, const std::string& description, const std::string& url)
{
    QAction* item = menu.addAction(ToQString(caption));
    const QString address = ToQString(url);
    item->setData(address);
    // The hint reads "description | address", or only the address when there is no description;
    // the tooltip below copies it, and OpenLink opens the address kept as data.
    item->setStatusTip(description.empty() ? address : ToQString(description) + QStringLiteral(" | ") + address);
    item->setToolTip(item->statusTip());
    return item;
}

} // namespace

TCommandActions::TCommandActions(TComputers& computers, const THMPreferences& preferences, TThreadQueue& jobs,
                                 TComputersTree& tree, TAsker& asker, QMainWindow& window)
    : QObject(&window), m_computers(computers), m_preferences(preferences), m_tree(tree), m_asker(asker),
      m_window(window), m_resolver(computers, preferences), m_runner(computers, jobs)
{
    // The timer is not started here; Trigger and SetLocalMode start it after handing requests to
    // the runner, and Collect stops it.
    m_collect.setInterval(100);
    connect(&m_collect, &QTimer::timeout, this, &TCommandActions::Collect);
}

TCommandActions::~TCommandActions() = default;

QAction* TCommandActions::Make(const char* name, const QString& caption, TCommandAction action, TCommandKind tag,
                               std::int32_t duration, const QString& hint)
{
    // Parented to this object, so the actions live as long as the command set; the kind goes into
    // the data as an int.
    auto* item = new QAction(caption, this);
    item->setObjectName(QString::fromLatin1(name));
    item->setData(static_cast<int>(tag));
    if (!hint.isEmpty()) {
        item->setToolTip(hint);
        item->setStatusTip(hint);
    }
    // The lambda keeps action, kind and duration by value, so each trigger replays the same
    // command through Trigger.
    connect(item, &QAction::triggered, this, [this, action, tag, duration] { Trigger(action, tag, duration); });
    // Registers the name for Action; a later action with the same name would replace this entry.
    m_byName[item->objectName()] = item;
    return item;
}

QMenu* TCommandActions::AddHead(QToolBar& toolbar, QAction* head)
{
    auto* menu = new QMenu(head->text(), &m_window);
    head->setMenu(menu);
    toolbar.addAction(head);
    // MenuButtonPopup splits the button: its face runs the head's command and its arrow opens the
    // menu. This applies only when the toolbar shows the head as a QToolButton.
    if (auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(head))) {
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    return menu;
}

QAction* TCommandActions::Action(const QString& name) const
{
    const auto it = m_byName.find(name);
    return it != m_byName.end() ? it->second : nullptr;
}

void TCommandActions::Build()
{
    // The builders create the actions, lists and "Local client" menu that the "Commands" menu
    // below collects, so they must run first.
    BuildHosts();
    BuildProjects();
    BuildWork();
    BuildTransfers();
    BuildLocalClient();

    menuCommands = new QMenu(Tr("&Commands"), &m_window);
    menuCommands->setObjectName(QStringLiteral("menuCommands"));
    const auto submenu = [this](const QString& caption, const QList<QAction*>& actions) {
        QMenu* menu = menuCommands->addMenu(caption);
        menu->addActions(actions);
    };
    submenu(Tr("Projects"), QList<QAction*>{actAttachProjectWizard} + m_projectActions);
    submenu(Tr("Work"), m_workActions);
    submenu(Tr("Transfers"), m_transferActions);
    submenu(Tr("Hosts"), m_hostActions + QList<QAction*>{actConfigDialog, actAccountManagerWizard});
    menuCommands->addSeparator();
    menuCommands->addMenu(menuLocalClient);
}

void TCommandActions::BuildProjects()
{
    toolbarProjects = MakeToolbar(m_window, "toolbarProjects", Tr("Projects"));
    actAttachProjectWizard = MakeAction(this, "actAttachProjectWizard", Tr("Attach a project"),
                                        Tr("Attach a project to one or more computers"));
    actAttachProjectWizard->setIconText(Tr("Attach"));
    toolbarProjects->addAction(actAttachProjectWizard);
    menuVisitProject = new QMenu(Tr("Visit project website"), &m_window);
    menuVisitProject->setObjectName(QStringLiteral("menuVisitProject"));
    // Stays disabled until FocusChanged finds a website or an account manager for the focused row.
    menuVisitProject->setEnabled(false);
    QAction* visit = menuVisitProject->menuAction();
    visit->setObjectName(QStringLiteral("actOpenLink"));
    // The head opens the project's master address, which FocusChanged stores as its data; it opens
    // nothing while that data is empty.
    connect(visit, &QAction::triggered, this, [this, visit] { OpenLink(*visit); });
    connect(menuVisitProject, &QMenu::triggered, this, [this](QAction* item) {
        // Submenu items open their own address; the head is skipped here because its own
        // connection above already handles it.
        if (item != menuVisitProject->menuAction()) {
            OpenLink(*item);
        }
    });
    toolbarProjects->addAction(visit);
    if (auto* button = qobject_cast<QToolButton*>(toolbarProjects->widgetForAction(visit))) {
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    m_projectActions.push_back(visit);

    struct THead
    {
        const char* caption;
        TCommandKind tag;
    };
    // Each entry makes a head that sends its command, plus two menu items with the same kind for
    // "the selected project" and "all projects" at the selected computers.
    static constexpr THead heads[] = {
        {N_("Update"), ckUpdate},
        {N_("Suspend"), ckSuspend},
        {N_("Resume"), ckResume},
        {N_("Enable work buffer"), ckAllowMoreWork},
        {N_("Disable work buffer"), ckNoMoreWork},
        {N_("Reset"), ckReset},
        {N_("Detach"), ckDetach},
    };
    for (const THead& head : heads) {
        // Names derive from the kind's number, e.g. a kind of 5 gives actRpcProject5,
        // actRpcProjectSel5 and actRpcProjectsSel5.
        const std::string tag = std::to_string(head.tag);
        QAction* item = Make(("actRpcProject" + tag).c_str(), Tr(head.caption), TCommandAction::Project, head.tag);
        QMenu* menu = AddHead(*toolbarProjects, item);
        menu->addAction(Make(("actRpcProjectSel" + tag).c_str(), Tr("the selected project at all selected computers"),
                             TCommandAction::ProjectSel, head.tag));
        menu->addAction(Make(("actRpcProjectsSel" + tag).c_str(), Tr("all projects at all selected computers"),
                             TCommandAction::ProjectsSel, head.tag));
        // Only the head joins the list, so EnableForTab and the context menus handle heads, not
        // the submenu items.
        m_projectActions.push_back(item);
        if (head.tag == ckDetach) {
            // Kept so FocusChanged can disable Detach for a project attached through an account
            // manager.
            m_detach = item;
        }
    }
}

void TCommandActions::BuildWork()
{
    toolbarResults = MakeToolbar(m_window, "toolbarResults", Tr("Work"));
    // Kind 0 and kind 1 of ShowGraphics tell the window apart from fullscreen.
    m_show = Make("actRpcShowGraphics0", Tr("Show"), TCommandAction::ShowGraphics, TCommandKind{0}, 0,
                  Tr("Show graphics window"));
    m_showFull =
        Make("actRpcShowGraphics1", Tr("Show graphics fullscreen"), TCommandAction::ShowGraphics, TCommandKind{1});
    AddHead(*toolbarResults, m_show)->addAction(m_showFull);
    // The fullscreen item stays out of the list, which is why EnableForTab and FocusChanged enable
    // it on their own.
    m_workActions = {m_show};
    for (const auto& [name, caption, tag] :
         {std::tuple{"actRpcResult4", N_("Suspend"), ckSuspend}, std::tuple{"actRpcResult5", N_("Resume"), ckResume},
          std::tuple{"actRpcResult7", N_("Abort"), ckAbort}}) {
        QAction* item = Make(name, Tr(caption), TCommandAction::Result, tag);
        toolbarResults->addAction(item);
        m_workActions.push_back(item);
    }
}

void TCommandActions::BuildTransfers()
{
    toolbarTransfers = MakeToolbar(m_window, "toolbarTransfers", Tr("Transfers"));
    m_retry = Make("actRpcTransfer6", Tr("Retry"), TCommandAction::Transfer, ckRetry);
    // Unlike Retry and Abort, FocusChanged never touches this item, so on the Transfers tab it
    // stays enabled even without a focused file.
    QAction* all = Make("actRpcTransferAll6", Tr("Retry all transfers"), TCommandAction::TransferAll, ckRetry);
    AddHead(*toolbarTransfers, m_retry)->addAction(all);
    m_abortTransfer = Make("actRpcTransfer7", Tr("Abort"), TCommandAction::Transfer, ckAbort);
    toolbarTransfers->addAction(m_abortTransfer);
    m_transferActions = {m_retry, all, m_abortTransfer};
}

void TCommandActions::BuildHosts()
{
    toolbarHosts = MakeToolbar(m_window, "toolbarHosts", Tr("Hosts"));
    // Builds a menu of the three modes from mkAlways to mkNever, with captions in that order, plus
    // a snooze item that sends mkNever for kSnooze seconds.
    const auto modeMenu = [this](const QString& caption, const char* name, TCommandAction action,
                                 const std::array<const char*, 3>& captions, const char* snooze) {
        auto* menu = new QMenu(caption, &m_window);
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        for (int mode = mkAlways; mode <= mkNever; ++mode) {
            // Item names are the base name plus the mode number, and the snooze item gets the
            // suffix "Hour".
            menu->addAction(Make((std::string(name) + std::to_string(mode)).c_str(), Tr(captions[mode - 1]), action,
                                 TCommandKind{mode}));
        }
        menu->addSeparator();
        menu->addAction(Make((std::string(name) + "Hour").c_str(), Tr(snooze), action, TCommandKind{mkNever}, kSnooze));
        QAction* head = menu->menuAction();
        toolbarHosts->addAction(head);
        if (auto* button = qobject_cast<QToolButton*>(toolbarHosts->widgetForAction(head))) {
            // InstantPopup makes a click open the menu, since the head itself sends no command.
            button->setPopupMode(QToolButton::InstantPopup);
        }
        // Only the head joins the host actions, not the mode items.
        m_hostActions.push_back(head);
    };
    modeMenu(Tr("Run mode"), "actRpcSetRunMode", TCommandAction::SetRunMode,
             {N_("always on"), N_("based on preferences"), N_("suspended")}, N_("suspended for 1 hour"));
    QAction* benchmarks = Make("actRpcRunBenchmark", Tr("Benchmarks"), TCommandAction::RunBenchmark, ckRunBenchmark);
    toolbarHosts->addAction(benchmarks);
    m_hostActions.push_back(benchmarks);
    // The dialog and wizard actions are not host actions: they are added to the "Hosts" submenu in
    // Build and never disabled here.
    actConfigDialog = MakeAction(this, "actConfigDialog", Tr("Client configuration"),
                                 Tr("Edit the configuration of the BOINC clients"));
    toolbarHosts->addAction(actConfigDialog);
    modeMenu(Tr("Network mode"), "actRpcSetNetMode", TCommandAction::SetNetworkMode,
             {N_("always active"), N_("based on preferences"), N_("suspended")}, N_("suspended for 1 hour"));
    QAction* proxy = Make("actRpcSetProxy", Tr("Proxy server"), TCommandAction::SetProxy, ckSetProxy);
    QAction* retry =
        Make("actRpcRetryCommunication", Tr("Retry communication"), TCommandAction::RetryCommunication,
             ckRetryCommunication, 0, Tr("Report finished tasks, update projects and get more work when needed"));
    toolbarHosts->addAction(proxy);
    toolbarHosts->addAction(retry);
    m_hostActions.push_back(proxy);
    m_hostActions.push_back(retry);
    actAccountManagerWizard = MakeAction(this, "actAccountManagerWizard", Tr("Account manager"),
                                         Tr("Attach, update or detach an account manager"));
    toolbarHosts->addAction(actAccountManagerWizard);
}

void TCommandActions::BuildLocalClient()
{
    menuLocalClient = new QMenu(Tr("Local &client"), &m_window);
    menuLocalClient->setObjectName(QStringLiteral("smenuLocalClient"));
    // These items bypass Make and Trigger: they send their mode straight to the local client, with
    // no plan or questions.
    const auto add = [this](const char* name, const char* caption, bool run, int mode) {
        QAction* item = menuLocalClient->addAction(Tr(caption));
        item->setObjectName(QString::fromLatin1(name) + QString::number(mode));
        item->setCheckable(true);
        // The data holds the mode, which UpdateLocalClientMenu compares with the client's current
        // mode to check the item.
        item->setData(mode);
        connect(item, &QAction::triggered, this, [this, run, mode] { SetLocalMode(run, mode); });
        m_byName[item->objectName()] = item;
    };
    add("actClientRunMode", N_("&Run always"), true, mkAlways);
    add("actClientRunMode", N_("Run based on &preferences"), true, mkAuto);
    add("actClientRunMode", N_("&Suspend"), true, mkNever);
    menuLocalClient->addSeparator();
    add("actClientNetMode", N_("&Network access always available"), false, mkAlways);
    add("actClientNetMode", N_("Network access &based on preferences"), false, mkAuto);
    add("actClientNetMode", N_("Network &access suspended"), false, mkNever);
    // Refreshing on aboutToShow keeps the checks current without tracking mode changes.
    connect(menuLocalClient, &QMenu::aboutToShow, this, &TCommandActions::UpdateLocalClientMenu);
}

void TCommandActions::UpdateLocalClientMenu()
{
    TComputer* local = m_computers.LocalClient();
    // With no local client the modes are mkUnknown and every item is disabled.
    const int run = local != nullptr ? local->run_mode() : mkUnknown;
    const int network = local != nullptr ? local->network_mode() : mkUnknown;
    for (QAction* item : menuLocalClient->actions()) {
        if (item->isSeparator()) {
            continue;
        }
        item->setEnabled(local != nullptr);
        // The name prefix tells a run item from a network item, so each is compared with its own
        // mode.
        const bool runItem = item->objectName().startsWith(QStringLiteral("actClientRunMode"));
        item->setChecked(item->data().toInt() == (runItem ? run : network));
    }
}

void TCommandActions::SetLocalMode(bool run, std::int32_t mode)
{
    // Looked up again because the local client may be gone since the menu was shown.
    TComputer* local = m_computers.LocalClient();
    if (local == nullptr) {
        return;
    }
    // A single target holding one request, named like the matching "Hosts" menu command.
    TComputerRequests target{local->ID(), local->Name(), {}};
    target.requests.emplace_back(run ? TCommandRequest::RunMode : TCommandRequest::NetworkMode, mode);
    m_runner.Run(TCommandResolver::CommandName(run ? TCommandAction::SetRunMode : TCommandAction::SetNetworkMode,
                                               TCommandKind{mode}),
                 {target});
    m_collect.start();
}

QList<QAction*> TCommandActions::ContextActions(const std::string& layout) const
{
    // The Messages tab shares the project commands; an unknown or empty layout gets no context
    // actions.
    if (layout == "Projects" || layout == "Messages") {
        return m_projectActions;
    }
    if (layout == "Tasks") {
        return m_workActions;
    }
    if (layout == "Transfers") {
        return m_transferActions;
    }
    if (layout == "Hosts") {
        return m_hostActions;
    }
    return {};
}

void TCommandActions::EnableForTab(const std::string& layout)
{
    // Project commands are allowed on every tab that shows a project column, and FocusChanged then
    // narrows them. Host actions are never touched here, so they stay enabled on every tab.
    m_tabProjects = layout == "Projects" || layout == "Tasks" || layout == "Transfers" || layout == "Messages";
    m_tabWork = layout == "Tasks";
    m_tabTransfers = layout == "Transfers";
    for (QAction* item : m_projectActions) {
        item->setEnabled(m_tabProjects);
    }
    for (QAction* item : m_workActions) {
        item->setEnabled(m_tabWork);
    }
    m_showFull->setEnabled(m_tabWork);
    for (QAction* item : m_transferActions) {
        item->setEnabled(m_tabTransfers);
    }
    FocusChanged();
}

TCommandRow TCommandActions::FocusedRow() const
{
    TCommandRow row;
    THivemeterVST* grid = m_activeGrid ? m_activeGrid() : nullptr;
    const int index = grid != nullptr ? grid->FocusedIndex() : -1;
    // Without a grid or a focused row the row is returned with present unset.
    if (index < 0) {
        return row;
    }
    const TGridModel& model = grid->Model();
    row.present = true;
    row.computer = model.FindObject(colComputer, index);
    // The grid's project text is a fallback; the state's project, when found, replaces it and adds
    // its master address.
    row.projectName = std::string(model.FindSortText(colProject, index));
    if (const TStateContainer* state = StateOf(m_computers.FindByID(row.computer))) {
        if (const TProject* project = state->projects.FindByID(model.FindObject(colProject, index))) {
            row.projectUrl = project->master_url;
            row.projectName = project->project_name;
        }
    }
    row.result = std::string(model.FindSortText(colResult, index));
    row.file = std::string(model.FindSortText(colFile, index));
    // "---" is the grid's text for an empty file cell and becomes an empty name.
    if (row.file == "---") {
        row.file.clear();
    }
    // Only a projects row counts its computers there.
    if (grid->LayoutName() == "Projects") {
        row.hosts = NumberOf(model.FindSortText(colHost, index));
    }
    return row;
}

TPanelSelection TCommandActions::PanelSelection() const
{
    TPanelSelection selection;
    const QList<QTreeWidgetItem*> nodes = m_tree.selectedItems();
    // Counts every selected node, including those that are neither a computer nor "All computers".
    selection.nodes = static_cast<std::size_t>(nodes.size());
    for (const QTreeWidgetItem* node : nodes) {
        if (node == m_tree.AllComputersNode()) {
            selection.all = true;
        } else if (TComputer* computer = m_tree.ComputerOfNode(node)) {
            selection.computers.push_back(computer->ID());
        }
    }
    // Filled only when the tree reports exactly one selected computer.
    if (TComputer* single = m_tree.SingleSelectedComputer()) {
        selection.single = single->ID();
    }
    return selection;
}

void TCommandActions::Trigger(TCommandAction action, TCommandKind tag, std::int32_t duration)
{
    TCommandPlan plan = m_resolver.Plan(action, tag, FocusedRow(), PanelSelection(), duration);
    // A message replaces the command: it is shown and nothing runs.
    if (plan.message) {
        m_asker.Tell(plan.message->kind == TCommandMessage::Warning ? TAsker::Warning : TAsker::Information,
                     ToQString(plan.message->text));
        return;
    }
    // The plan may end with no message, e.g. when it has nothing to do.
    if (plan.ended) {
        return;
    }
    // Each question must be confirmed in turn, and the first refusal cancels the command.
    for (const std::string& question : plan.questions) {
        if (!m_asker.Confirm(ToQString(question))) {
            return;
        }
    }
    if (action == TCommandAction::SetProxy) {
        TProxyDialog dialog(&m_window);
        // The dialog opens with the client's current proxy when the plan has one.
        if (plan.currentProxy) {
            dialog.Assign(*plan.currentProxy);
        }
        dialog.SetTarget(ToQString(plan.targetName));
        // Cancelling the proxy dialog cancels the command.
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        plan.proxy = dialog.Proxy();
    }
    // Refreshes ran while the questions were open: the targets are looked up now.
    m_runner.Run(TCommandResolver::CommandName(action, tag), m_resolver.Targets(plan));
    // Starts polling for the queued command's results.
    m_collect.start();
}

void TCommandActions::Collect()
{
    // Every 100 ms; once the runner returns false the timer stops until the next command starts
    // it.
    if (!m_runner.Collect()) {
        m_collect.stop();
    }
}

void TCommandActions::OpenLink(const QAction& action)
{
    const QString address = action.data().toString();
    // Empty data, as on the website head with no site, opens nothing.
    if (address.isEmpty()) {
        return;
    }
    LogAdd({}, StrFormat(_("Opening %s"), ToUtf8(address).c_str()));
    OpenDesktopAddress(address);
}

void TCommandActions::FocusChanged()
{
    const TCommandRow row = FocusedRow();
    // The focused row's computer, else the one computer selected in the panel.
    TComputer* computer = row.present ? m_computers.FindByID(row.computer) : nullptr;
    if (computer == nullptr) {
        computer = m_tree.SingleSelectedComputer();
    }
    const TStateContainer* state = StateOf(computer);
    const TProject* project = nullptr;
    const TResult* result = nullptr;
    if (state != nullptr && row.present) {
        // A known master address is matched exactly; otherwise the project is looked up by its
        // name.
        project = !row.projectUrl.empty() ? state->projects.FindByUrl(row.projectUrl)
                                          : state->projects.FindByProjectName(row.projectName);
        result = row.result.empty() ? nullptr : state->results.FindByName(row.result);
    }

    // The website submenu: the row's project, else the first of that name on any computer.
    const TProject* site = project;
    // Searches only when the row's computer lacks the project, and takes the first match in the
    // computers' order.
    for (std::size_t i = 0; site == nullptr && row.present && !row.projectName.empty() && i < m_computers.Count();
         ++i) {
        if (const TStateContainer* other = StateOf(m_computers.Items(i))) {
            site = other->projects.FindByProjectName(row.projectName);
        }
    }
    // Rebuilt on every focus change; the pointer is reset because clear removes the account
    // manager's link with the rest of the items.
    menuVisitProject->clear();
    m_accountManagerSite = nullptr;
    QAction* visit = menuVisitProject->menuAction();
    if (site != nullptr) {
        const QString url = ToQString(site->master_url);
        visit->setData(url);
        visit->setStatusTip(ToQString(TranslatedFormat(N_("Visit %s website"), site->ProjectName().c_str())) +
                            QStringLiteral(" | ") + url);
        for (const TGuiUrl& link : site->gui_urls) {
            LinkItem(*menuVisitProject, _(link.name.c_str()), _(link.description.c_str()), link.url);
        }
        if (site->gui_urls.empty()) {
            menuVisitProject->addAction(Tr("(no other URL)"))->setEnabled(false);
        }
    } else {
        visit->setData(QVariant());
        visit->setStatusTip({});
    }
    bool enableSite = site != nullptr;
    // The account manager's link is shown only for an active computer whose state names its
    // address, and it enables the submenu even when no project site was found.
    if (computer != nullptr && computer->Active() && state != nullptr && state->acct_mgr_info &&
        !state->acct_mgr_info->acct_mgr_url.empty()) {
        menuVisitProject->addSeparator();
        m_accountManagerSite =
            LinkItem(*menuVisitProject, state->acct_mgr_info->acct_mgr_name, {}, state->acct_mgr_info->acct_mgr_url);
        m_accountManagerSite->setObjectName(QStringLiteral("menuAccMgrSite"));
        enableSite = true;
    }
    // The tab still gates the submenu: a site or account manager alone doesn't enable it.
    menuVisitProject->setEnabled(m_tabProjects && enableSite);

    // Graphics only for a task that runs or waits to and has some.
    bool graphics = true;
    // With no focused task, "Show" stays enabled on the Tasks tab; a task needs a running,
    // unpreempted task that supports graphics.
    if (result != nullptr) {
        graphics = result->active_task && result->active_task->scheduler_state != ssPreempted &&
                   result->active_task->supports_graphics;
    }
    m_show->setEnabled(m_tabWork && graphics);
    m_showFull->setEnabled(m_tabWork && graphics);
    // Retry and Abort need a focused file, so an empty name or "---" disables them.
    m_retry->setEnabled(m_tabTransfers && !row.file.empty());
    m_abortTransfer->setEnabled(m_tabTransfers && !row.file.empty());
    // Enabled when no project was found; only a project attached through an account manager
    // disables it.
    m_detach->setEnabled(m_tabProjects && (project == nullptr || !project->attached_via_acct_mgr));
}

} // namespace hm
