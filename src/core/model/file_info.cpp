/*
 * Reads a client's file transfer record from XML into TFileInfo and keeps the record's state for
 * its collection. Parse hands the outer tag to a generic field reader driven by static tables.
 * Nested blocks come back to a callback as custom codes: two are read with their own tables into
 * the same fields, and two are read raw and dropped. CopyFrom, Assign and Recycle refresh the
 * field values and reset the cached project link, while project() resolves the project through the
 * owning record set.
 */
#include "core/model/file_info.h"

#include "core/foundation/time_utils.h"
#include "core/model/field_table.h"
#include "core/model/record_set.h"

namespace hm {

namespace {

// Codes the main table hands back to the Parse callback for blocks that need their own reading;
// each must differ from the others.
enum : int
{
    kPersistentXfer = 1,
    kFileXfer,
    kSignedXml,
    kXmlSignature,
};

using F = TFileInfoFields;
using TFields = model::TFieldTable<F>;

// Built once, on first call, for the direct children of <file_transfer>; the md5_cksum tag lands
// in md5_chksum.
const TFields& Fields()
{
    static const TFields table{
        TFields::Shared("project_url", &F::project_url),
        TFields::String("name", &F::name),
        TFields::Int("status", &F::status),
        TFields::String("md5_cksum", &F::md5_chksum),
        TFields::Float("nbytes", &F::nbytes),
        TFields::Float("max_nbytes", &F::max_nbytes),
        TFields::Flag("executable", &F::executable),
        TFields::Flag("generated_locally", &F::generated_locally),
        TFields::Text("error_msg", &F::error_msg),
        TFields::Flag("uploaded", &F::uploaded),
        TFields::Int("exp_date", &F::exp_date),
        TFields::Int("time_last_used", &F::time_last_used),
        TFields::Int("priority", &F::priority),
        TFields::Flag("report_on_rpc", &F::report_on_rpc),
        TFields::Custom("persistent_file_xfer", kPersistentXfer),
        TFields::Custom("file_xfer", kFileXfer),
        TFields::Custom("signed_xml", kSignedXml),
        TFields::Custom("xml_signature", kXmlSignature),
    };
    return table;
}

// The nested tables write into the same TFileInfoFields object as the main one, so a transfer's
// figures sit flat beside the file's own.
const TFields& PersistentXferFields()
{
    static const TFields table{
        TFields::Int("num_retries", &F::num_retries),
        TFields::Float("first_request_time", &F::first_request_time),
        TFields::Float("next_request_time", &F::next_request_time),
        TFields::Float("time_so_far", &F::time_so_far),
        TFields::Float("last_bytes_xferred", &F::last_bytes_xferred),
    };
    return table;
}

const TFields& FileXferFields()
{
    static const TFields table{
        TFields::Float("bytes_xferred", &F::bytes_xferred),
        TFields::Float("file_offset", &F::file_offset),
        TFields::Float("xfer_speed", &F::xfer_speed),
        TFields::String("url", &F::url),
    };
    return table;
}

} // namespace

bool TFileInfo::Parse(TXMLParser& parser)
{
    // Only a file_xfer block sets active_xfer, so it is cleared first; a refresh without that
    // block then reports no active transfer.
    active_xfer = false;
    F& fields = *this;
    const bool closed =
        model::ReadFields(parser, "file_transfer", Fields(), fields, [&](int code, const TXMLItem& item) {
            // Receives the raw text of the signature blocks, which is not kept.
            std::string discarded;
            switch (code) {
            case kPersistentXfer:
                xfer = true;
                model::ReadFields(parser, "persistent_file_xfer", PersistentXferFields(), fields);
                break;
            case kFileXfer:
                xfer = true;
                active_xfer = true;
                model::ReadFields(parser, "file_xfer", FileXferFields(), fields);
                break;
            case kSignedXml:
                parser.ReadRaw(item, "signed_xml", discarded);
                break;
            // Reached by any other custom code; in Fields() that can only be kXmlSignature.
            default:
                parser.ReadRaw(item, "xml_signature", discarded);
                break;
            }
        });
    // A record read up to its closing tag counts as a transfer even with neither sub-block
    // present.
    if (closed) {
        xfer = true;
    }
    // Listeners are told on every parse, including one cut off before the closing tag.
    NotifyChanged();
    return closed;
}

void TFileInfo::CopyFrom(const TFileInfo& source)
{
    if (&source != this) {
        // Assigns only the field base, so the collection-item part and m_project stay as they are.
        static_cast<F&>(*this) = source;
    }
    // Runs for a self-copy too, so the request time is normalised and the link reset either way.
    AdoptAsNew();
}

void TFileInfo::AdoptAsNew() noexcept
{
    next_request_time = NextRequestTime();
    m_project.Reset();
    updated = true;
}

void TFileInfo::Recycle() noexcept
{
    static_cast<F&>(*this) = F{};
    m_project.Reset();
}

void TFileInfo::Assign(const TFileInfo& source)
{
    CopyFrom(source);
    NotifyChanged();
}

double TFileInfo::NextRequestTime() const noexcept
{
    return UnixToFileSeconds(next_request_time);
}

TProject* TFileInfo::project() const
{
    const TRecordSet* container = Container();
    return container != nullptr ? container->projects.ProjectOf(*this) : nullptr;
}

// Kind 0 is the identity (name, project URL); every other kind uses the name alone, which
// FindByName uses as kind 1.
TRecordKey TFileInfo::Key(std::size_t kind) const noexcept
{
    TRecordKey key;
    return kind == 0 ? key.Add(name).Add(project_url) : key.Add(name);
}

TFileInfo* TFileInfos::FindMatch(const TFileInfo& item, const TProject* project) const
{
    // With a project, the match is looked up against its master URL; without one, the collection's
    // own match rule is used.
    return project != nullptr ? FindMatchFor(item, project->master_url) : FindMatch(item);
}

} // namespace hm
