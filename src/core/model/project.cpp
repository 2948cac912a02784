/*
 * Maps a client's project element to TProjectFields and back. Parse runs a shared field table over
 * the reply and handles the repeated scheduler URLs, the nested GUI links and the code signing key
 * by code, then calls NotifyChanged. Write emits the client's layout with the names escaped again.
 * CopyFrom copies the plain fields, and AdoptAsNew folds the raw values into their effective ones.
 * Key gives the lookups a collection uses: identity, master URL and name.
 */
#include "core/model/project.h"

#include "core/foundation/time_utils.h"
#include "core/foundation/xml_writer.h"
#include "core/model/field_table.h"
#include "core/model/record_set.h"

namespace hm {

namespace {

// Codes the table hands back for elements that need their own reading; they start at 1 and Parse's
// callback switches on them.
enum : int
{
    kSchedulerUrl = 1,
    kGuiUrls,
    kCodeSignKey,
};

using TFields = model::TFieldTable<TProjectFields>;

const TFields& Fields()
{
    using F = TProjectFields;
    // Built once, on the first call, and shared by every parse; each entry binds an element name
    // to its kind of value and its member.
    static const TFields table{
        TFields::Custom("scheduler_url", kSchedulerUrl),
        TFields::String("master_url", &F::master_url),
        TFields::String("project_name", &F::project_name),
        TFields::String("sym_store", &F::sym_store),
        TFields::Unescaped("user_name", &F::user_name),
        TFields::Unescaped("team_name", &F::team_name),
        TFields::String("host_venue", &F::host_venue),
        TFields::String("email_hash", &F::email_hash),
        TFields::String("cross_project_id", &F::cross_project_id),
        TFields::Float("user_total_credit", &F::user_total_credit),
        TFields::Float("user_expavg_credit", &F::user_expavg_credit),
        TFields::Float("user_create_time", &F::user_create_time),
        TFields::Int("rpc_seqno", &F::rpc_seqno),
        TFields::Int("hostid", &F::hostid),
        TFields::Float("host_total_credit", &F::host_total_credit),
        TFields::Float("host_expavg_credit", &F::host_expavg_credit),
        TFields::Float("host_create_time", &F::host_create_time),
        TFields::Int("sched_rpc_pending", &F::sched_rpc_pending),
        TFields::Flag("trickle_up_pending", &F::trickle_up_pending),
        TFields::Flag("send_file_list", &F::send_file_list),
        TFields::Flag("master_url_fetch_pending", &F::master_url_fetch_pending),
        TFields::Int("master_fetch_failures", &F::master_fetch_failures),
        TFields::Float("min_rpc_time", &F::min_rpc_time),
        TFields::Float("short_term_debt", &F::short_term_debt),
        TFields::Float("long_term_debt", &F::long_term_debt),
        TFields::Float("resource_share", &F::resource_share),
        TFields::Flag("suspended_via_gui", &F::suspended_via_gui),
        TFields::Custom("gui_urls", kGuiUrls),
        TFields::Flag("dont_request_more_work", &F::dont_request_more_work),
        TFields::Flag("non_cpu_intensive", &F::non_cpu_intensive),
        TFields::Float("duration_correction_factor", &F::duration_correction_factor),
        TFields::Float("disk_usage", &F::disk_usage),
        TFields::Flag("tentative", &F::tentative),
        TFields::Flag("attached_via_acct_mgr", &F::attached_via_acct_mgr),
        TFields::Flag("scheduler_rpc_in_progress", &F::scheduler_rpc_in_progress),
        TFields::Float("ams_resource_share", &F::ams_resource_share),
        TFields::Float("last_rpc_time", &F::last_rpc_time),
        TFields::Float("project_files_downloaded_time", &F::project_files_downloaded_time),
        TFields::Custom("code_sign_key", kCodeSignKey),
    };
    return table;
}

// User and team names were unescaped when read; written back raw, a '<' or '&' in them would
// break the document.
std::string EscapeName(std::string_view text)
{
    // Only '<' and '&' are escaped; other characters, '>' and quotes included, are copied as they
    // are. Example: "A&B<C" becomes "A&amp;B&lt;C".
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

bool TProject::Parse(TXMLParser& parser)
{
    // A reply without resource_share thus leaves -1, and ResourceShare then falls back to the
    // account manager's share or 100.
    resource_share = -1;
    // Table fields are read straight into the TProjectFields base; elements with a custom code
    // come to the lambda, which reads them with the same parser.
    const bool closed = model::ReadFields(parser, "project", Fields(), *static_cast<TProjectFields*>(this),
                                          [&](int code, const TXMLItem& item) {
                                              std::string_view value;
                                              std::string discarded;
                                              switch (code) {
                                              case kSchedulerUrl:
                                                  // Every scheduler_url element adds one entry, so a
                                                  // project can keep several; Parse does not empty the
                                                  // list first, Recycle does.
                                                  if (model::ReadKnownView(parser, item, "scheduler_url", value)) {
                                                      scheduler_url.emplace_back(value);
                                                  }
                                                  break;
                                              case kGuiUrls:
                                                  // The GUI links are a nested block that TGuiUrls
                                                  // reads itself from the same parser.
                                                  gui_urls.Parse(parser);
                                                  break;
                                              case kCodeSignKey:
                                                  // The key is read whole into a local and then
                                                  // dropped: it is neither stored nor written.
                                                  parser.ReadRaw(item, "code_sign_key", discarded);
                                                  break;
                                              default:
                                                  break;
                                              }
                                          });
    // NotifyChanged runs whether or not the closing tag was reached.
    NotifyChanged();
    return closed;
}

void TProject::Write(TStringList& lines) const
{
    constexpr std::string_view in = "  ";
    xml::Open(lines, "", "project");
    for (const std::string& url : scheduler_url) {
        xml::String(lines, in, "scheduler_url", url);
    }
    xml::String(lines, in, "master_url", master_url);
    // ProjectName() writes the master URL in place of an empty name.
    xml::String(lines, in, "project_name", ProjectName());
    xml::String(lines, in, "sym_store", sym_store);
    xml::String(lines, in, "user_name", EscapeName(user_name));
    xml::String(lines, in, "team_name", EscapeName(team_name));
    xml::String(lines, in, "host_venue", host_venue);
    xml::String(lines, in, "email_hash", email_hash);
    xml::String(lines, in, "cross_project_id", cross_project_id);
    xml::Float(lines, in, "user_total_credit", user_total_credit);
    xml::Float(lines, in, "user_expavg_credit", user_expavg_credit);
    xml::Float(lines, in, "user_create_time", user_create_time);
    xml::Int(lines, in, "rpc_seqno", rpc_seqno);
    xml::Int(lines, in, "hostid", hostid);
    xml::Float(lines, in, "host_total_credit", host_total_credit);
    xml::Float(lines, in, "host_expavg_credit", host_expavg_credit);
    xml::Float(lines, in, "host_create_time", host_create_time);
    // nrpc_failures is never read by Parse, so this writes what was copied in, or the default 0.
    xml::Int(lines, in, "nrpc_failures", nrpc_failures);
    xml::Int(lines, in, "master_fetch_failures", master_fetch_failures);
    xml::Float(lines, in, "min_rpc_time", min_rpc_time);
    xml::Float(lines, in, "disk_usage", disk_usage);
    // Read as short_term_debt, written under the name older clients used.
    xml::Float(lines, in, "debt", short_term_debt);
    xml::Float(lines, in, "long_term_debt", long_term_debt);
    xml::Float(lines, in, "resource_share", resource_share);
    xml::Float(lines, in, "duration_correction_factor", duration_correction_factor);
    xml::Int(lines, in, "sched_rpc_pending", sched_rpc_pending);
    xml::Float(lines, in, "ams_resource_share", ams_resource_share);
    xml::Float(lines, in, "last_rpc_time", last_rpc_time);
    xml::Float(lines, in, "project_files_downloaded_time", project_files_downloaded_time);
    xml::Flag(lines, in, "master_url_fetch_pending", master_url_fetch_pending);
    xml::Flag(lines, in, "trickle_up_pending", trickle_up_pending);
    xml::Flag(lines, in, "send_file_list", send_file_list);
    xml::Flag(lines, in, "dont_request_more_work", dont_request_more_work);
    xml::Flag(lines, in, "non_cpu_intensive", non_cpu_intensive);
    xml::Flag(lines, in, "tentative", tentative);
    xml::Flag(lines, in, "attached_via_acct_mgr", attached_via_acct_mgr);
    if (!gui_urls.empty()) {
        xml::Open(lines, in, "gui_urls");
        for (const TGuiUrl& link : gui_urls) {
            link.Write(lines);
        }
        xml::Close(lines, in, "gui_urls");
    }
    xml::Close(lines, "", "project");
}

void TProject::CopyFrom(const TProject& source)
{
    if (&source != this) {
        // The cast copies only the client's fields; the TCollectionItem part of this record stays
        // as it is.
        static_cast<TProjectFields&>(*this) = source;
    }
    // AdoptAsNew runs even on a self-copy, so the effective values are applied on every call.
    AdoptAsNew();
}

void TProject::AdoptAsNew()
{
    // Each raw field is replaced by its getter's result: a resource share of -1 with no account
    // manager share becomes 100, and an empty name becomes the master URL.
    min_rpc_time = MinRpcTime();
    resource_share = ResourceShare();
    if (project_name.empty()) {
        project_name = master_url;
    }
    updated = true;
}

void TProject::Recycle() noexcept
{
    // Assigning empty texts keeps the storage of the old ones.
    static_cast<TProjectFields&>(*this) = TProjectFields{};
}

void TProject::Assign(const TProject& source)
{
    CopyFrom(source);
    NotifyChanged();
}

double TProject::ResourceShare() const noexcept
{
    // Example: an account manager share of 50 wins over a project share of 200; with both at -1 or
    // 0 the result is 100.
    if (ams_resource_share > 0) {
        return ams_resource_share;
    }
    return resource_share > 0 ? resource_share : 100.0;
}

double TProject::MinRpcTime() const noexcept
{
    return UnixToFileSeconds(min_rpc_time);
}

int TProject::deadline_misses() const
{
    // -1 without a container; otherwise the container's results are counted by this project's
    // master URL.
    const TRecordSet* container = Container();
    return container != nullptr ? container->results.DeadlineMisses(master_url) : -1;
}

TRecordKey TProject::Key(std::size_t kind) const noexcept
{
    // The parts are views into this record's strings, so a key holds only while those texts stay
    // unchanged and the record lives. Kind 0 is the identity, 1 the master URL, any other the
    // display name.
    TRecordKey key;
    switch (kind) {
    case 0:
        return key.Add(master_url).Add(user_name).Add(team_name);
    case 1:
        return key.Add(master_url);
    default:
        return key.Add(ProjectName());
    }
}

} // namespace hm
