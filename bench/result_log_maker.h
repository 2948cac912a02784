#pragma once

// Day files of the result log for the benchmarks: lines as the tracker writes them, in time
// order, in a temporary folder removed at exit.
#include "core/history/log_lines.h"
#include "core/history/result_csv.h"
#include "core/history/result_logger.h"
#include "core/model/client_info.h"
#include "core/model/host_info.h"
#include "core/model/net_stats.h"
#include "core/model/project.h"
#include "core/model/result.h"
#include "core/model/time_stats.h"
#include "core/model/workunit.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace hm::bench {

// The last day's last second.
inline TDateTime LastSecond()
{
    TDateTime value = 0;
    (void)EncodeDateTime({2024, 3, 10, 23, 59, 59, 0}, value);
    return value;
}

// A line as the tracker writes it, with its own date and task name.
class TLineMaker
{
public:
    TLineMaker()
    {
        m_result.wu_name = "wu_de_nbody_2024_03_10_1710000000_123456";
        m_result.final_cpu_time = 12345.678;
        m_result.stdtxt = "<core_client_version>7.20.5</core_client_version>\n<stderr_txt>\nFinished.\n</stderr_txt>\n";
        m_workunit.app_name = "milkyway_nbody";
        m_workunit.version = "1.82";
        m_project.master_url = "https://milkyway.cs.rpi.edu/milkyway/";
        m_project.project_name = "Milkyway@Home";
        m_project.user_name = "volunteer";
        m_project.team_name = "Some Team";
        m_project.email_hash = "0123456789abcdef0123456789abcdef";
        m_project.cross_project_id = "fedcba9876543210fedcba9876543210";
        m_host.domain_name = "farm-host";
        m_host.ip_addr = "127.0.0.1";
        m_host.p_ncpus = 16;
        m_host.p_vendor = "AuthenticAMD";
        m_host.p_model = "AMD Ryzen 9 5950X 16-Core Processor [Family 25 Model 33 Stepping 0]";
        m_host.os_name = "Linux Debian";
        m_host.os_version = "Debian GNU/Linux 12 (bookworm) [6.1.0-18-amd64|libc 2.36]";
        m_client.major_version = 7;
        m_client.minor_version = 20;
        m_client.release_version = 5;
        m_client.platform_name = "x86_64-pc-linux-gnu";
    }

    static std::string TaskName(int task) { return "de_nbody_task_" + std::to_string(task) + "_0"; }
    static std::int32_t HostId(int task) { return 1000 + task % 500; }

    std::string Line(TDateTime when, int task)
    {
        m_result.name = TaskName(task);
        m_project.hostid = HostId(task);
        return ResultLogLine({&m_result, &m_workunit, &m_project, &m_host, &m_time, &m_net, &m_client}, when, ",");
    }
    const TProject& Project() const { return m_project; }

private:
    TResult m_result;
    TWorkunit m_workunit;
    TProject m_project;
    THostInfo m_host;
    TTimeStats m_time;
    TNetStats m_net;
    TClientInfo m_client;
};

// A temporary folder with `lines` tasks spread over the `days` days up to LastSecond(), task i
// logged at the i-th moment; removed when the object goes.
class TLogFolder
{
public:
    // Lines of TLineMaker, a few seconds of jitter on each moment (lines of one second in no set
    // order).
    TLogFolder(int days, int lines)
        : TLogFolder(days, lines, true,
                     [maker = TLineMaker()](TDateTime when, int task) mutable { return maker.Line(when, task); })
    {}
    // Lines of `line`, at the moments as they fall (`jitter` false) or with the jitter.
    template <typename MakeLine> TLogFolder(int days, int lines, bool jitter, MakeLine&& line)
    {
        char pattern[] = "/tmp/hivemeter-log-bench-XXXXXX";
        m_path = std::string(::mkdtemp(pattern)) + "/";
        std::mt19937 random(7);
        const TDateTime end = LastSecond();
        const TDateTime first = std::floor(end) - (days - 1);
        const double step = days / static_cast<double>(lines);
        std::string text;
        int day = -1;
        for (int i = 0; i < lines; ++i) {
            const TDateTime jittered = first + i * step + (jitter ? (random() % 3) / 86400.0 : 0.0);
            const TDateTime when = std::min(jittered, end);
            const int lineDay = static_cast<int>(std::floor(when - first));
            if (lineDay != day) {
                Flush(first + day, text);
                day = lineDay;
            }
            if (!text.empty()) {
                text += "\r\n";
            }
            text += line(when, i);
        }
        Flush(first + day, text);
    }
    ~TLogFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TLogFolder(const TLogFolder&) = delete;
    TLogFolder& operator=(const TLogFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    void Flush(TDateTime day, std::string& text)
    {
        if (!text.empty()) {
            (void)AppendLogLine(DayLogPath(m_path, day), ResultLogHeader(), text);
        }
        text.clear();
    }

    std::string m_path;
};

} // namespace hm::bench
