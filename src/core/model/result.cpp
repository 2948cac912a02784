/*
 * Reads a task's <result> element from client XML, writes part of it back, and keeps the values
 * derived from those fields in step with them. Parse runs the element through a field table. Plain
 * entries land straight in the TResultFields members, skipped tags are passed over, and custom
 * codes come back to a callback. The copy, adopt, recycle and reread methods reset the derived
 * state (display state, efficiency, running averages, cached links) according to how much of the
 * record changed. The link getters find sibling records through the owning TRecordSet and cache
 * them in TRecordLink members, which resolve again once the target collection's generation moves.
 */
#include "core/model/result.h"

#include "core/foundation/numbers.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/xml_writer.h"
#include "core/model/field_table.h"
#include "core/model/record_set.h"
#include "core/model/status_texts.h"

#include <algorithm>
#include <cmath>

namespace hm {

namespace {

// Codes the field table hands back to the callback in Parse, for tags that need more than a plain
// store.
enum : int
{
    kTimeRemaining = 1,
    kReportDeadline,
    kFileRef,
    kActiveTask,
};

constexpr double kOneYear = 3.15576e7; // 365.25 days in seconds

using F = TResultFields;
using TFields = model::TFieldTable<F>;

// Maps each tag of <result> to a member, a skip or a custom code; it is built on the first call
// and shared by every Parse.
const TFields& Fields()
{
    static const TFields table{
        TFields::String("name", &F::name),
        TFields::String("wu_name", &F::wu_name),
        TFields::Skip("platform"),
        TFields::Skip("version_num"),
        TFields::Skip("plan_class"),
        TFields::Skip("project_url"),
        TFields::Float("final_cpu_time", &F::final_cpu_time),
        TFields::Skip("final_elapsed_time"),
        TFields::Int("exit_status", &F::exit_status),
        TFields::Int("state", &F::state),
        TFields::Custom("report_deadline", kReportDeadline),
        TFields::Skip("received_time"),
        TFields::Custom("estimated_cpu_time_remaining", kTimeRemaining),
        TFields::Flag("ready_to_report", &F::ready_to_report),
        TFields::Flag("got_server_ack", &F::got_server_ack),
        TFields::Flag("suspended_via_gui", &F::suspended_via_gui),
        TFields::Flag("project_suspended_via_gui", &F::project_suspended_via_gui),
        TFields::Flag("aborted_via_gui", &F::aborted_via_gui),
        TFields::Flag("edf_scheduled", &F::edf_scheduled),
        TFields::Float("completed_time", &F::completed_time),
        TFields::Custom("active_task", kActiveTask),
        TFields::Custom("file_ref", kFileRef),
        TFields::Float("fpops_cumulative", &F::fpops_cumulative),
        TFields::Float("fpops_per_cpu_sec", &F::fpops_per_cpu_sec),
        TFields::Float("fintops_cumulative", &F::intops_cumulative),
        TFields::Float("fintops_per_cpu_sec", &F::intops_per_cpu_sec),
        TFields::Text("stderr_out", &F::stdtxt),
    };
    return table;
}

// Used inside <file_ref> and stores only file_name, into the same fields as the enclosing result.
const TFields& FileRefFields()
{
    static const TFields table{TFields::String("file_name", &F::file_name)};
    return table;
}

// BOINC 7 writes the deadline with decimals; it is kept in whole seconds.
void ReadDeadline(TXMLParser& parser, const TXMLItem& item, std::int64_t& deadline)
{
    double value = 0;
    // NaN and magnitudes from 9.0e18 up fail the test and leave the deadline as it was; the bound
    // lies inside the int64_t range, so the conversion is defined. Example: 12345.75 becomes
    // 12345, and -2.5 becomes -2.
    if (model::ReadNumber(parser, item, "report_deadline", value) && std::fabs(value) < 9.0e18) {
        deadline = static_cast<std::int64_t>(std::trunc(value));
    }
}

} // namespace

bool TResult::Parse(TXMLParser& parser)
{
    F& fields = *this;
    // The callback sees only custom codes; closed is false when the text ends before </result>.
    const bool closed = model::ReadFields(parser, "result", Fields(), fields, [&](int code, const TXMLItem& item) {
        switch (code) {
        case kTimeRemaining:
            // An estimate over one year becomes -1: 4.0e7 seconds is stored as -1, while 3.0e7 is
            // kept.
            if (model::ReadNumber(parser, item, "estimated_cpu_time_remaining", estimated_cpu_time_remaining) &&
                estimated_cpu_time_remaining > kOneYear) {
                estimated_cpu_time_remaining = -1;
            }
            break;
        case kReportDeadline:
            ReadDeadline(parser, item, report_deadline);
            break;
        case kFileRef:
            // No callback is passed, because the nested table has no custom codes.
            model::ReadFields(parser, "file_ref", FileRefFields(), fields);
            break;
        // The only remaining custom code is kActiveTask. A fresh active task replaces any earlier
        // one and is dropped again if its element fails to parse, so active_task holds only a
        // fully read task.
        default:
            active_task.emplace();
            if (!active_task->Parse(parser)) {
                active_task.reset();
            }
            break;
        }
    });
    // Stamped even when the text ended early.
    lastupdate = NowFileSeconds();
    NotifyChanged();
    return closed;
}

// Writes only the fields listed here, with edf_scheduled as 0 or 1; the active task, when present,
// writes its own element inside.
void TResult::Write(TStringList& lines) const
{
    constexpr std::string_view in = "  ";
    xml::Open(lines, "", "result");
    xml::String(lines, in, "name", name);
    xml::String(lines, in, "wu_name", wu_name);
    xml::String(lines, in, "project_url", project_url);
    xml::Float(lines, in, "final_cpu_time", final_cpu_time);
    xml::Int(lines, in, "exit_status", exit_status);
    xml::Int(lines, in, "state", state);
    xml::Int(lines, in, "report_deadline", report_deadline);
    xml::Float(lines, in, "estimated_cpu_time_remaining", estimated_cpu_time_remaining);
    xml::Bool01(lines, in, "edf_scheduled", edf_scheduled);
    if (active_task) {
        active_task->Write(lines);
    }
    xml::Close(lines, "", "result");
}

void TResult::NewReading()
{
    // Clearing m_efficiency makes the next work_efficiency call compute from averages that include
    // this reading.
    rstate = rsNone;
    m_efficiency = -1;
    // Each reading adds one sample to each average: the current CPU time (0 without an active
    // task) and the read time.
    average_cpu_update.Add(current_cpu_time());
    average_update.Add(lastupdate);
    updated = true;
}

void TResult::FinishAssign()
{
    // New fields may name other records, so every cached link is dropped after the reading is
    // taken.
    NewReading();
    m_project.Reset();
    m_workunit.Reset();
    m_app.Reset();
    m_fileInfo.Reset();
}

void TResult::CopyFrom(const TResult& source)
{
    // The same task (as a merge copies its match) keeps its project, workunit and application: they
    // are found by the fields that make it the same.
    const bool same = name == source.name && wu_name == source.wu_name && project_url == source.project_url;
    // same is taken before the copy because afterwards the identity fields would always match the
    // source. A self copy skips the assignment but still takes a new reading.
    if (&source != this) {
        static_cast<F&>(*this) = source;
    }
    if (!same) {
        FinishAssign();
        return;
    }
    NewReading();
    // file_name is not part of the identity, so the file link can be stale even for the same task.
    m_fileInfo.Reset();
}

void TResult::TakeSame(const TResult& source)
{
    // Only the read time changes; the new reading adds samples and resets the display state and
    // efficiency.
    lastupdate = source.lastupdate;
    NewReading();
}

void TResult::AdoptAsNew()
{
    // Clearing the averages before FinishAssign makes the reading it takes the first sample of
    // each; in the reverse order that sample would be lost.
    logged = false;
    average_cpu_update.Clear();
    average_update.Clear();
    FinishAssign();
}

void TResult::Recycle() noexcept
{
    // Assigning empty texts keeps the storage of the old ones.
    static_cast<F&>(*this) = F{};
    // Unlike FinishAssign, this adds no sample, so the averages stay empty.
    ResetDerived();
}

void TResult::Reread() noexcept
{
    ResetDerived();
    lastupdate = NowFileSeconds();
}

void TResult::ResetDerived() noexcept
{
    rstate = rsNone;
    logged = false;
    average_cpu_update.Clear();
    average_update.Clear();
    m_efficiency = -1;
    m_project.Reset();
    m_workunit.Reset();
    m_app.Reset();
    m_fileInfo.Reset();
}

void TResult::Assign(const TResult& source)
{
    CopyFrom(source);
    NotifyChanged();
}

double TResult::work_efficiency() const noexcept
{
    // A cached value is returned as is, and so is -1 while either average has no sample.
    if (m_efficiency >= 0 || average_cpu_update.Count() == 0 || average_update.Count() == 0) {
        return m_efficiency;
    }
    const double wall = average_update.Value();
    // With no positive wall value the result stays -1 and is computed again on the next call.
    // Example: averages of 90 and 100 give 0.9, and 120 and 100 are capped at 1.
    if (wall > 0) {
        m_efficiency = std::min(1.0, average_cpu_update.Value() / wall);
    }
    return m_efficiency;
}

bool TResult::AbortedByProject() const noexcept
{
    return state == brsAborted && (exit_status == -221 || exit_status == kExitAbortedByProject);
}

bool TResult::AbortedByUser() const noexcept
{
    // A project abort is ruled out first, so a task never counts as both, even with
    // aborted_via_gui set.
    return state == brsAborted && !AbortedByProject() &&
           (aborted_via_gui || exit_status == -197 || exit_status == kExitAbortedViaGui);
}

TProject* TResult::project() const
{
    const TRecordSet* container = Container();
    // Resolution is left to the project collection, keyed by this task.
    return container != nullptr ? container->projects.ProjectOf(*this) : nullptr;
}

TWorkunit* TResult::workunit() const
{
    const TRecordSet* container = Container();
    if (container == nullptr) {
        return nullptr;
    }
    // The lookup runs only when the link is empty or the workunit collection's generation has
    // changed.
    return m_workunit.Get(container->workunits, [&] {
        m_app.Reset(); // the application was found through the previous workunit
        return container->workunits.FindByName(wu_name);
    });
}

TApp* TResult::app() const
{
    // A non-null workunit implies a non-null container, so the container below needs no check.
    const TWorkunit* unit = workunit();
    if (unit == nullptr) {
        return nullptr;
    }
    const TRecordSet* container = Container();
    // Looked up by the workunit's application name within the workunit's project URL.
    return m_app.Get(container->apps, [&] { return container->apps.FindByNameFor(unit->app_name, unit->project_url); });
}

TFileInfo* TResult::file_info() const
{
    const TRecordSet* container = Container();
    // An empty file_name returns null without touching the cached link.
    if (container == nullptr || file_name.empty()) {
        return nullptr;
    }
    return m_fileInfo.Get(container->file_transfers, [&] { return container->file_transfers.FindByName(file_name); });
}

TRecordKey TResult::Key(std::size_t kind) const noexcept
{
    TRecordKey key;
    // Kind 0 is the identity (name, workunit name, project URL); any other kind is the name alone,
    // the key FindByName searches as kind 1.
    return kind == 0 ? key.Add(name).Add(wu_name).Add(project_url) : key.Add(name);
}

} // namespace hm
