#pragma once

#include <cstdint>

#include <QString>

namespace hm {

// The identity of a column's content. Stored in every row record, so its order is fixed.
enum TColumnID : std::uint8_t
{
    colIndicator,
    colComputer,
    colProject,
    colUser,
    colTeam,
    colUserCredits,
    colUserAvgCredits,
    colHostCredits,
    colHostAvgCredits,
    colHost,
    colRegistered,
    colResourceShare,
    colStatus,
    colWorkBuffer,
    colAddress,
    colCPUName,
    colOSName,
    colPlatform,
    colFPUTotal,
    colFPU,
    colALUTotal,
    colALU,
    colCSph,
    colClient,
    colNetMode,
    colRunMode,
    colNextBenchmark,
    colResult,
    colApplication,
    colCpuTime,
    colCpuDone,
    colCompletion1,
    colCompletion2,
    colCompletion3,
    colEstCredits,
    colEstSpeed,
    colReportDeadline,
    colResultDate,
    colCPUTimeFinal,
    colHostID,
    colTool,
    colExitStatus,
    colFile,
    colProgress,
    colFileSize,
    colTransferSize,
    colTransferTime,
    colTransferTimeLeft,
    colTransferSpeed,
    colMessageTime,
    colMessageID,
    colMessageBody,
    colVenue,
    colShortTermDebt,
    colLongTermDebt,
    colActiveFrac,
    colOnFrac,
    colCPID,
    colCpuEfficiency,
    colRunningFrac,
    colDiskUsage,
    colInformation,
    colAccountManager,
    colAccelerators,
    colCPUCapabilities,
    colDurationCorrection,
};

constexpr int kColumnIdCount = 66;

// The untranslated caption of a column identity (empty for the indicator and unknown values).
const char* ColumnCaptionSource(TColumnID id);
// The caption in the user's language.
QString ColumnCaption(TColumnID id);

} // namespace hm
