/*
 * Helpers that append projects, workunits, apps and results to a TStateContainer and return the
 * new record so a test can adjust it, plus one that attaches an active task to a result.
 */
#pragma once

#include "core/state/state_container.h"

#include <string>

namespace hm::test {

// Records filled by hand, identity fields first, the way a refresh leaves them.
inline TProject& AddProject(TStateContainer& state, const std::string& url, double share = 100)
{
    TProject& project = state.projects.Add();
    project.master_url = url;
    project.project_name = url;
    project.resource_share = share;
    state.projects.ItemChanged();
    return project;
}

// The default estimate of 6.048e14 operations comes to 604800 s on a host running 1e9 operations
// per second.
inline TWorkunit& AddWorkunit(TStateContainer& state, const std::string& url, const std::string& name,
                              double fpopsEst = 6.048e14)
{
    TWorkunit& unit = state.workunits.AddFor(url);
    unit.name = name;
    unit.app_name = "app";
    unit.rsc_fpops_est = fpopsEst;
    state.workunits.ItemChanged();
    return unit;
}

inline TApp& AddApp(TStateContainer& state, const std::string& url, const std::string& name)
{
    TApp& app = state.apps.AddFor(url);
    app.name = name;
    state.apps.ItemChanged();
    return app;
}

inline TResult& AddResult(TStateContainer& state, const std::string& url, const std::string& name, int clientState,
                          const std::string& wuName = {})
{
    TResult& result = state.results.AddFor(url);
    result.name = name;
    // Without a workunit name, the result points at name + "_wu", so a test that needs a workunit
    // estimate must pass the name of a workunit it added.
    result.wu_name = wuName.empty() ? name + "_wu" : wuName;
    // The client state is stored as given; in these tests 1 acts as downloading, 2 as runnable and
    // 4 as finished computing.
    result.state = clientState;
    state.results.ItemChanged();
    return result;
}

// An active task as a running one reports it.
inline TActiveTask& Activate(TResult& result, double fractionDone, double cpuTime, int schedulerState = 2)
{
    // emplace builds the task in place of any earlier one, so calling Activate twice keeps only
    // the last values.
    TActiveTask& task = result.active_task.emplace();
    task.fraction_done = fractionDone;
    task.current_cpu_time = cpuTime;
    task.scheduler_state = schedulerState;
    return task;
}

} // namespace hm::test
