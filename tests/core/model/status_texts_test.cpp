/*
 * Checks the text lookups for result states, exit statuses and RPC reasons, and the two abort
 * tests on a result. Each check loops over a table of inputs and expected answers, and streams the
 * input into the failure message. Out-of-range input falls back: one state past the count gives
 * "invalid state", reasons outside 1 to 7 give "unknown reason", and exit codes without a name get
 * a numbered form.
 */
#include "core/model/result.h"
#include "core/model/result_state.h"
#include "core/model/status_texts.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(StatusTexts, ResultStates)
{
    // Sized by kResultStateCount, so a text left out stays null and fails its comparison. Index 0
    // is the invalid state.
    const char* const expected[kResultStateCount] = {
        "invalid state",
        "New",
        "Downloading",
        "Uploading",
        "Suspended",
        "Project suspended by user",
        "Task suspended by user",
        "Waiting for memory",
        "Waiting to run",
        "Ready to start",
        "Ready to report",
        "Running",
        "Download failed",
        "Computation error",
        "Upload failed",
        "Aborted",
        "Aborted by project",
        "Aborted by user",
        "Acknowledged",
        "Running non-CPU-intensive",
    };
    for (int state = 0; state < kResultStateCount; ++state) {
        EXPECT_STREQ(ResultStateText(static_cast<TResultState>(state)), expected[state]) << state;
    }
    // One past the last state checks the fallback for states out of range.
    EXPECT_STREQ(ResultStateText(static_cast<TResultState>(kResultStateCount)), "invalid state");
}

TEST(StatusTexts, ExitStatusAndReasons)
{
    const std::pair<int, const char*> exits[] = {
        {0, "success"},
        {404, "HTTP file not found"},
        {504, "HTTP gateway timeout"},
        {-224, "file not found"},
        {-221, "aborted by project"},
        {-197, "aborted by user"},
        {203, "aborted by user"}, // what a BOINC 7 client records for a task aborted from a manager
        {202, "aborted by project"},
        {-114, "giveup on download"},
        {-99, "app error -99"},
        {-1, "app error -1"},
        {-100, "error -100 (0xffffff9c)"},
        {3, "error 3 (0x3)"},
        {255, "error 255 (0xff)"},
    };
    for (const auto& [code, text] : exits) {
        EXPECT_EQ(ExitStatusText(code), text) << code;
    }
    const std::pair<int, const char*> reasons[] = {
        {1, "requested by user"},
        {2, "to report completed tasks"},
        {3, "to fetch work"},
        {4, "to send trickle-up message"},
        {5, "requested by account manager"},
        {6, "project initialization"},
        {7, "requested by project"},
        {0, "unknown reason"},
        {8, "unknown reason"},
        {-1, "unknown reason"},
    };
    for (const auto& [code, text] : reasons) {
        EXPECT_STREQ(RpcReasonText(code), text) << code;
    }
}

TEST(StatusTexts, WhoAbortedATask)
{
    struct Case
    {
        int state;
        int exitStatus;
        bool viaGui;
        bool byUser;
        bool byProject;
    };
    // Only state 6 counts as aborted. There, 203, -197 or the GUI flag mean the user aborted it,
    // and 202 or -221 mean the project did. In the row with -221 and the GUI flag, the project
    // code wins: byUser is false. The same codes in states 5 and 3 give neither.
    const Case cases[] = {
        {6, 203, false, true, false},  // BOINC 7 (recorded: demo/get_results_after_ops.txt)
        {6, -197, false, true, false}, // older clients
        {6, 0, true, true, false},     {6, 202, false, false, true},  {6, -221, true, false, true},
        {6, 0, false, false, false},   {5, 203, false, false, false}, {3, -197, false, false, false},
    };
    for (const Case& c : cases) {
        TResult result;
        result.state = c.state;
        result.exit_status = c.exitStatus;
        result.aborted_via_gui = c.viaGui;
        EXPECT_EQ(result.AbortedByUser(), c.byUser) << c.state << " " << c.exitStatus << " " << c.viaGui;
        EXPECT_EQ(result.AbortedByProject(), c.byProject) << c.state << " " << c.exitStatus << " " << c.viaGui;
    }
}

} // namespace
} // namespace hm
