#pragma once

#include "core/foundation/xml_parser.h"
#include "core/model/collection_item.h"
#include "core/model/key_index.h"
#include "core/model/record_collection.h"
#include "core/model/record_link.h"
#include "core/model/shared_string.h"

#include <array>
#include <cstdint>
#include <string>

namespace hm {

class TProject;

struct TFileInfoFields
{
    TSharedString project_url;
    std::string name;
    std::int32_t status = 0; // 0 download, 1 upload, else an error code
    std::string md5_chksum;  // read from md5_cksum
    double nbytes = 0;
    double max_nbytes = 0;
    bool executable = false;
    bool generated_locally = false;
    std::string error_msg;
    bool uploaded = false;
    std::int64_t exp_date = 0;
    std::int64_t time_last_used = 0;
    std::int32_t priority = 1;
    bool report_on_rpc = false;
    bool xfer = false;        // a transfer record was read
    bool active_xfer = false; // a transfer is under way (file_xfer present)
    // persistent_file_xfer
    std::int32_t num_retries = 0;
    double first_request_time = 0;
    double next_request_time = 0; // as received; NextRequestTime() normalises
    double time_so_far = 0;
    double last_bytes_xferred = 0;
    // file_xfer
    double bytes_xferred = 0;
    double file_offset = 0;
    double xfer_speed = 0;
    std::string url;

    bool operator==(const TFileInfoFields&) const = default;
};

// One file transfer of a client (the file_transfers reply). It has no writer.
class TFileInfo : public TCollectionItem, public TFileInfoFields
{
public:
    // Reads up to </file_transfer> (the opening tag is already read); false when the text ends first.
    bool Parse(TXMLParser& parser);
    // Copies every field, `next_request_time` normalised; the project link is looked up again.
    void Assign(const TFileInfo& source);

    // `next_request_time` in seconds since 1601-01-01 UTC, whichever base the client used.
    double NextRequestTime() const noexcept;

    TProject* project() const;
    TRecordLink<TProject>& ProjectLink() const noexcept { return m_project; }

    // Collection support: identity (name, project URL), name.
    static constexpr std::size_t kKeyCount = 2;
    static constexpr std::array<bool, kKeyCount> kKeyFollowsIdentity{true, true};
    TRecordKey Key(std::size_t kind) const noexcept;
    void CopyFrom(const TFileInfo& source);
    void AdoptAsNew() noexcept;
    // Back to a new record's values, keeping the storage of its texts (a refresh reads into it).
    void Recycle() noexcept;

private:
    mutable TRecordLink<TProject> m_project;
};

class TFileInfos : public TRecordCollection<TFileInfo>
{
public:
    using TRecordCollection::FindMatch;
    using TRecordCollection::TRecordCollection;

    TFileInfo* FindByName(std::string_view name) const { return FindByKey(1, TRecordKey().Add(name)); }
    TFileInfo* FindMatch(const TFileInfo& item, const TProject* project) const;
};

} // namespace hm
