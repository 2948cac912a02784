#pragma once

#include "core/filters/view_filters.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QSpinBox;
class QTabWidget;

namespace hm {

class TComputers;
class TIniFile;

// The filter window (TfrmFilter): the check lists of the view filters on one sheet each, shown
// for one kind of view at a time. The check marks are the live filter: every change counts at
// the next rebuild. "&Ok" and "A&pply" write "filter.ini" and the switches; "&Cancel" writes
// nothing (the next showing reloads the lists from the file).
class TFilterWindow : public QDialog
{
    Q_OBJECT

public:
    // The page of the BOINC documentation on the client's debug messages.
    static constexpr const char* kDebugMessagesAddress = "https://github.com/BOINC/boinc/wiki/Client-configuration";

    // `filters` and `settings` (the program settings, where the switches are kept; may be null)
    // outlive the window.
    TFilterWindow(TViewFilters& filters, TIniFile* settings, QWidget* parent = nullptr);

    // The registry whose projects, users and teams join the lists at each showing.
    void SetComputers(const TComputers* computers) { m_computers = computers; }

    // Shows the sheets of the view's lists, loads the lists and runs modally; true after "&Ok".
    bool Edit(TFilterView view);
    // The part of Edit before the window shows.
    void Prepare(TFilterView view);
    // Writes the lists and the switches and asks for a rebuild ("A&pply").
    bool Apply();

    // The messages the messages view shows: the spin box's value while the window is visible.
    int MessageCount() const;

    // "Use filter" (checkable, the view's switch) and "Edit filter" for the view's menus.
    QAction* MakeUseAction(TFilterView view, QObject* parent);
    QAction* MakeEditAction(TFilterView view, QObject* parent);

    TViewFilters& Filters() const { return m_filters; }
    QTabWidget* Sheets() const { return m_sheets; }
    // The check list of a sheet by its name ("tabProjects"); none for another name.
    QListWidget* ListOf(const QString& sheetName) const;

signals:
    // A check mark, an option or a switch changed: the views must be rebuilt.
    void filtersChanged();

public slots:
    void accept() override;

private:
    struct TSheet
    {
        QWidget* page = nullptr;
        QListWidget* list = nullptr;
        TFilterList* filter = nullptr;
        const char* (*label)(int) = nullptr; // lists kept by index show these labels
    };

    QWidget* AddListSheet(const char* name, const char* caption, TFilterList& filter,
                          const char* (*label)(int) = nullptr);
    void AddDebugNote(QWidget* page);
    void AddMessagesSheet();
    void FillLists();
    void ItemChanged(QListWidgetItem* item);
    // "Invert selection" and "Select all" act on the list of the active sheet.
    void ChangeActiveList(bool invert);
    const TSheet* ActiveSheet() const;

    TViewFilters& m_filters;
    TIniFile* m_settings;
    const TComputers* m_computers = nullptr;
    QTabWidget* m_sheets;
    std::vector<TSheet> m_lists;
    QWidget* m_messagesPage = nullptr;
    QSpinBox* m_messagesCount = nullptr;
    QCheckBox* m_clientWarnings = nullptr;
    bool m_filling = false;
};

} // namespace hm
