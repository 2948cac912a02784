#pragma once

#include "core/model/proxy_info.h"
#include "core/rpc/rpc_request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hm {

class TComputer;
class TComputers;
class THMPreferences;
class TProject;

// Which command the user triggered; the menu item's tag (a TCommandKind) says what it does.
enum class TCommandAction
{
    Project,            // the focused row's project
    ProjectSel,         // the focused row's project on the selected computers
    ProjectsSel,        // every project on the selected computers
    Result,             // the focused task
    ShowGraphics,       // the focused task's graphics (tag 1: full screen)
    Transfer,           // the focused file transfer
    TransferAll,        // every file transfer under way on the targets
    RunBenchmark,
    RetryCommunication,
    SetRunMode,         // tag: the mode
    SetNetworkMode,     // tag: the mode
    SetProxy,
};

// What the focused row of the visible grid names. A field the row lacks stays empty.
struct TCommandRow
{
    bool present = false;       // the grid has a focused row
    std::uint64_t computer = 0; // the row's computer (TComputer::ID)
    std::string projectUrl;     // the row's project record; empty where the row holds a name only
    std::string projectName;    // the project column's text
    std::string result;         // the task's name
    std::string file;           // the transfer's file name
    int hosts = 0;              // the computers a folded projects row stands for
};

// The computers panel's selection.
struct TPanelSelection
{
    std::size_t nodes = 0;               // selected nodes, "all computers" included
    bool all = false;                    // the "all computers" node is selected
    std::vector<std::uint64_t> computers; // the computers of the selected nodes, in tree order
    std::uint64_t single = 0;            // the computer of the only selected node

    bool None() const { return nodes == 0; }
};

// One request to one client.
struct TCommandRequest
{
    enum TKind
    {
        Project,          // operation on projectUrl
        Task,             // operation on the task `name` of projectUrl
        Transfer,         // operation on the file `name` of projectUrl
        ShowGraphics,     // operation: 1 full screen
        RunBenchmarks,
        NetworkAvailable,
        RunMode,          // operation: the mode, for `duration` seconds when above 0
        NetworkMode,
        Proxy,
    };

    explicit TCommandRequest(TKind what = Project, std::int32_t op = ckNone, std::string url = {},
                             std::string object = {}, std::int32_t seconds = 0)
        : kind(what), operation(op), projectUrl(std::move(url)), name(std::move(object)), duration(seconds)
    {}

    TKind kind;
    std::int32_t operation;
    std::string projectUrl;
    std::string name;
    std::int32_t duration;
    TProxyInfo proxy;

    friend bool operator==(const TCommandRequest&, const TCommandRequest&) = default;
};

// What one computer is sent, in order.
struct TComputerRequests
{
    std::uint64_t computer = 0;
    std::string name;
    std::vector<TCommandRequest> requests;
};

// How the user is told something that ends a command.
struct TCommandMessage
{
    enum TKind
    {
        Information,
        Warning,
    };
    TKind kind = Information;
    std::string text; // translated
};

// A command as it stands before the user answers: the questions to ask (Yes/No, in order; No to
// any ends the command), a message to show instead, and what the targets are found from once the
// answers are in. Errors found while planning are logged at once.
struct TCommandPlan
{
    TCommandAction action = TCommandAction::Project;
    TCommandKind tag = ckNone;
    bool ended = false; // nothing is sent (the reason is logged or in `message`)
    std::optional<TCommandMessage> message;
    std::vector<std::string> questions; // translated

    // What the targets are resolved from.
    std::uint64_t computer = 0;       // the one computer of a row command
    bool allUsable = false;           // every usable computer
    std::vector<std::uint64_t> computers; // else these
    std::string projectUrl;
    std::string projectName;
    std::string object;               // the task's or file's name
    bool folded = false;              // the projects view folds rows of several computers
    std::int32_t duration = 0;        // run and network modes, seconds (0: for good)
    // The settings a proxy command sends; the dialog fills them in after the questions.
    std::optional<TProxyInfo> proxy;
    // For the proxy dialog: the one target computer's current settings and name.
    std::optional<TProxyInfo> currentProxy;
    std::string targetName;
};

// Works out what a command addresses from the focused row and the panel's selection, the
// questions to ask first, and — after the answers, when a refresh may have changed everything —
// the requests for each computer. Runs on the desktop's thread; never touches the network.
class TCommandResolver
{
public:
    TCommandResolver(const TComputers& computers, const THMPreferences& preferences)
        : m_computers(computers), m_preferences(preferences)
    {}

    TCommandPlan Plan(TCommandAction action, TCommandKind tag, const TCommandRow& row,
                      const TPanelSelection& selection, std::int32_t duration = 0) const;
    // The requests, looked up again by identity: what a refresh dropped in the meantime is
    // skipped with the command's failure line; refused detaches are logged.
    std::vector<TComputerRequests> Targets(const TCommandPlan& plan) const;

    // "Couldn't successfully execute command '%s' on computer %s", filled in with the command's
    // name.
    static std::string FailureText(const std::string& command, const std::string& computer);
    // The command's name in messages, translated: the tag's ("update", "abort"), or for the
    // computer commands, whose tag is a mode or a screen, their own ("set run mode").
    static std::string CommandName(TCommandAction action, TCommandKind tag);
    // The question's text for a mode: run mode 1 "always on"…, network mode 1 "enabled"…; "---".
    static std::string ModeText(TCommandAction action, std::int32_t mode);

private:
    // The computer and project a row command addresses.
    struct TRowTarget
    {
        TComputer* computer;
        const TProject* project;
    };

    // Each plans one kind of command; false when it ends there.
    bool PlanProject(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const;
    bool PlanTask(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const;
    bool PlanGraphics(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const;
    bool PlanTransfer(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const;
    bool PlanComputers(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const;
    // A question of that confirmation kind, when the preferences want it asked.
    void Ask(TCommandPlan& plan, int confirmation, std::string question) const;
    // The row's computer and project; logs what is missing ("There is no computer selected" at
    // `noComputerLevel`; below 0, only that there is no project) and answers none.
    std::optional<TRowTarget> RowTarget(const TCommandRow& row, const TPanelSelection& selection,
                                        int noComputerLevel) const;
    TComputer* Registered(std::uint64_t id) const;
    // Active, online and authorized, whatever the client's version.
    std::vector<TComputer*> Usable() const;
    TComputer* RowComputer(const TCommandRow& row, const TPanelSelection& selection) const;
    const TProject* RowProject(const TComputer& computer, const TCommandRow& row) const;
    // True when a question of that confirmation kind is to be asked.
    bool Confirms(int confirmation) const;
    bool ComputerTargets(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection,
                         std::string& place) const;
    void SelectionTargets(TCommandPlan& plan, const TPanelSelection& selection) const;
    std::vector<TComputer*> PlannedComputers(const TCommandPlan& plan) const;

    const TComputers& m_computers;
    const THMPreferences& m_preferences;
};

} // namespace hm
