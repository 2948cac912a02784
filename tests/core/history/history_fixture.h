/*
 * Helpers shared by the history tests. They build dates, write the log lines the program writes
 * from a fully set record of one task, write and read files byte for byte, and damage a line at
 * random. LogLine and the stats test's LineOf both start from TLogRecords and change only the
 * fields a test needs, so every other column holds a known value. DamageLogLine takes a
 * caller-seeded generator, so a run damages lines the same way each time.
 */
#pragma once

#include "core/foundation/time_utils.h"
#include "core/history/result_csv.h"
#include "core/model/client_info.h"
#include "core/model/host_info.h"
#include "core/model/net_stats.h"
#include "core/model/project.h"
#include "core/model/result.h"
#include "core/model/time_stats.h"
#include "core/model/workunit.h"

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace hm::test {

// The status from EncodeDateTime is discarded. Tests pass only valid dates, and the value starts
// at 0.
inline TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    TDateTime value = 0;
    (void)EncodeDateTime({year, month, day, hour, minute, second, 0}, value);
    return value;
}

// One finished task with everything its log line is made of, every value set.
struct TLogRecords
{
    TResult result;
    TWorkunit workunit;
    TProject project;
    THostInfo host;
    TTimeStats time;
    TNetStats net;
    TClientInfo client;

    TLogRecords()
    {
        result.name = "r_1";
        result.wu_name = "wu_1";
        result.final_cpu_time = 1234.5;
        result.exit_status = 3;
        result.state = 4;
        // The optional active task is filled in so that the columns taken from it hold values, not
        // empties.
        result.active_task.emplace();
        result.active_task->checkpoint_cpu_time = 100.25;
        result.active_task->current_cpu_time = 110.5;
        result.active_task->fraction_done = 0.75;
        result.fpops_cumulative = 1e12;
        result.fpops_per_cpu_sec = 2.5e9;
        result.completed_time = 1700000000.5;
        result.intops_cumulative = 3e12;
        result.intops_per_cpu_sec = 4e9;
        // The output holds CR LF, double quotes and a ';' so that tests can see how the log line
        // handles them.
        result.stdtxt = "line1\r\nsay \"hi\"; done\n";
        workunit.name = "wu_1";
        workunit.app_name = "uppercase";
        workunit.version = "7.12";
        project.master_url = "http://127.0.0.1:1/demo/";
        project.project_name = "Demo";
        project.user_name = "Ann";
        project.team_name = "Team";
        project.user_total_credit = 10.5;
        project.user_expavg_credit = 1.25;
        project.user_create_time = 1600000000;
        project.email_hash = "abc";
        project.cross_project_id = "cpid";
        project.hostid = 42;
        project.host_total_credit = 20;
        project.host_expavg_credit = 2;
        project.host_create_time = 1600000001;
        project.rpc_seqno = 7;
        project.duration_correction_factor = 1.5;
        host.domain_name = "vm";
        host.ip_addr = "127.0.0.1";
        host.p_ncpus = 2;
        host.p_vendor = "GenuineIntel";
        host.p_model = "Xeon";
        host.p_fpops = 1e9;
        host.p_iops = 2e9;
        host.p_membw = 1.5e9;
        host.p_calculated = 1700000000;
        host.os_name = "Linux";
        host.os_version = "6.1";
        host.m_nbytes = 8e9;
        host.m_cache = 32768;
        host.m_swap = 1e9;
        host.d_total = 1e11;
        host.d_free = 5e10;
        time.on_frac = 0.9;
        time.connected_frac = 0.8;
        time.active_frac = 0.7;
        time.last_update = 1700000000;
        net.bwup = 1000;
        net.bwdown = 2000;
        client.major_version = 7;
        client.minor_version = 20;
        client.release_version = 5;
        client.venue = "home";
        client.platform_name = "x86_64-pc-linux-gnu";
    }
    // Sources hands out pointers to these members, so they are valid only while this object lives.
    TLogRecords(const TLogRecords&) = delete;
    TLogRecords& operator=(const TLogRecords&) = delete;

    TResultLogSources Sources() const { return {&result, &workunit, &project, &host, &time, &net, &client}; }
};

// A log line as the program writes it, for a task of that name, project and host.
inline std::string LogLine(TDateTime when, std::string_view name, std::string_view url = "http://127.0.0.1:1/demo/",
                           int hostId = 42, std::string_view projectName = "Demo")
{
    TLogRecords records;
    records.result.name = std::string(name);
    records.project.master_url = std::string(url);
    records.project.hostid = hostId;
    records.project.project_name = std::string(projectName);
    // The "." is the decimal separator written into the line.
    return ResultLogLine(records.Sources(), when, ".");
}

inline void WriteText(const std::string& path, std::string_view text)
{
    // Binary mode writes line ends exactly as given, with no translation by the platform, and
    // trunc replaces any earlier contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline void AppendText(const std::string& path, std::string_view text)
{
    // Appending without a line end lets a test leave half a line in the file.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The lines joined, each ended by CR LF (or LF).
inline std::string Lines(const std::vector<std::string>& lines, std::string_view end = "\r\n")
{
    // The last line gets a line end too, as in a file the program writes.
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += end;
    }
    return text;
}

// Damages a log line a little at a random place from `from` on: a quote, a separator or a letter
// put in, a byte taken out, or a byte changed into one of those.
inline void DamageLogLine(std::string& line, std::mt19937& random, std::size_t from = 0)
{
    // Of the eight marks, four are quotes, three are separators and one is a letter, so a quote is
    // picked half the time.
    static constexpr std::string_view kMarks = "\";\"\"\";;a";
    // The caller must pass a `from` smaller than the line's size, otherwise the modulo is taken by
    // zero.
    const std::size_t at = from + random() % (line.size() - from);
    // The three kinds of damage (insert, erase, replace) are picked at equal odds, and each
    // touches a single byte at `at`.
    switch (random() % 3) {
    case 0:
        line.insert(at, 1, kMarks[random() % kMarks.size()]);
        break;
    case 1:
        line.erase(at, 1);
        break;
    default:
        line[at] = kMarks[random() % kMarks.size()];
    }
}

} // namespace hm::test
