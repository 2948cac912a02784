#pragma once

#include <cstdint>
#include <initializer_list>

namespace hm {

// How the projects view sums up projects. Stored as its number.
enum TProjectSum : int
{
    psNone,
    psProjectName,
    psUserName,
    psCPID,
    psHost,
};

// Where a grid shows its footer of totals. Stored as its number.
enum TFooterOption : int
{
    ftNone,
    ftBottom,
    ftTop,
};

// The actions that may ask for confirmation; cfNone stands for "don't ask at all". Stored as
// their numbers.
enum TConfirmation : int
{
    cfNone,
    cfExit,
    cfRemoveLocation,
    cfRunBenchmark,
    cfSetRunMode,
    cfSetNetworkMode,
    cfUpdateProject,
    cfResetProject,
    cfSuspendProject,
    cfResumeProject,
    cfAttachProject,
    cfDetachProject,
    cfSuspendResult,
    cfResumeResult,
    cfAbortResult,
    cfSetProxyServer,
    cfRetryTransfer,
    cfAbortTransfer,
    cfShowGraphics,
    cfGetWork,
    cfNoWork,
    cfRetryComm,
};

constexpr int kConfirmationCount = 22;

// A set of TConfirmation.
class TConfirmations
{
public:
    constexpr TConfirmations() = default;
    constexpr TConfirmations(std::initializer_list<TConfirmation> members)
    {
        for (auto member : members) {
            Include(member);
        }
    }
    // Every confirmation but cfNone.
    static constexpr TConfirmations AllButNone()
    {
        TConfirmations set;
        set.m_bits = ((std::uint32_t{1} << kConfirmationCount) - 1) & ~std::uint32_t{1};
        return set;
    }

    constexpr bool Contains(TConfirmation member) const { return (m_bits >> member) & 1u; }
    constexpr void Include(TConfirmation member) { m_bits |= std::uint32_t{1} << member; }
    constexpr void Exclude(TConfirmation member) { m_bits &= ~(std::uint32_t{1} << member); }
    constexpr bool Empty() const { return m_bits == 0; }

    friend constexpr bool operator==(TConfirmations, TConfirmations) = default;

private:
    std::uint32_t m_bits = 0;
};

} // namespace hm
