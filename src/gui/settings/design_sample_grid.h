#pragma once

#include "core/settings/designs.h"
#include "gui/grid/hivemeter_vst.h"

#include <vector>

namespace hm {

class THMPreferences;

// The grid options of the preferences, as every grid of the program takes them (the footer's
// place is the business of the grids that have one).
void ApplyGridPreferences(THivemeterVST& grid, const THMPreferences& preferences);

// One row per design the preferences offer: its name with a check box for Enabled (none for
// "Normal text"), the tabs that use it and a progress bar, painted in the design itself. A
// switched-off design keeps its looks here, so the user still sees what it would paint.
class TDesignSampleGrid : public THivemeterVST
{
    Q_OBJECT

public:
    enum TSampleColumn
    {
        colDesignName = 1,
        colDesignTabs = 2,
        colDesignExample = 3,
    };

    // `designs` is the list edited (the dialog's copy).
    explicit TDesignSampleGrid(TDesignsList& designs, QWidget* parent = nullptr);

    // The rows again after the designs changed.
    void Refresh();
    // The design number of the row at `row`; -1 when there is no such row.
    int DesignAt(int row) const;
    // Where the check box of a row's name cell is drawn.
    QRect CheckRect(const QRect& cell) const;
    // Switches the design of `row` on or off (not "Normal text").
    void ToggleEnabled(int row);

signals:
    // The user focused the row of a design.
    void designFocused(int number);
    // The mouse is over the row of a design with this description.
    void hintChanged(const QString& hint);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TDesignsList& m_designs;
    TDesignsList m_shown;          // m_designs with every design switched on
    std::vector<double> m_example; // the progress of each row, chosen once
};

} // namespace hm
