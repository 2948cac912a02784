/*
 * Reads and writes one active task of the client. Parse maps each known tag to a member through a
 * static field table, and Write emits a fixed subset of the members in a fixed order.
 */
#include "core/model/active_task.h"

#include "core/foundation/xml_writer.h"
#include "core/model/field_table.h"

namespace hm {

namespace {

using F = TActiveTask;
using TFields = model::TFieldTable<F>;

const TFields& Fields()
{
    // The Skip entries name tags the client sends whose values are not stored: pid, elapsed time,
    // the byte counts and the progress rate.
    static const TFields table{
        TFields::Int("active_task_state", &F::task_state),
        TFields::Int("app_version_num", &F::app_version_num),
        TFields::String("slot", &F::slot),
        TFields::Skip("pid"),
        TFields::Int("scheduler_state", &F::scheduler_state),
        TFields::Float("checkpoint_cpu_time", &F::checkpoint_cpu_time),
        TFields::Float("fraction_done", &F::fraction_done),
        TFields::Float("current_cpu_time", &F::current_cpu_time),
        TFields::Skip("elapsed_time"),
        TFields::Float("swap_size", &F::swap_size),
        TFields::Float("working_set_size", &F::working_set_size),
        TFields::Float("working_set_size_smoothed", &F::working_set_size_smoothed),
        TFields::Float("page_fault_rate", &F::page_fault_rate),
        TFields::Skip("bytes_sent"),
        TFields::Skip("bytes_received"),
        TFields::Skip("progress_rate"),
        TFields::String("project_master_url", &F::project_master_url),
        TFields::String("result_name", &F::result_name),
        TFields::Float("vm_bytes", &F::vm_bytes),
        TFields::Float("rss_bytes", &F::rss_bytes),
        TFields::Flag("suspended_via_gui", &F::suspended_via_gui),
        TFields::Flag("supports_graphics", &F::supports_graphics),
        TFields::Flag("too_large", &F::too_large),
    };
    return table;
}

} // namespace

bool TActiveTask::Parse(TXMLParser& parser)
{
    return model::ReadFields(parser, "active_task", Fields(), *this);
}

void TActiveTask::Write(TStringList& lines) const
{
    // Write emits only these thirteen members. vm_bytes, rss_bytes, suspended_via_gui,
    // supports_graphics, too_large and updated do not appear in the written text.
    constexpr std::string_view in = "  ";
    xml::Open(lines, "", "active_task");
    xml::String(lines, in, "project_master_url", project_master_url);
    xml::String(lines, in, "result_name", result_name);
    // task_state is written under the client's tag name active_task_state, the same name Parse
    // reads it from.
    xml::Int(lines, in, "active_task_state", task_state);
    xml::Int(lines, in, "app_version_num", app_version_num);
    xml::String(lines, in, "slot", slot);
    xml::Int(lines, in, "scheduler_state", scheduler_state);
    xml::Float(lines, in, "checkpoint_cpu_time", checkpoint_cpu_time);
    xml::Float(lines, in, "fraction_done", fraction_done);
    xml::Float(lines, in, "current_cpu_time", current_cpu_time);
    xml::Float(lines, in, "swap_size", swap_size);
    xml::Float(lines, in, "working_set_size", working_set_size);
    xml::Float(lines, in, "working_set_size_smoothed", working_set_size_smoothed);
    xml::Float(lines, in, "page_fault_rate", page_fault_rate);
    xml::Close(lines, "", "active_task");
}

} // namespace hm
