#pragma once

#include "core/foundation/time_utils.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace hm {

class TProject;
class TResult;
class TStateContainer;

// The estimates the views show, derived from one container's records at call time: times to
// completion, work buffers, resource shares, disk space and credit. Times are CPU seconds unless
// said otherwise; `cpus` is the host's p_ncpus. Missing data gives the defined value named with
// each function, never a failure. Called from the desktop's thread only.
//
// TotalShare, ProcessingRate and WorkBuffer are cached until the next merge (the last two in the
// project records); the results are grouped by project once per change of the results, so asking
// for every row of a grid stays linear in the number of records.
class TStateEstimates
{
public:
    explicit TStateEstimates(const TStateContainer& state) noexcept : m_state(state) {}
    TStateEstimates(const TStateEstimates&) = delete;
    TStateEstimates& operator=(const TStateEstimates&) = delete;

    // Drops what is cached here (the container calls it on merge, purge and clear).
    void Reset() noexcept;

    // The workunit's rsc_fpops_est over the host's p_fpops; 0 without workunit or host information,
    // -1 without an estimate or a benchmark.
    double EstimatedTime(const TResult& result) const;
    // EstimatedTime times the project's duration correction factor (unchanged when negative or
    // without project).
    double CorrectedEstimatedTime(const TResult& result) const;
    // What remains of a task with an active task, from its progress; -1 when it cannot be computed.
    double RunningRemainingTime(const TResult& result) const;
    // 0 for a finished task, the corrected estimate for one not started, else RunningRemainingTime
    // (-1 when that is negative).
    double RemainingTime(const TResult& result) const;

    // running_frac x ncpus x cpu_efficiency, cached in the project; -1 when unknown or no project.
    double ProcessingRate(TProject* project) const;
    // The CPUs the project may use at its share, rounded up; 1 for a non-CPU-intensive project or a
    // total share that is not above 0.
    static int CpusForProject(const TProject& project, int cpus, double totalShare);
    // Wall-time seconds of queued work of the project, cached in the project; 0 without project or
    // without a processing rate.
    double WorkBuffer(TProject* project, int cpus) const;
    // The largest WorkBuffer of the CPU-intensive projects; 0 when there is none.
    double MaxWorkBuffer(int cpus) const;
    // long_term_debt below -60 x the active venue's scheduling period; false without preferences.
    bool IsOverworked(const TProject& project) const;

    static bool IsRunnable(const TResult& result) noexcept;
    bool IsRunnable(const TProject& project) const;
    static bool IsDownloading(const TResult& result) noexcept;
    bool IsDownloading(const TProject& project) const;
    // `now` in seconds since 1601-01-01 UTC.
    static bool CanFetchWork(const TProject& project, double now = NowFileSeconds());
    bool IsPotentiallyRunnable(const TProject& project, double now = NowFileSeconds()) const;
    // The effective shares of the potentially runnable projects added up; 1.0 when that is not
    // above 0. Cached until the next merge.
    double TotalShare() const;

    // Bytes the client may use on disk by the active venue's limits; 0 without preferences or host
    // information.
    double AllowedDiskSpace() const;
    // The host's credit per CPU second; 0 without host information.
    double CreditPerCpuSecond() const;
    bool HasAccountManager() const;
    // Credit of operation counts at 100 credits a day per 1e9 operations per second.
    static double CreditRateFromOps(double a, double b) noexcept;
    static double CreditFromOps(double x) noexcept;

private:
    // The results of the project with this master URL, in the container's order.
    const std::vector<const TResult*>& ResultsOf(const std::string& masterUrl) const;

    const TStateContainer& m_state;
    mutable double m_totalShare = -1;
    mutable std::unordered_map<std::string, std::vector<const TResult*>> m_byProject;
    mutable std::uint64_t m_groupedStamp = 0;
    mutable std::uint64_t m_groupedGeneration = 0;
    mutable bool m_grouped = false;
};

} // namespace hm
