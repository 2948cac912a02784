/*
 * Derives the time, buffer, share, disk and credit figures from one container's records, computed
 * when asked. Three values are cached: the total share here, and each project's processing rate
 * and work buffer in the project record itself. Reset drops the total share and the grouping of
 * results by project. The results are grouped again whenever the results collection reports a new
 * stamp or generation. WorkBuffer combines most of the rest: TotalShare, ResultsOf, RemainingTime
 * and ProcessingRate.
 */
#include "core/state/state_estimates.h"

#include "core/state/state_container.h"

#include <algorithm>
#include <cmath>

namespace hm {

namespace {

// 2^30 bytes, used to turn the venue's gigabyte limits into bytes.
constexpr double kGigabyte = 1073741824.0;

// The client sends its fraction done and times as plain numbers; a value that makes the arithmetic
// fail (a division by zero, an overflow) gives "unknown".
double Finite(double value) noexcept
{
    // NaN or infinity becomes -1, the "unknown" value that callers test with `< 0`.
    return std::isfinite(value) ? value : -1;
}

} // namespace

void TStateEstimates::Reset() noexcept
{
    // TotalShare only trusts a value above 0, so -1 forces it to be computed again on the next
    // call.
    m_totalShare = -1;
    m_grouped = false;
}

const std::vector<const TResult*>& TStateEstimates::ResultsOf(const std::string& masterUrl) const
{
    const TResults& results = m_state.results;
    // The stored pointers into the results are reused only while both the stamp and the generation
    // still match what they were when grouped.
    if (!m_grouped || m_groupedStamp != results.Stamp() || m_groupedGeneration != results.Generation()) {
        m_byProject.clear();
        for (const TResult& result : results) {
            m_byProject[std::string(result.project_url.view())].push_back(&result);
        }
        m_groupedStamp = results.Stamp();
        m_groupedGeneration = results.Generation();
        m_grouped = true;
    }
    // A project without results gets a reference to this static empty list, so the returned
    // reference stays valid.
    static const std::vector<const TResult*> none;
    const auto group = m_byProject.find(masterUrl);
    return group != m_byProject.end() ? group->second : none;
}

double TStateEstimates::EstimatedTime(const TResult& result) const
{
    const TWorkunit* unit = result.workunit();
    if (unit == nullptr || !m_state.host_info) {
        return 0;
    }
    const double fpops = m_state.host_info->p_fpops;
    // Example: rsc_fpops_est 3.6e13 over p_fpops 1e10 gives 3600 seconds; a zero or negative value
    // on either side gives -1.
    if (unit->rsc_fpops_est > 0 && fpops > 0) {
        return Finite(unit->rsc_fpops_est / fpops);
    }
    return -1;
}

double TStateEstimates::CorrectedEstimatedTime(const TResult& result) const
{
    const double estimate = EstimatedTime(result);
    const TProject* project = result.project();
    if (estimate < 0 || project == nullptr) {
        return estimate;
    }
    // Example: an estimate of 3600 with a correction factor of 1.5 gives 5400.
    return Finite(estimate * project->duration_correction_factor);
}

double TStateEstimates::RunningRemainingTime(const TResult& result) const
{
    const double done = result.fraction_done();
    if (done >= 1) {
        return 0;
    }
    // The client's figure is used only once progress is above 0.
    if (done > 0 && result.estimated_cpu_time_remaining >= 0) {
        // The client's own figure: no lookup of the workunit and project for the estimate.
        return Finite(result.estimated_cpu_time_remaining);
    }
    const double cpu = result.current_cpu_time();
    // Without an estimate, the whole run is extrapolated from the pace cpu/done; at done 0 this is
    // infinite or NaN, which Finite turns into -1.
    const double whole = EstimatedTime(result) >= 0 ? CorrectedEstimatedTime(result) : cpu / done;
    if (done <= 0) {
        return Finite(whole);
    }
    // The task's own pace weighs more the further it is; the estimate fades out.
    return Finite(done * (cpu / done - cpu) + (1 - done) * (1 - done) * whole);
}

double TStateEstimates::RemainingTime(const TResult& result) const
{
    if (result.IsDone()) {
        return 0;
    }
    if (!result.active_task) {
        return CorrectedEstimatedTime(result);
    }
    const double remaining = RunningRemainingTime(result);
    // Any negative remainder is reported as the single value -1.
    return remaining < 0 ? -1 : remaining;
}

double TStateEstimates::ProcessingRate(TProject* project) const
{
    if (project == nullptr) {
        return -1;
    }
    // A negative value means not cached yet; a non-positive rate is stored as -1, so it is
    // computed again on each call until it turns positive.
    if (project->avg_proc_rate < 0) {
        double rate = -1;
        if (m_state.time_stats && m_state.host_info) {
            rate = Finite(m_state.time_stats->running_frac() * m_state.host_info->p_ncpus *
                          m_state.time_stats->cpu_efficiency);
        }
        project->avg_proc_rate = rate > 0 ? rate : -1;
    }
    return project->avg_proc_rate;
}

int TStateEstimates::CpusForProject(const TProject& project, int cpus, double totalShare)
{
    if (project.non_cpu_intensive || !(totalShare > 0)) {
        return 1;
    }
    // Example: share 100 of a total of 300 on 4 CPUs gives ceil(1.33) = 2; the value is clamped to
    // [0, 1e6], and a non-finite value gives 1.
    const double share = std::ceil(project.ResourceShare() / totalShare * cpus);
    return std::isfinite(share) ? static_cast<int>(std::clamp(share, 0.0, 1e6)) : 1;
}

double TStateEstimates::WorkBuffer(TProject* project, int cpus) const
{
    if (project == nullptr) {
        return 0;
    }
    // A value of 0 or more is the cached buffer.
    if (project->work_buffer >= 0) {
        return project->work_buffer;
    }
    const double totalShare = TotalShare();
    const TVenue* venue = m_state.ActiveVenue();
    const double minimum = venue != nullptr ? venue->work_buf_min_days * kSecondsPerDay : 0;
    // The first (CPUs − 1) eligible results count as running now and are left out of the queue;
    // for example, 2 CPUs skip the first eligible result.
    int running = CpusForProject(*project, cpus, totalShare) - 1;
    double sum = 0;
    for (const TResult* result : ResultsOf(project->master_url)) {
        if (result->state >= brsComputeError || result->ready_to_report) {
            continue;
        }
        if (running > 0) {
            --running; // taken to run now
            continue;
        }
        const double remaining = RemainingTime(*result);
        if (project->non_cpu_intensive) {
            // For a non-CPU-intensive project the sum is replaced rather than added to, so the
            // last eligible result decides, with the venue's minimum as a floor.
            sum = std::max(remaining, minimum);
        } else if (remaining > 0) {
            sum += remaining;
        }
    }
    const double rate = ProcessingRate(project);
    if (rate <= 0) {
        return 0;
    }
    double speed = rate;
    if (totalShare > 0) {
        const double share = project->ResourceShare();
        // A zero share weighs 1e-6, so the speed stays positive. Example: rate 4, share 100, total
        // 400 gives speed 1, so 7200 queued seconds make a buffer of 7200.
        speed = share > 0 ? rate * share / totalShare : rate * 1e-6 / totalShare;
    }
    const double buffer = Finite(sum / speed);
    // An unknown buffer (-1) is cached as 0.
    project->work_buffer = std::max(buffer, 0.0);
    return project->work_buffer;
}

double TStateEstimates::MaxWorkBuffer(int cpus) const
{
    double largest = 0;
    for (TProject& project : m_state.projects) {
        if (!project.non_cpu_intensive) {
            largest = std::max(largest, WorkBuffer(&project, cpus));
        }
    }
    return largest;
}

bool TStateEstimates::IsOverworked(const TProject& project) const
{
    const TVenue* venue = m_state.ActiveVenue();
    // Example: a 60-minute period gives a threshold of -3600, so a debt of -4000 counts as
    // overworked.
    return venue != nullptr && project.long_term_debt < -60 * venue->cpu_scheduling_period_minutes;
}

bool TStateEstimates::IsRunnable(const TResult& result) noexcept
{
    return !result.suspended_via_gui && !result.project_suspended_via_gui && result.state == brsDownloaded;
}

bool TStateEstimates::IsRunnable(const TProject& project) const
{
    if (project.non_cpu_intensive || project.suspended_via_gui) {
        return false;
    }
    const auto& results = ResultsOf(project.master_url);
    return std::any_of(results.begin(), results.end(), [](const TResult* result) { return IsRunnable(*result); });
}

bool TStateEstimates::IsDownloading(const TResult& result) noexcept
{
    return !result.suspended_via_gui && !result.project_suspended_via_gui && result.state < brsDownloaded;
}

bool TStateEstimates::IsDownloading(const TProject& project) const
{
    if (project.non_cpu_intensive || project.suspended_via_gui) {
        return false;
    }
    const auto& results = ResultsOf(project.master_url);
    // This counts every result in a state up to brsDownloading, whether or not it is suspended.
    return std::any_of(results.begin(), results.end(),
                       [](const TResult* result) { return result->state <= brsDownloading; });
}

bool TStateEstimates::CanFetchWork(const TProject& project, double now)
{
    return !project.suspended_via_gui && !project.master_url_fetch_pending && !project.dont_request_more_work &&
           now >= project.MinRpcTime();
}

bool TStateEstimates::IsPotentiallyRunnable(const TProject& project, double now) const
{
    return IsRunnable(project) || CanFetchWork(project, now) || IsDownloading(project);
}

double TStateEstimates::TotalShare() const
{
    if (m_totalShare > 0) {
        return m_totalShare;
    }
    // `now` is taken once, so every project is compared against the same instant.
    const double now = NowFileSeconds();
    double sum = 0;
    for (const TProject& project : m_state.projects) {
        if (IsPotentiallyRunnable(project, now)) {
            sum += project.ResourceShare();
        }
    }
    // The stored value is always above 0, so the sum is computed only once per Reset.
    m_totalShare = sum > 0 ? sum : 1.0;
    return m_totalShare;
}

double TStateEstimates::AllowedDiskSpace() const
{
    const TVenue* venue = m_state.ActiveVenue();
    if (venue == nullptr || !m_state.host_info) {
        return 0;
    }
    const THostInfo& host = *m_state.host_info;
    // The smallest of three limits applies. Example: 10 GB absolute, 50% of a 100 GB disk = 50 GB,
    // and 30 GB free minus a 1 GB reserve = 29 GB, so 10 GB in bytes; a negative result becomes 0.
    const double allowed = std::min({venue->disk_max_used_gb * kGigabyte, host.d_total * venue->disk_max_used_pct / 100,
                                     host.d_free - venue->disk_min_free_gb * kGigabyte});
    return std::isfinite(allowed) ? std::max(allowed, 0.0) : 0;
}

double TStateEstimates::CreditPerCpuSecond() const
{
    return m_state.host_info ? m_state.host_info->credit_per_cpu_sec() : 0;
}

bool TStateEstimates::HasAccountManager() const
{
    return m_state.acct_mgr_info && !m_state.acct_mgr_info->acct_mgr_url.empty();
}

double TStateEstimates::CreditRateFromOps(double a, double b) noexcept
{
    // Only the larger of the two counts is turned into credit.
    return CreditFromOps(std::max(a, b));
}

double TStateEstimates::CreditFromOps(double x) noexcept
{
    return x * 1e-9 * 100 / kSecondsPerDay;
}

} // namespace hm
