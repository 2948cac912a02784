/*
 * Supplies a task-like test grid: a five-column layout and a builder that writes its rows into a
 * grid model and totals column 3 in the footer. Tests fill rows, hand the builder to a view's
 * rebuild, and may read footers to count footer passes.
 */
#pragma once

#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"

#include <string>
#include <vector>

namespace hm::test {

// A small task-like grid: computer, result, CPU time, % done, status (sorted by its integer).
inline std::vector<TGridColumn> TaskColumns()
{
    return {
        {colComputer, dtText, 80, Qt::AlignLeft},
        {colResult, dtText, 120, Qt::AlignLeft},
        {colCpuTime, dtTime, 80, Qt::AlignRight},
        {colCpuDone, dtPercent, 100, Qt::AlignHCenter},
        {colStatus, dtInteger, 80, Qt::AlignLeft},
    };
}

// One task as the builder writes it; design is the row's design id, 0 unless a test sets it.
struct TTaskRow
{
    std::string computer;
    std::string result;
    double cpu = 0;
    double done = 0;
    int status = 0;
    int design = 0;
};

// Writes the rows as a view would; counts its footer passes.
class TTaskBuilder : public TGridBuilder
{
public:
    std::vector<TTaskRow> rows;
    int footers = 0;

    void Fill(TGridModel& grid) override
    {
        for (const TTaskRow& task : rows) {
            TData& row = grid.NextRow();
            row.Design = task.design;
            row.SetTexts(1, task.computer);
            row.SetTexts(2, task.result);
            row.SetFloat(3, task.cpu);
            // Column 3 gets a float, an integer and a text together; the footer reads it through
            // SumFloats.
            row.SetInt(3, 1);
            row.SetText(3, "---");
            row.SetFloat(4, task.done);
            row.SetInt(5, task.status);
            row.SetTexts(5, "status " + std::to_string(task.status));
        }
    }

    void Footer(TGridModel& grid) override
    {
        ++footers;
        // With cpu values 0, 1 and 2 the footer shows 3.
        grid.SetFooterText(3, QString::number(grid.SumFloats(3)));
    }
};

} // namespace hm::test
