/*
 * Builds the XML bodies of one-shot commands (project, task and transfer operations, modes, proxy,
 * graphics, benchmarks, quit and the client configuration) and sends most through Succeeds, which
 * runs CallForSuccess under Guarded so a failed exchange answers false. Command kinds become
 * element names through the kProjectCommands table and the TaskElement and TransferElement
 * switches; a kind with no element is rejected before anything is sent. QuitClient closes the
 * connection itself after the quit request, and the cc_config pair reads and writes the
 * configuration as raw XML.
 */
#include "core/rpc/command_requests.h"

#include "core/foundation/str_format.h"
#include "core/foundation/xml_parser.h"
#include "core/foundation/xml_text.h"
#include "core/log/logging.h"

namespace hm {

namespace {

using rpc::Guarded;

bool Succeeds(TRpcClient& client, std::string_view body)
{
    return Guarded(client, false, [&] { return client.CallForSuccess(body); });
}

struct TProjectCommand
{
    std::int32_t kind;
    std::string_view element;
    std::string_view traceName;
};

// ProjectOperation scans the whole table and keeps the last match, so each kind should appear once
// for its element to be unambiguous.
constexpr TProjectCommand kProjectCommands[] = {
    {ckDetach, "project_detach", "detach project"},
    {ckUpdate, "project_update", "update project"},
    {ckReset, "project_reset", "reset project"},
    {ckSuspend, "project_suspend", "suspend project"},
    {ckResume, "project_resume", "resume project"},
    {ckAllowMoreWork, "project_allowmorework", "allow more work"},
    {ckNoMoreWork, "project_nomorework", "don't allow more work"},
};

// An empty view marks a kind the task commands do not support; the caller tests empty() and sends
// nothing. ckAbort maps to a different element here than in TransferElement.
std::string_view TaskElement(std::int32_t kind) noexcept
{
    switch (kind) {
    case ckSuspend:
        return "suspend_result";
    case ckResume:
        return "resume_result";
    case ckAbort:
        return "abort_result";
    default:
        return {};
    }
}

std::string_view TransferElement(std::int32_t kind) noexcept
{
    switch (kind) {
    case ckRetry:
        return "retry_file_transfer";
    case ckAbort:
        return "abort_file_transfer";
    default:
        return {};
    }
}

// Example: element "set_run_mode" with 3600 seconds gives
// "<set_run_mode><duration>3600</duration>\n" followed by ModeTag(mode) and "</set_run_mode>";
// with 0 or a negative duration the duration element is left out.
std::string ModeBody(std::string_view element, std::int32_t mode, std::int32_t durationSeconds)
{
    std::string body = "<" + std::string(element) + ">";
    if (durationSeconds > 0) {
        body += StrFormat("<duration>%d</duration>\n", durationSeconds);
    }
    body.append(ModeTag(mode)).append("</").append(element).append(">");
    return body;
}

} // namespace

bool ProjectOperation(TRpcClient& client, std::string_view projectUrl, std::int32_t kind)
{
    const TProjectCommand* command = nullptr;
    for (const auto& candidate : kProjectCommands) {
        if (candidate.kind == kind) {
            command = &candidate;
        }
    }
    if (command == nullptr) {
        return false;
    }
    // The trace line is written only when a debug switch is on, before the command is sent.
    if (DebugSwitches().Any()) {
        client.WriteTrace("sending command: " + std::string(command->traceName));
    }
    std::string body;
    // Only the URL is escaped; the element name comes from the table and goes in as it is.
    body.append("<").append(command->element).append("><project_url>").append(XmlEscape(projectUrl));
    body.append("</project_url></").append(command->element).append(">");
    return Succeeds(client, body);
}

bool TaskOperation(TRpcClient& client, std::string_view projectUrl, std::string_view taskName, std::int32_t kind)
{
    const std::string_view element = TaskElement(kind);
    if (element.empty()) {
        return false;
    }
    std::string body;
    body.append("<").append(element).append("><project_url>").append(XmlEscape(projectUrl));
    body.append("</project_url><name>").append(XmlEscape(taskName)).append("</name></").append(element).append(">");
    return Succeeds(client, body);
}

bool TransferOperation(TRpcClient& client, std::string_view projectUrl, std::string_view fileName, std::int32_t kind)
{
    const std::string_view element = TransferElement(kind);
    if (element.empty()) {
        return false;
    }
    std::string body;
    body.append("<").append(element).append(">\n<project_url>").append(XmlEscape(projectUrl));
    body.append("</project_url>\n<filename>").append(XmlEscape(fileName)).append("</filename>\n</");
    body.append(element).append(">");
    return Succeeds(client, body);
}

bool SetRunMode(TRpcClient& client, std::int32_t mode, std::int32_t durationSeconds)
{
    return Succeeds(client, ModeBody("set_run_mode", mode, durationSeconds));
}

bool SetNetworkMode(TRpcClient& client, std::int32_t mode, std::int32_t durationSeconds)
{
    return Succeeds(client, ModeBody("set_network_mode", mode, durationSeconds));
}

bool SetProxySettings(TRpcClient& client, const TProxyInfo& proxy)
{
    TStringList lines;
    // Write produces the record's lines in the client's layout; each is joined with a newline
    // inside the element.
    proxy.Write(lines);
    std::string body = "<set_proxy_settings>\n";
    for (const std::string& line : lines) {
        body.append(line).append("\n");
    }
    body.append("</set_proxy_settings>\n");
    return Succeeds(client, body);
}

bool ShowGraphics(TRpcClient& client, std::string_view projectUrl, std::string_view taskName, bool fullScreen,
                  std::string_view windowStation, std::string_view desktop)
{
    std::string body = "<result_show_graphics>\n<project_url>";
    body.append(XmlEscape(projectUrl)).append("</project_url>\n<result_name>").append(XmlEscape(taskName));
    // full_screen is a flag element: present when fullScreen is true, absent otherwise, never with
    // a value.
    body.append("</result_name>\n").append(fullScreen ? "<full_screen/>\n" : "").append("<window_station>");
    body.append(XmlEscape(windowStation)).append("</window_station>\n<desktop>").append(XmlEscape(desktop));
    body.append("</desktop>\n</result_show_graphics>\n");
    return Succeeds(client, body);
}

bool RunBenchmarks(TRpcClient& client)
{
    return Succeeds(client, "<run_benchmarks/>");
}

bool NetworkAvailable(TRpcClient& client)
{
    return Succeeds(client, "<network_available/>");
}

bool QuitClient(TRpcClient& client)
{
    // The quit's outcome is taken first; the connection is then closed under its own lock whatever
    // it was. Any exception from locking or closing is swallowed, so the answer still reflects
    // only the quit request.
    const bool done = Succeeds(client, "<quit/>\n");
    try {
        auto lock = client.Lock();
        client.Close();
    } catch (...) {
    }
    return done;
}

bool ReadCcConfig(TRpcClient& client)
{
    return Succeeds(client, "<read_cc_config/>\n");
}

std::string GetCcConfig(TRpcClient& client)
{
    return Guarded(client, std::string(), [&] {
        TXMLParser parser(client.Call("<get_cc_config/>"));
        TXMLItem item;
        std::string text;
        // The loop runs while NextItem answers false; the first cc_config that ReadRaw reads ends
        // it with its raw inner text, and running out of items gives an empty string.
        while (!parser.NextItem(item)) {
            if (parser.ReadRaw(item, "cc_config", text)) {
                return text;
            }
        }
        return std::string();
    });
}

bool SetCcConfig(TRpcClient& client, std::string_view document)
{
    return Guarded(client, false, [&] {
        std::string body = "<set_cc_config>\n";
        // The document is appended unescaped, since it is XML already; escaping it would send its
        // tags as text.
        body.append(document).append("</set_cc_config>\n");
        std::string reply;
        // CallForVerdict with a reply buffer is used here instead of Succeeds, with only the
        // Success verdict counting.
        return rpc::CallForVerdict(client, body, reply) == rpc::TVerdict::Success;
    });
}

} // namespace hm
