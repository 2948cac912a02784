/*
 * Implements the application record. Parse reads its fields through a field table and then
 * notifies. CopyFrom and Assign copy the plain fields and reset the project link. project() finds
 * the project through the owning record set. Key supplies the two keys TApps searches by.
 */
#include "core/model/app.h"

#include "core/foundation/xml_writer.h"
#include "core/model/field_table.h"
#include "core/model/record_set.h"

namespace hm {

namespace {

using TFields = model::TFieldTable<TAppFields>;

const TFields& Fields()
{
    static const TFields table{
        TFields::String("name", &TAppFields::name),
        TFields::String("user_friendly_name", &TAppFields::user_friendly_name),
    };
    return table;
}

} // namespace

bool TApp::Parse(TXMLParser& parser)
{
    // Only name and user_friendly_name are in the table, so project_url keeps whatever it held
    // before.
    const bool closed = model::ReadFields(parser, "app", Fields(), *static_cast<TAppFields*>(this));
    NotifyChanged();
    return closed;
}

void TApp::Write(TStringList& lines) const
{
    xml::Open(lines, "", "app");
    xml::String(lines, "  ", "name", name);
    xml::String(lines, "  ", "user_friendly_name", user_friendly_name);
    xml::Close(lines, "", "app");
}

void TApp::CopyFrom(const TApp& source)
{
    // The copy is skipped on self-assignment, but AdoptAsNew still runs, so the link is reset and
    // `updated` set in either case.
    if (&source != this) {
        static_cast<TAppFields&>(*this) = source;
    }
    AdoptAsNew();
}

void TApp::AdoptAsNew() noexcept
{
    m_project.Reset();
    updated = true;
}

void TApp::Recycle() noexcept
{
    static_cast<TAppFields&>(*this) = TAppFields{};
    m_project.Reset();
}

void TApp::Assign(const TApp& source)
{
    CopyFrom(source);
    NotifyChanged();
}

TProject* TApp::project() const
{
    const TRecordSet* container = Container();
    return container != nullptr ? container->projects.ProjectOf(*this) : nullptr;
}

TRecordKey TApp::Key(std::size_t kind) const noexcept
{
    TRecordKey key;
    // Kind 0 is the identity key, name then project URL, and any other kind is the name alone.
    // These match FindByNameFor and FindByName.
    return kind == 0 ? key.Add(name).Add(project_url) : key.Add(name);
}

TApp* TApps::FindMatch(const TApp& item, const TProject* project) const
{
    // With a project given, matching compares its master URL; without one it falls back to the
    // item's own project URL.
    return project != nullptr ? FindMatchFor(item, project->master_url) : FindMatch(item);
}

} // namespace hm
