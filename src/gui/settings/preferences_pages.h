/*
 * Declares the preference pages: one QWidget per group of settings, each built around the shared
 * THMPreferences object and holding pointers to its own controls. Each page keeps references, not
 * copies, to the preferences and, where it takes them, to the asker and the folder picker, so all
 * of these must outlive the page. TTasksPage and TLogsPage also hand out their spin boxes through
 * NumberEdits.
 */
#pragma once

#include "gui/settings/page_controls.h"

#include <QWidget>
#include <string>
#include <vector>

class QAbstractSpinBox;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace hm {

class TAsker;
class THMPreferences;

// Each page edits the preferences it is given at once, as the user changes a control; Fill puts
// the preferences into the controls without changing them.

class TProgramPage : public QWidget
{
    Q_OBJECT

public:
    TProgramPage(THMPreferences& preferences, QWidget* parent = nullptr);
    void Fill();

private:
    void FillLanguages();

    // Held by reference, so edits go straight into the caller's preferences object, which must
    // live as long as the page.
    THMPreferences& m_preferences;
    bool m_filling = false;
    QCheckBox* m_runAtStartup;
    QCheckBox* m_startMinimized;
    QCheckBox* m_oneInstance;
    QCheckBox* m_closeToTray;
    QCheckBox* m_rememberState;
    QButtonGroup* m_sort;
    QButtonGroup* m_timeFormat;
    QComboBox* m_language;
};

class TClientPage : public QWidget
{
    Q_OBJECT

public:
    // The asker and the folder picker are stored as references, so passing a temporary here would
    // leave the page with a dangling member.
    TClientPage(THMPreferences& preferences, TAsker& asker, const TFolderPicker& pickFolder, QWidget* parent = nullptr);
    void Fill();

private:
    void ChooseClientPath();
    void ChooseDataFolder();

    THMPreferences& m_preferences;
    TAsker& m_asker;
    const TFolderPicker& m_pickFolder;
    QLineEdit* m_password;
    QLineEdit* m_port;
    QCheckBox* m_load;
    TPathLabel* m_clientPath;
    QLineEdit* m_parameter;
    TPathLabel* m_dataFolder;
    bool m_filling = false;
};

class TTasksPage : public QWidget
{
    Q_OBJECT

public:
    TTasksPage(THMPreferences& preferences, QWidget* parent = nullptr);
    void Fill();
    // Returns the page's spin boxes through their common base type, so a caller can treat them all
    // the same way without knowing their exact classes.
    std::vector<QAbstractSpinBox*> NumberEdits() const;
    // Moves the selected task state up (-1) or down (+1).
    void MoveSelected(int step);

private:
    void ShowOrder();
    void UpdateArrows();

    THMPreferences& m_preferences;
    std::vector<int> m_order;
    bool m_filling = false;
    QListWidget* m_states;
    QToolButton* m_up;
    QToolButton* m_down;
    QDoubleSpinBox* m_slowProgress;
    QCheckBox* m_prettyNames;
};

class TLogsPage : public QWidget
{
    Q_OBJECT

public:
    // Takes the same three shared objects as TClientPage and keeps them by reference, so the same
    // lifetime rule applies.
    TLogsPage(THMPreferences& preferences, TAsker& asker, const TFolderPicker& pickFolder, QWidget* parent = nullptr);
    void Fill();
    std::vector<QAbstractSpinBox*> NumberEdits() const;

private:
    void ChooseLogPath();

    THMPreferences& m_preferences;
    TAsker& m_asker;
    const TFolderPicker& m_pickFolder;
    bool m_filling = false;
    QCheckBox* m_results;
    QCheckBox* m_xml;
    QCheckBox* m_progress;
    QCheckBox* m_details;
    TPathLabel* m_logPath;
    TDaysSpinBox* m_lastDays;
    QCheckBox* m_fullDays;
};

class TConfirmationsPage : public QWidget
{
    Q_OBJECT

public:
    TConfirmationsPage(THMPreferences& preferences, QWidget* parent = nullptr);
    void Fill();

private:
    THMPreferences& m_preferences;
    bool m_filling = false;
    QListWidget* m_list;
};

} // namespace hm
