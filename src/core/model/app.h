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

struct TAppFields
{
    TSharedString project_url;
    std::string name;
    std::string user_friendly_name;

    bool operator==(const TAppFields&) const = default;
};

// One application of a project.
class TApp : public TCollectionItem, public TAppFields
{
public:
    // Reads up to </app> (the opening tag is already read); false when the text ends first.
    bool Parse(TXMLParser& parser);
    void Write(TStringList& lines) const;
    // Copies every field; the project link is looked up again.
    void Assign(const TApp& source);

    // The project of the same container with this record's project URL (none when there is none).
    TProject* project() const;
    TRecordLink<TProject>& ProjectLink() const noexcept { return m_project; }

    // Collection support: identity (name, project URL), name.
    static constexpr std::size_t kKeyCount = 2;
    static constexpr std::array<bool, kKeyCount> kKeyFollowsIdentity{true, true};
    TRecordKey Key(std::size_t kind) const noexcept;
    void CopyFrom(const TApp& source);
    void AdoptAsNew() noexcept;
    // Back to a new record's values, keeping the storage of its texts (a refresh reads into it).
    void Recycle() noexcept;

private:
    mutable TRecordLink<TProject> m_project;
};

class TApps : public TRecordCollection<TApp>
{
public:
    using TRecordCollection::FindMatch;
    using TRecordCollection::TRecordCollection;

    // The first application with this name.
    TApp* FindByName(std::string_view name) const { return FindByKey(1, TRecordKey().Add(name)); }
    // The first application with this name of the project with this master URL.
    TApp* FindByNameFor(std::string_view name, const TSharedString& projectUrl) const
    {
        return FindByKey(0, TRecordKey().Add(name).Add(projectUrl));
    }
    // FindMatch comparing `project`'s master URL instead of the item's project URL.
    TApp* FindMatch(const TApp& item, const TProject* project) const;
};

} // namespace hm
