#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

#include <cstdint>
#include <string>

namespace hm {

// Where the client's scheduler has a task.
enum TSchedulerState : std::int32_t
{
    ssUninitialized = 0,
    ssPreempted = 1,
    ssScheduled = 2, // running
};

// The running instance of a result, owned by its result. A plain value: copying it copies all.
struct TActiveTask
{
    std::string project_master_url;
    std::string result_name;
    std::int32_t app_version_num = 0;
    std::string slot;
    double checkpoint_cpu_time = 0;   // seconds
    double current_cpu_time = 0;      // seconds
    std::int32_t scheduler_state = 0; // a TSchedulerState
    bool suspended_via_gui = false;
    bool supports_graphics = false;
    double vm_bytes = 0;
    double rss_bytes = 0;
    double swap_size = 0;
    double working_set_size = 0;
    double working_set_size_smoothed = 0;
    double page_fault_rate = 0;
    std::int32_t task_state = 0; // the client's active_task_state, carried without interpretation
    bool too_large = false;
    double fraction_done = -1;
    bool updated = true;

    // Reads up to </active_task> (the opening tag is already read); false when the text ends first.
    bool Parse(TXMLParser& parser);
    void Write(TStringList& lines) const;
    void Assign(const TActiveTask& source) { *this = source; }

    bool operator==(const TActiveTask&) const = default;
};

} // namespace hm
