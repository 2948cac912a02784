#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"
#include "core/model/collection_item.h"
#include "core/model/key_index.h"
#include "core/model/record_collection.h"
#include "core/model/record_link.h"
#include "core/model/shared_string.h"

#include <array>
#include <string>

namespace hm {

class TProject;

struct TWorkunitFields
{
    TSharedString project_url;
    std::string name;
    std::string app_name;
    std::string version; // "5.12" for the client's version_num 512
    std::string file_name;
    std::string command_line;
    double rsc_fpops_bound = 2.4192e15;
    double rsc_memory_bound = 1e8;
    double rsc_disk_bound = 1e9;
    double rsc_fpops_est = 6.048e14; // -1 for an estimate above 1e30

    bool operator==(const TWorkunitFields&) const = default;
};

// One workunit: the job a result computes.
class TWorkunit : public TCollectionItem, public TWorkunitFields
{
public:
    // Reads up to </workunit> (the opening tag is already read); false when the text ends first.
    bool Parse(TXMLParser& parser);
    void Write(TStringList& lines) const;
    // Copies every field; the project link is looked up again.
    void Assign(const TWorkunit& source);

    TProject* project() const;
    TRecordLink<TProject>& ProjectLink() const noexcept { return m_project; }

    // Collection support: identity (name, file name, project URL), name.
    static constexpr std::size_t kKeyCount = 2;
    static constexpr std::array<bool, kKeyCount> kKeyFollowsIdentity{true, true};
    TRecordKey Key(std::size_t kind) const noexcept;
    void CopyFrom(const TWorkunit& source);
    // CopyFrom for a source read from the very text this record was last copied from.
    void TakeSame(const TWorkunit&) noexcept { updated = true; }
    void AdoptAsNew() noexcept;
    void Recycle() noexcept;
    // Read again from the same text: only the cached link goes.
    void Reread() noexcept;

private:
    mutable TRecordLink<TProject> m_project;
};

class TWorkunits : public TRecordCollection<TWorkunit>
{
public:
    using TRecordCollection::FindMatch;
    using TRecordCollection::TRecordCollection;

    TWorkunit* FindByName(std::string_view name) const { return FindByKey(1, TRecordKey().Add(name)); }
    TWorkunit* FindMatch(const TWorkunit& item, const TProject* project) const;
};

} // namespace hm
