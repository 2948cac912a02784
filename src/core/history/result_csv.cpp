/*
 * Writes the result log: a header of quoted column names, and for each result one line of the same
 * columns in the same order, with each value quoted and ";" between them. Text values are cleaned
 * so that no quote, ";" or control byte stays inside a field. A value a spreadsheet could take for
 * a formula gets a guard byte in front, which WithoutFormulaGuard removes on reading. Numbers are
 * written fixed-point with the user's decimal separator, and LogReal reads them back with either
 * separator.
 */
#include "core/history/result_csv.h"

#include "core/foundation/text_utils.h"
#include "core/foundation/version.h"
#include "core/model/client_info.h"
#include "core/model/host_info.h"
#include "core/model/net_stats.h"
#include "core/model/project.h"
#include "core/model/result.h"
#include "core/model/time_stats.h"
#include "core/model/workunit.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace hm {

// The order here must match the order in which ResultLogLine writes its values, so the two change
// together.
const std::array<std::string_view, kResultLogColumnCount> kResultLogColumns{
    "date",
    "result_name",
    "wu_name",
    "app_name",
    "final_cpu_time",
    "exit_status",
    "checkpoint_cpu_time",
    "current_cpu_time",
    "fraction_done",
    "domain_name",
    "ip_addr",
    "p_ncpus",
    "p_vendor",
    "p_model",
    "p_fpops",
    "p_iops",
    "p_membw",
    "p_calculated",
    "os_name",
    "os_version",
    "m_nbytes",
    "m_cache",
    "m_swap",
    "d_total",
    "d_free",
    "on_frac",
    "connected_frac",
    "active_frac",
    "last_update",
    "bwup",
    "bwdown",
    "user_name",
    "team_name",
    "user_total_credit",
    "user_expavg_credit",
    "user_create_time",
    "email_hash",
    "cross_project_id",
    "hostid",
    "host_total_credit",
    "host_expavg_credit",
    "host_create_time",
    "project_name",
    "master_url",
    "rpc_seqno",
    "exp_avg_cpu",
    "exp_avg_mod_time",
    "venue",
    "platform_name",
    "client_version",
    "tool",
    "tool_version",
    "app_version",
    "stdout_txt",
    "duration_correction_factor",
    "fpops_cumulative",
    "fpops_per_sec",
    "completed_time",
    "intops_cumulative",
    "intops_per_sec",
};

namespace {

// Builds a line column by column: each value in double quotes, ";" between columns.
class TLineBuilder
{
public:
    TLineBuilder(std::string& out, std::string_view decimalSeparator) : m_out(out), m_separator(decimalSeparator) {}

    void Text(std::string_view value)
    {
        // A value that is already clean is written as it is, which saves a copy.
        if (IsCsvFieldClean(value)) {
            CleanText(value);
        } else {
            CleanText(CsvField(value));
        }
    }
    // Text already cleaned by the caller.
    void CleanText(std::string_view value)
    {
        Open();
        // The guard goes inside the opening quote, just before the value.
        if (NeedsFormulaGuard(value)) {
            m_out.push_back(kFormulaGuard);
        }
        m_out.append(value);
        m_out.push_back('"');
    }
    // Already cleaned by the caller.
    void Raw(std::string_view value)
    {
        Open();
        m_out.append(value);
        m_out.push_back('"');
    }
    void Int(long long value)
    {
        // 24 bytes hold any long long in decimal, sign included.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        Raw(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }
    // printf's "%.<precision>f", with the decimal separator asked for.
    void Real(double value, int precision)
    {
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
        // On a conversion error no digits are taken, so the field is written empty.
        const std::string_view digits(buffer, result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - buffer) : 0);
        Open();
        // The '.' from to_chars is swapped for the separator: 1.5 with precision 6 and "," gives
        // 1,500000.
        const std::size_t point = digits.find('.');
        if (point == std::string_view::npos) {
            m_out.append(digits);
        } else {
            m_out.append(digits.substr(0, point));
            m_out.append(m_separator);
            m_out.append(digits.substr(point + 1));
        }
        m_out.push_back('"');
    }

private:
    void Open()
    {
        // Every field except the first gets a ";" before its opening quote.
        if (!m_first) {
            m_out.push_back(';');
        }
        m_first = false;
        m_out.push_back('"');
    }

    std::string& m_out;
    std::string_view m_separator;
    bool m_first = true;
};

// printf's "%d.%0.2d.%0.2d": 5.8.3 is written 5.08.03.
std::string ClientVersionText(const TClientInfo& client)
{
    auto part = [](int value) {
        // Only minor and release are padded to two digits, and a minus sign stays in front of the
        // padding, so -1 gives -01.
        std::string text = std::to_string(value < 0 ? -value : value);
        if (text.size() < 2) {
            text.insert(0, 2 - text.size(), '0');
        }
        return value < 0 ? "-" + text : text;
    };
    return std::to_string(client.major_version) + "." + part(client.minor_version) + "." +
           part(client.release_version);
}

} // namespace

const std::string& ResultLogHeader()
{
    // Built once, at the first call, with the same quoting as a line but without a formula guard.
    static const std::string header = [] {
        std::string text;
        for (std::string_view column : kResultLogColumns) {
            if (!text.empty()) {
                text.push_back(';');
            }
            text.push_back('"');
            text.append(column);
            text.push_back('"');
        }
        return text;
    }();
    return header;
}

bool IsCsvFieldClean(std::string_view text) noexcept
{
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // These are the bytes CsvField changes or drops. Bytes of 128 and above count as clean.
        if (byte < 32 || c == '"' || c == ';') {
            return false;
        }
    }
    return true;
}

namespace {

bool StartsLikeFormula(char c) noexcept
{
    // The guard byte itself is in the set, so a value that starts with it is written with the
    // guard doubled and reads back unchanged.
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == kFormulaGuard;
}

} // namespace

bool NeedsFormulaGuard(std::string_view field) noexcept
{
    return !field.empty() && StartsLikeFormula(field.front());
}

std::string_view WithoutFormulaGuard(std::string_view field) noexcept
{
    // An apostrophe before anything else is part of the text (files of older versions hold such).
    if (field.size() >= 2 && field.front() == kFormulaGuard && StartsLikeFormula(field[1])) {
        field.remove_prefix(1);
    }
    return field;
}

std::string CsvField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF and LF CR are one line break
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) {
                ++i;
            }
            out.append("\\n");
        } else if (c == '"') {
            // A quote becomes an apostrophe instead of being dropped.
            out.push_back('\'');
        } else if (c == ';' || static_cast<unsigned char>(c) < 32) {
            continue;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string ResultLogLine(const TResultLogSources& sources, TDateTime now, std::string_view decimalSeparator)
{
    // Time stats, net stats and client info may be null, and their columns then come from these
    // default-constructed objects.
    static const TTimeStats kNoTimeStats;
    static const TNetStats kNoNetStats;
    static const TClientInfo kNoClient;
    // Result, workunit, project and host are dereferenced without a check, so they must not be
    // null.
    const TResult& r = *sources.result;
    const TWorkunit& w = *sources.workunit;
    const TProject& p = *sources.project;
    const THostInfo& h = *sources.host;
    const TTimeStats& t = sources.timeStats != nullptr ? *sources.timeStats : kNoTimeStats;
    const TNetStats& n = sources.netStats != nullptr ? *sources.netStats : kNoNetStats;
    const TClientInfo& c = sources.client != nullptr ? *sources.client : kNoClient;

    std::string line;
    // Reserves room for the stdout text plus 1024 bytes for the other columns.
    line.reserve(1024 + r.stdtxt.size());
    TLineBuilder out(line, decimalSeparator);
    // The date and the fixed texts below go in as Raw, with no cleaning and no guard.
    out.Raw(FormatIsoDateTime(now));
    out.Text(r.name);
    out.Text(r.wu_name);
    out.Text(w.app_name);
    out.Real(r.final_cpu_time, 10);
    out.Int(r.exit_status);
    out.Real(r.checkpoint_cpu_time(), 10);
    out.Real(r.current_cpu_time(), 10);
    out.Real(r.fraction_done(), 10);
    out.Text(h.domain_name);
    out.Text(h.ip_addr);
    out.Int(h.p_ncpus);
    out.Text(h.p_vendor);
    out.Text(h.p_model);
    out.Real(h.p_fpops, 10);
    out.Real(h.p_iops, 10);
    out.Real(h.p_membw, 10);
    out.Real(h.CalculatedTime(), 6);
    out.Text(h.os_name);
    out.Text(h.os_version);
    out.Real(h.m_nbytes, 6);
    out.Real(h.m_cache, 6);
    out.Real(h.m_swap, 6);
    out.Real(h.d_total, 6);
    out.Real(h.d_free, 6);
    out.Real(t.on_frac, 6);
    out.Real(t.connected_frac, 6);
    out.Real(t.active_frac, 6);
    // Without time stats the last update is written as 0, not as what the default object would
    // give.
    out.Real(sources.timeStats != nullptr ? t.LastUpdateTime() : 0.0, 6);
    out.Real(n.bwup, 6);
    out.Real(n.bwdown, 6);
    out.Text(p.user_name);
    out.Text(p.team_name);
    out.Real(p.user_total_credit, 6);
    out.Real(p.user_expavg_credit, 6);
    out.Real(p.user_create_time, 6);
    out.Text(p.email_hash);
    out.Text(p.cross_project_id);
    out.Int(p.hostid);
    out.Real(p.host_total_credit, 6);
    out.Real(p.host_expavg_credit, 6);
    out.Real(p.host_create_time, 6);
    out.Text(p.ProjectName());
    out.Text(p.master_url);
    out.Int(p.rpc_seqno);
    out.Real(0, 6); // exp_avg_cpu
    out.Real(0, 6); // exp_avg_mod_time
    out.Text(c.venue);
    out.Text(c.platform_name);
    out.Raw(ClientVersionText(c));
    out.Raw("Hivemeter");
    out.Raw(ProgramVersion());
    out.Text(w.version);
    // The stdout text is cleaned by CsvSafe instead of CsvField, and CleanText adds only the
    // formula guard.
    out.CleanText(CsvSafe(r.stdtxt));
    out.Real(p.duration_correction_factor, 6);
    out.Real(r.fpops_cumulative, 6);
    out.Real(r.fpops_per_cpu_sec, 6);
    out.Real(r.completed_time, 6);
    out.Real(r.intops_cumulative, 6);
    out.Real(r.intops_per_cpu_sec, 6);
    return line;
}

std::string UserDecimalSeparator()
{
    // The empty name takes LC_NUMERIC from the user's environment, and "." is used when that
    // fails.
    locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) {
        return ".";
    }
    const char* radix = ::nl_langinfo_l(RADIXCHAR, user);
    // The radix text belongs to the locale, so it is copied into a string before freelocale.
    std::string separator = radix != nullptr && *radix != '\0' ? radix : ".";
    ::freelocale(user);
    return separator;
}

// The fixed-point form the logs hold is read directly; anything else goes through from_chars.
double LogReal(std::string_view text) noexcept
{
    // The quick path takes an optional '-', up to 15 whole digits, an optional '.' or ',', and up
    // to 15 fraction digits, and the text must end there. Fifteen digits keep each part below
    // 2^53, so each converts to double exactly.
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    double scale = 1;
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t digitsFrom = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsFrom < 15; ++i) {
        whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    bool plain = i > digitsFrom;
    if (plain && i < text.size() && (text[i] == '.' || text[i] == ',')) {
        const std::size_t fractionFrom = ++i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i - fractionFrom < 15; ++i) {
            fraction = fraction * 10 + static_cast<std::uint64_t>(text[i] - '0');
            scale *= 10;
        }
    }
    if (plain && i == text.size()) {
        // For -12,5: whole is 12, fraction is 5 and scale is 10, giving -12.5.
        const double value = static_cast<double>(whole) + static_cast<double>(fraction) / scale;
        return digitsFrom == 1 ? -value : value;
    }
    char digits[64];
    // Empty text, or text longer than 64 bytes, gives 0.
    if (text.empty() || text.size() > sizeof digits) {
        return 0;
    }
    std::memcpy(digits, text.data(), text.size());
    // The first comma becomes '.', because from_chars reads only '.'.
    if (char* comma = static_cast<char*>(std::memchr(digits, ',', text.size()))) {
        *comma = '.';
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits, digits + text.size(), value);
    // A partial parse, a failure, or an infinite or NaN value gives 0.
    return error == std::errc() && end == digits + text.size() && std::isfinite(value) ? value : 0;
}

} // namespace hm
