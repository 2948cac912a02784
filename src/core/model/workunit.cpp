/*
 * Reads and writes a workunit's XML block and keeps its identity and project link for a record
 * collection. Parse goes through a shared field table: plain fields go straight into members, and
 * a callback takes version_num, rsc_fpops_est and the nested file_ref. Write puts the version back
 * in hundredths. CopyFrom, AdoptAsNew, Recycle and Reread are the collection's hooks. Each of them
 * drops the cached project link when the project may differ, and project() resolves that link
 * again through the containing record set.
 */
#include "core/model/workunit.h"

#include "core/foundation/numbers.h"
#include "core/foundation/xml_writer.h"
#include "core/model/field_table.h"
#include "core/model/record_set.h"

#include <charconv>

namespace hm {

namespace {

// Codes of the table's Custom entries, which the table hands to the callback in Parse instead of
// storing a value itself.
enum : int
{
    kVersionNum = 1,
    kFileRef,
    kFpopsEst,
};

using F = TWorkunitFields;
using TFields = model::TFieldTable<F>;

// Built once, on first use. String, Float and Text entries write into the named member; Custom
// entries pass their code to the callback.
const TFields& Fields()
{
    static const TFields table{
        TFields::String("name", &F::name),
        TFields::String("app_name", &F::app_name),
        TFields::Custom("version_num", kVersionNum),
        TFields::Custom("rsc_fpops_est", kFpopsEst),
        TFields::Float("rsc_fpops_bound", &F::rsc_fpops_bound),
        TFields::Float("rsc_memory_bound", &F::rsc_memory_bound),
        TFields::Float("rsc_disk_bound", &F::rsc_disk_bound),
        TFields::Text("command_line", &F::command_line),
        TFields::Custom("file_ref", kFileRef),
    };
    return table;
}

// The table used inside <file_ref>, where only file_name is taken.
const TFields& FileRefFields()
{
    static const TFields table{TFields::String("file_name", &F::file_name)};
    return table;
}

// The client counts versions in hundredths (512 is 5.12); a version without a full stop gets one
// before its last two digits.
std::string VersionText(std::string_view number)
{
    // Worked: "512" becomes "5.12", and "7" is padded to "07" and becomes ".07". "5.12" is kept as
    // it is, and an empty text stays empty.
    std::string version(number);
    if (!version.empty() && version.find('.') == std::string::npos) {
        if (version.size() < 2) {
            version.insert(0, 2 - version.size(), '0');
        }
        version.insert(version.size() - 2, 1, '.');
    }
    return version;
}

// "%.6g"
void AppendGeneral(std::string& line, std::string_view name, double value)
{
    char buffer[64];
    // Six significant digits, so 2.4192e15 is written as 2.4192e+15. If to_chars fails, the
    // element is written with empty content.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    line.append("  <").append(name).append(">");
    line.append(buffer, error == std::errc() ? end : buffer);
    line.append("</").append(name).append(">");
}

} // namespace

bool TWorkunit::Parse(TXMLParser& parser)
{
    F& fields = *this;
    // ReadFields returns whether </workunit> was reached. The lambda sees only the Custom codes.
    const bool closed = model::ReadFields(parser, "workunit", Fields(), fields, [&](int code, const TXMLItem& item) {
        std::string_view value;
        switch (code) {
        case kVersionNum:
            if (model::ReadKnownView(parser, item, "version_num", value)) {
                version = VersionText(value);
            }
            break;
        case kFpopsEst:
            // Any value that is not at most 1e30 becomes -1. This includes 2e31 and NaN.
            if (model::ReadNumber(parser, item, "rsc_fpops_est", rsc_fpops_est) && !(rsc_fpops_est <= 1e30)) {
                rsc_fpops_est = -1;
            }
            break;
        // Only kFileRef is left here. Its nested block is read into the same fields, which sets
        // file_name.
        default:
            model::ReadFields(parser, "file_ref", FileRefFields(), fields);
            break;
        }
    });
    // Listeners are told even when the text ended before the closing tag.
    NotifyChanged();
    return closed;
}

void TWorkunit::Write(TStringList& lines) const
{
    constexpr std::string_view in = "  ";
    // "5.12" parses to 5.12, and × 100 gives 512, written with no decimals. A version that does
    // not parse is written as 0.
    double hundredths = 0;
    if (ParseDouble(version, hundredths)) {
        hundredths *= 100;
    }
    xml::Open(lines, "", "workunit");
    xml::String(lines, in, "name", name);
    xml::String(lines, in, "app_name", app_name);
    xml::Float(lines, in, "version_num", hundredths, 0);
    xml::Float(lines, in, "rsc_fpops_est", rsc_fpops_est);
    // This bound uses the six-digit general format. AppendGeneral adds its own two-space indent.
    AppendGeneral(lines.emplace_back(), "rsc_fpops_bound", rsc_fpops_bound);
    xml::Float(lines, in, "rsc_memory_bound", rsc_memory_bound);
    xml::Float(lines, in, "rsc_disk_bound", rsc_disk_bound);
    xml::Open(lines, in, "file_ref");
    xml::String(lines, "    ", "file_name", file_name);
    xml::Close(lines, in, "file_ref");
    xml::Close(lines, "", "workunit");
}

void TWorkunit::CopyFrom(const TWorkunit& source)
{
    // The same project's workunit keeps its link to the project.
    const bool sameProject = project_url == source.project_url;
    // project_url is compared above before this copy overwrites it. A copy onto itself skips the
    // assignment but is still marked updated.
    if (&source != this) {
        static_cast<F&>(*this) = source;
    }
    if (!sameProject) {
        m_project.Reset();
    }
    updated = true;
}

void TWorkunit::AdoptAsNew() noexcept
{
    m_project.Reset();
    updated = true;
}

void TWorkunit::Recycle() noexcept
{
    // Assigning empty texts keeps the storage of the old ones.
    static_cast<F&>(*this) = F{};
    // The recycled record also drops its project link, so project() looks it up anew.
    Reread();
}

void TWorkunit::Reread() noexcept
{
    m_project.Reset();
}

void TWorkunit::Assign(const TWorkunit& source)
{
    CopyFrom(source);
    NotifyChanged();
}

TProject* TWorkunit::project() const
{
    // A record outside a record set has no project.
    const TRecordSet* container = Container();
    return container != nullptr ? container->projects.ProjectOf(*this) : nullptr;
}

TRecordKey TWorkunit::Key(std::size_t kind) const noexcept
{
    TRecordKey key;
    // Kind 0 is the identity (name, file_name, project_url). Every other kind gets the name alone,
    // which is the key that FindByName uses with kind 1.
    return kind == 0 ? key.Add(name).Add(file_name).Add(project_url) : key.Add(name);
}

TWorkunit* TWorkunits::FindMatch(const TWorkunit& item, const TProject* project) const
{
    // With a project, the match is sought under its master_url; without one, the collection's own
    // FindMatch is used.
    return project != nullptr ? FindMatchFor(item, project->master_url) : FindMatch(item);
}

} // namespace hm
