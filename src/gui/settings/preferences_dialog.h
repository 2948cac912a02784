#pragma once

#include "core/settings/preferences.h"
#include "gui/settings/preferences_pages.h"

#include <QDialog>
#include <vector>

class QAbstractSpinBox;
class QLabel;
class QStackedWidget;
class QTreeWidget;

namespace hm {

class TAsker;
class THMConfig;
class TLookPage;

// "Preferences": six pages that edit a copy of the preferences. Nothing reaches the preferences
// the dialog was made from; after OK the opener assigns Result() to them.
class TPreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    // `config` keeps the sample grid's column layout ("DesignSetup"), read now and written when
    // the dialog goes; it must outlive the dialog.
    TPreferencesDialog(const THMPreferences& live, THMConfig& config, TAsker& asker, QWidget* parent = nullptr);
    ~TPreferencesDialog() override;

    // The edited copy.
    const THMPreferences& Result() const { return m_preferences; }
    THMPreferences& Result() { return m_preferences; }

    // Replaces the folder dialog (tests).
    void SetFolderPicker(TFolderPicker picker) { m_pickFolder = std::move(picker); }

    TLookPage& LookPage() const { return *m_look; }
    QString InfoText() const;

protected:
    bool event(QEvent* event) override;

private:
    void AddPage(QWidget* panel, const char* name, const char* description, int parentPage);
    void ShowPage(int page);
    void OkClicked();

    THMPreferences m_preferences;
    THMConfig& m_config;
    TFolderPicker m_pickFolder;
    QTreeWidget* m_tree;
    QStackedWidget* m_panels;
    QLabel* m_info;
    TProgramPage* m_program;
    TClientPage* m_client;
    TLookPage* m_look;
    TTasksPage* m_tasks;
    TLogsPage* m_logs;
    TConfirmationsPage* m_confirmations;
    std::vector<QAbstractSpinBox*> m_numberEdits;
};

} // namespace hm
