#pragma once

#include "core/clientconfig/config_text.h"
#include "core/clientconfig/template.h"
#include "core/foundation/time_utils.h"
#include "core/jobs/job.h"

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace hm {

class TAsker;
class TComputers;
class TConfigGrid;
class TIniFile;
class TThreadQueue;

// "Core client configuration" (TfrmClientPrefs): edits the BOINC client's cc_config through the
// template list_config.xml, loads it from a computer or a file, saves it to a file or sends it to
// the ticked computers, which then re-read it. Loads and saves run as jobs on the queue; the
// window collects a load's result on its timer and never waits for a client.
class TClientConfigWindow : public QDialog
{
    Q_OBJECT

public:
    // The oldest client that has get_cc_config and set_cc_config (5.5.10).
    static constexpr double kMinimumClientVersion = 5.051;

    // Asks for a file to open (`save` false) or to save to; an empty answer cancels.
    using TFileChooser = std::function<QString(QWidget* parent, bool save)>;

    // Everything borrowed outlives the window. `settings` keeps the window's size (section
    // "Program"); `templateFolders` are searched in order for the template.
    TClientConfigWindow(TComputers& computers, TThreadQueue& queue, TIniFile& settings, TAsker& asker,
                        std::vector<std::string> templateFolders, QWidget* parent = nullptr);
    // Keeps the size in the settings.
    ~TClientConfigWindow() override;

    // The folder of the executable, then ../share/hivemeter beside it.
    static std::vector<std::string> DefaultTemplateFolders();

    void SetFileChooser(TFileChooser chooser) { m_chooseFile = std::move(chooser); }

    TTemplate& Template() { return m_template; }
    TConfigGrid& Grid() const { return *m_grid; }
    QListWidget& ComputerList() const { return *m_computerList; }
    QComboBox& ComputerCombo() const { return *m_combo; }
    QLabel& Description() const { return *m_description; }
    QLabel& DescriptionHeader() const { return *m_descriptionHeader; }

    // What the 250 ms timer does: refreshes the computer list when a computer's state changed and
    // takes in a load that has ended.
    void Tick();
    // The computers ready for the editor (actRefreshList).
    void RefreshList();
    // A load from a computer runs.
    bool Loading() const { return m_load.has_value(); }

    // The actions' work on a file picked already; false (and a message) when it failed.
    bool LoadFromFile(const QString& path);
    TSaveResult SaveToFile(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QAction* MakeAction(const char* name, const char* caption, const char* hint, void (TClientConfigWindow::*slot)());
    QPushButton* ButtonFor(QAction* action, const char* name, QWidget* parent);
    QWidget* MakeComputersPanel();
    QWidget* MakeGridPanel();
    void LoadTemplate();
    void ShowHelp(const TTemplateItem* item);

    void LoadFromClient();
    void AskLoadFromFile();
    void AskSaveToFile();
    void Reset();
    void SaveToClients();
    void ClearFromClients();
    // One write job per ticked computer with `document`, shown in the progress window.
    void SendToClients(const std::string& document);
    void TakeLoad();

    TComputers& m_computers;
    TThreadQueue& m_queue;
    TIniFile& m_settings;
    TAsker& m_asker;
    const std::vector<std::string> m_folders;
    TFileChooser m_chooseFile;
    TTemplate m_template;
    bool m_haveTemplate = false;

    QTimer m_timer;
    TDateTime m_lastStateChange = -1;
    std::optional<TJobID> m_load;

    QAction* m_actRefreshList = nullptr;
    QAction* m_actLoadFromFile = nullptr;
    QAction* m_actLoadFromClient = nullptr;
    QAction* m_actSaveToFile = nullptr;
    QAction* m_actClear = nullptr;
    QAction* m_actSaveToClients = nullptr;
    QAction* m_actClearFromClients = nullptr;
    QListWidget* m_computerList = nullptr;
    QComboBox* m_combo = nullptr;
    TConfigGrid* m_grid = nullptr;
    QLabel* m_descriptionHeader = nullptr;
    QLabel* m_description = nullptr;
};

} // namespace hm
