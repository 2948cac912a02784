#pragma once

#include "core/settings/client_init.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace hm {

class TAsker;
class TComputer;
class TComputers;
class TConnectionCheck;
class THostScan;

// The computers dialog: adds and removes monitored computers and edits their connection
// settings, intervals and start delay. New connection settings are taken on Apply, after a check
// on a thread of its own that the host resolves and a client answers there; the dialog stays
// usable while it runs. Computers added or removed stay so whichever way the dialog closes.
class TComputersDialog : public QDialog
{
    Q_OBJECT

public:
    // Runs before a computer is removed from the registry (the tree drops its node).
    using TRemoving = std::function<void(TComputer&)>;

    TComputersDialog(TComputers& computers, TComputer* selected, TAsker& asker, QWidget* parent = nullptr);
    ~TComputersDialog() override;

    // The data folder of a client this program starts, shown as information; empty: not shown.
    void SetLocalClientFolder(const QString& folder);
    void SetRemoving(TRemoving removing) { m_removing = std::move(removing); }
    // The time-out of the connection check in milliseconds (tests shorten it).
    void SetCheckTimeout(int milliseconds) { m_checkTimeout = milliseconds; }

    // "Add a computer": an inactive computer with the first free name of "unnamed", selected,
    // the name field focused.
    void AddComputer();
    void RemoveComputer();
    // Takes the edits for the selected computer once the connection check has answered.
    void Apply();
    bool Checking() const { return m_check != nullptr; }
    TComputer* Selected() const;
    TClientInit WorkingCopy() const;

signals:
    // Computers were added, removed, renamed or set up anew.
    void computersChanged();

private:
    void BuildWidgets();
    void FillList(std::uint64_t selectId);
    void LoadSelected();
    void SetEditing(bool enabled);
    void PollCheck();
    void FinishApply();
    void BrowseHosts();
    void PollScan();

    TComputers& m_computers;
    TAsker& m_asker;
    TRemoving m_removing;
    int m_checkTimeout = 6000;

    QListWidget* listComputers = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDel = nullptr;
    QLineEdit* editName = nullptr;
    QLineEdit* editOpenHost = nullptr;
    QToolButton* btnOpenHost = nullptr;
    QComboBox* editOpenPort = nullptr;
    QLineEdit* editOpenPasswd = nullptr;
    QSpinBox* editStartDelay = nullptr;
    QSpinBox* editRpcInterval = nullptr;
    QSpinBox* editRpcOffInterval = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnOk = nullptr;
    QLabel* m_checkText = nullptr;
    QProgressBar* m_checkBusy = nullptr;
    QLabel* m_localFolder = nullptr;
    QTimer* m_poll = nullptr;

    std::unique_ptr<TConnectionCheck> m_check;
    std::uint64_t m_checkedId = 0; // the computer the running check is for
    TClientInit m_checked;         // what it checks
    std::unique_ptr<THostScan> m_scan;
};

} // namespace hm
