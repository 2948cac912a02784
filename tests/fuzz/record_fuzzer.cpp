// Feeds arbitrary bytes to every record reader. The first byte picks the reader (a letter names it,
// any other byte picks one by its value); the rest is the text, read as if the record's opening
// tag had just been consumed. Whatever a reader accepted is written again, and the collection
// readers go on to merge, look up, link and purge what they read.
#include "core/model/account.h"
#include "core/model/acct_mgr_info.h"
#include "core/model/active_task.h"
#include "core/model/boinc_version.h"
#include "core/model/client_info.h"
#include "core/model/global_prefs.h"
#include "core/model/gui_url.h"
#include "core/model/host_info.h"
#include "core/model/messages.h"
#include "core/model/net_stats.h"
#include "core/model/project_config.h"
#include "core/model/project_list.h"
#include "core/model/proxy_info.h"
#include "core/model/time_stats.h"
#include "core/state/state_container.h"
#include "support/state_records.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace hm;

template <typename Record> void Read(TXMLParser& parser)
{
    Record record;
    record.Parse(parser);
    if constexpr (requires(const Record& r, TStringList& lines) { r.Write(lines); }) {
        TStringList lines;
        record.Write(lines);
    }
}

// Reads a reply into one state, merges it into another twice (the second time everything
// matches), follows every link and lookup, then purges half and looks again.
void ReadState(TXMLParser& parser)
{
    TStateContainer tracker;
    for (int round = 0; round < 2; ++round) {
        TStateContainer refresh;
        auto copy = TXMLParser::Over(parser.GetText());
        test::ReadStateRecords(copy, refresh);
        auto transfers = TXMLParser::Over(parser.GetText());
        test::ReadFileTransfers(transfers, refresh);
        tracker.ClearUpdated();
        tracker.projects.Assign(refresh.projects);
        tracker.apps.Assign(refresh.apps);
        tracker.file_transfers.Assign(refresh.file_transfers);
        tracker.workunits.Assign(refresh.workunits);
        tracker.results.Assign(refresh.results);
        tracker.PurgeStale();
    }
    TStringList lines;
    std::size_t index = 0;
    for (TResult& result : tracker.results) {
        result.updated = index++ % 2 == 0;
        (void)result.project();
        (void)result.app();
        (void)result.file_info();
        (void)result.work_efficiency();
        (void)tracker.results.FindByName(result.name);
        (void)tracker.results.FindMatch(result);
        result.Write(lines);
    }
    for (TProject& project : tracker.projects) {
        (void)project.deadline_misses();
        (void)tracker.projects.FindByProjectName(project.ProjectName());
        project.updated = false;
        project.Write(lines);
    }
    for (const TWorkunit& unit : tracker.workunits) {
        unit.Write(lines);
    }
    (void)tracker.projects.TotalDiskUsage();
    (void)tracker.results.RunningEfficiency();
    tracker.PurgeStale();
    for (const TResult& result : tracker.results) {
        (void)result.project();
        (void)result.workunit();
    }
}

struct TReader
{
    char key;
    void (*read)(TXMLParser&);
};

// One line per reader.
constexpr TReader kReaders[] = {
    {'s', &ReadState},
    {'p', &Read<TProject>},
    {'a', &Read<TApp>},
    {'w', &Read<TWorkunit>},
    {'r', &Read<TResult>},
    {'t', &Read<TActiveTask>},
    {'f', &Read<TFileInfo>},
    {'g', &Read<TGuiUrl>},
    {'h', &Read<THostInfo>},
    {'T', &Read<TTimeStats>},
    {'n', &Read<TNetStats>},
    {'c', [](TXMLParser& parser) { TClientInfo().ParseStatus(parser); }},
    {'m', &Read<TMessageDesc>},
    {'M', &Read<TMessages>},
    {'G', &Read<TGlobalPrefs>},
    {'P', &Read<TProxyInfo>},
    {'A', &Read<TAccountMgrInfo>},
    {'o', &Read<TAccountOut>},
    {'j', &Read<TProjectAttachReply>},
    {'J', &Read<TAcctMgrRpcReply>},
    {'C', &Read<TProjectConfig>},
    {'l', &Read<TProjectListItem>},
    {'L', &Read<TProjectList>},
    {'v', &Read<TBoincVersionItem>},
    {'V', [](TXMLParser& parser) { TBoincVersionList().Parse(parser, "https://example.org/versions.xml"); }},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    constexpr std::size_t count = sizeof kReaders / sizeof kReaders[0];
    const TReader* reader = &kReaders[data[0] % count];
    for (const TReader& candidate : kReaders) {
        if (static_cast<std::uint8_t>(candidate.key) == data[0]) {
            reader = &candidate;
        }
    }
    TXMLParser parser(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    reader->read(parser);
    return 0;
}
