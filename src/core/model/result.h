#pragma once

#include "core/foundation/average.h"
#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"
#include "core/model/active_task.h"
#include "core/model/collection_item.h"
#include "core/model/key_index.h"
#include "core/model/record_link.h"
#include "core/model/result_state.h"
#include "core/model/shared_string.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hm {

class TApp;
class TFileInfo;
class TProject;
class TWorkunit;

// A task's state as the client reports it.
enum TBoincResultState : std::int32_t
{
    brsNew = 0,
    brsDownloading = 1,
    brsDownloaded = 2,   // ready to run
    brsComputeError = 3, // from here on the task has ended
    brsUploading = 4,
    brsUploaded = 5,
    brsAborted = 6,
};

// What a client reports about one task.
struct TResultFields
{
    std::string stdtxt; // stderr_out
    TSharedString project_url;
    std::string name;
    double final_cpu_time = 0; // seconds
    double completed_time = 0;
    double estimated_cpu_time_remaining = -1; // seconds; -1 for an estimate above one year
    std::int32_t state = brsNew;              // a TBoincResultState
    std::string wu_name;
    std::int64_t report_deadline = 0; // Unix seconds
    std::string file_name;
    std::optional<TActiveTask> active_task;
    std::int32_t exit_status = 0;
    bool ready_to_report = false;
    bool suspended_via_gui = false;
    bool aborted_via_gui = false;
    bool high_priority = false;
    bool return_result_immediately = false;
    double lastupdate = 0; // seconds since 1601-01-01 UTC of the last read
    double fpops_cumulative = -1;
    double fpops_per_cpu_sec = -1;
    double intops_cumulative = -1;
    double intops_per_cpu_sec = -1;
    bool project_suspended_via_gui = false;
    bool got_server_ack = false;
    bool edf_scheduled = false;

    bool operator==(const TResultFields&) const = default;
};

// One task of a client.
class TResult : public TCollectionItem, public TResultFields
{
public:
    // Reads up to </result> (the opening tag is already read); false when the text ends first.
    // Sets `lastupdate` to now either way.
    bool Parse(TXMLParser& parser);
    void Write(TStringList& lines) const;
    // Copies the client's fields; then the display state goes back to rsNone, the efficiency is
    // computed anew, the running averages take the new CPU time and read time, and the links are
    // looked up again. `logged` stays.
    void Assign(const TResult& source);

    // The active task's values; 0 without an active task.
    double current_cpu_time() const noexcept { return active_task ? active_task->current_cpu_time : 0; }
    double checkpoint_cpu_time() const noexcept { return active_task ? active_task->checkpoint_cpu_time : 0; }
    double fraction_done() const noexcept { return active_task ? active_task->fraction_done : 0; }
    // The share of wall time the task computed over the last ten reads (0 to 1); -1 until there are
    // two samples. Computed once per merge.
    double work_efficiency() const noexcept;
    // The task no longer computes.
    bool IsDone() const noexcept { return state > 2 || ready_to_report; }
    // Aborted on the project's request: -221 from older clients, 202 from BOINC 7.
    bool AbortedByProject() const noexcept;
    // Aborted by a user (and not by the project): the aborted_via_gui flag, -197 from older clients,
    // 203 from BOINC 7.
    bool AbortedByUser() const noexcept;

    // Records of the same container this task belongs to; none when there is no such record.
    TProject* project() const;
    TWorkunit* workunit() const;  // by wu_name
    TApp* app() const;            // the workunit's application of the task's project
    TFileInfo* file_info() const; // the transfer of file_name
    TRecordLink<TProject>& ProjectLink() const noexcept { return m_project; }

    TResultState rstate = rsNone; // derived by the container after each merge
    bool logged = false;          // set by the tracker once the task is in the result log
    TAverage average_cpu_update;
    TAverage average_update;

    // Collection support: identity (name, workunit name, project URL), name.
    static constexpr std::size_t kKeyCount = 2;
    static constexpr std::array<bool, kKeyCount> kKeyFollowsIdentity{true, true};
    TRecordKey Key(std::size_t kind) const noexcept;
    void CopyFrom(const TResult& source);
    // CopyFrom for a source read from the very text this record was last copied from: its fields
    // are this record's already, only the time of the read moves on (the links stay valid).
    void TakeSame(const TResult& source);
    void AdoptAsNew();
    void Recycle() noexcept;
    // Read again from the same text: what is not read from it starts anew, and the read is now.
    void Reread() noexcept;

private:
    void FinishAssign();
    void NewReading();
    void ResetDerived() noexcept;

    mutable double m_efficiency = -1;
    mutable TRecordLink<TProject> m_project;
    mutable TRecordLink<TWorkunit> m_workunit;
    mutable TRecordLink<TApp> m_app;
    mutable TRecordLink<TFileInfo> m_fileInfo;
};

} // namespace hm
