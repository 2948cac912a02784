#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"
#include "core/model/collection_item.h"
#include "core/model/gui_url.h"
#include "core/model/key_index.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hm {

// What a client knows about one attached project, as it sends it (field names are the client's).
struct TProjectFields
{
    std::vector<std::string> scheduler_url;
    std::string master_url;
    std::string project_name;
    std::string sym_store;
    std::string user_name; // unescaped
    std::string team_name; // unescaped
    std::string host_venue;
    std::string email_hash;
    std::string cross_project_id;
    double user_total_credit = 0;
    double user_expavg_credit = 0;
    double user_create_time = 0;
    std::int32_t rpc_seqno = 0;
    std::int32_t hostid = 0;
    double host_total_credit = 0;
    double host_expavg_credit = 0;
    double host_create_time = 0;
    std::int32_t sched_rpc_pending = 0;
    bool trickle_up_pending = false;
    bool send_file_list = false;
    bool master_url_fetch_pending = false;
    std::int32_t nrpc_failures = 0; // not read
    std::int32_t master_fetch_failures = 0;
    double min_rpc_time = 0; // as received; MinRpcTime() normalises
    double short_term_debt = 0;
    double long_term_debt = 0;
    double resource_share = -1; // as received; ResourceShare() is the effective share
    bool suspended_via_gui = false;
    TGuiUrls gui_urls;
    bool dont_request_more_work = false;
    bool non_cpu_intensive = false;
    double duration_correction_factor = 1.0;
    double disk_usage = 0; // bytes
    bool tentative = false;
    bool attached_via_acct_mgr = false;
    bool scheduler_rpc_in_progress = false;
    double ams_resource_share = -1;
    double last_rpc_time = -1;
    double project_files_downloaded_time = -1;
    // Estimates of the state container, -1 until computed; a merge brings in -1 again.
    double work_buffer = -1; // seconds
    double avg_proc_rate = -1;

    bool operator==(const TProjectFields&) const = default;
};

// One attached project.
class TProject : public TCollectionItem, public TProjectFields
{
public:
    // Reads up to </project> (the opening tag is already read); false when the text ends first.
    // `resource_share` starts again at -1 on every read.
    bool Parse(TXMLParser& parser);
    // The client's layout, one element per line.
    void Write(TStringList& lines) const;
    // Copies every field; `min_rpc_time`, `resource_share` and `project_name` through their getters.
    void Assign(const TProject& source);

    // The name, or the master URL for a project that has none.
    const std::string& ProjectName() const noexcept { return project_name.empty() ? master_url : project_name; }
    // The account manager's share when above 0, else the project's own when above 0, else 100.
    double ResourceShare() const noexcept;
    // `min_rpc_time` in seconds since 1601-01-01 UTC, whichever base the client used.
    double MinRpcTime() const noexcept;
    // The container's results of this project that the client runs in deadline mode; -1 when there
    // are none (or no container).
    int deadline_misses() const;

    // Collection support: identity (master URL, user, team), master URL, project name.
    static constexpr std::size_t kKeyCount = 3;
    static constexpr std::array<bool, kKeyCount> kKeyFollowsIdentity{true, true, false};
    TRecordKey Key(std::size_t kind) const noexcept;
    void CopyFrom(const TProject& source);
    void AdoptAsNew();
    // Back to a new record's values, keeping the storage of its texts (a refresh reads into it).
    void Recycle() noexcept;
};

} // namespace hm
