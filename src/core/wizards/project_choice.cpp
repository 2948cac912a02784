/*
 * Loads the list of known projects and maps it onto the project page's entries. The list comes
 * either from the first usable file of ProjectListFiles or from a client's reply fetched by
 * ProjectListJob. Load parses the text and keeps the list only when it holds projects or looks cut
 * off. The accessors then turn entry numbers into names, labels and URLs, with entry 0 for an
 * unlisted project; names and texts go through HtmlDecode when shown.
 */
#include "core/wizards/project_choice.h"

#include "core/foundation/file_io.h"
#include "core/foundation/str_format.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/translate.h"
#include "core/foundation/xml_text.h"
#include "core/settings/preferences.h"

namespace hm {

namespace {

// A description comes as markup-free text in a CDATA section, or escaped.
std::string PlainText(std::string_view raw)
{
    std::string_view text = TrimBlanks(raw);
    constexpr std::string_view open = "<![CDATA[";
    constexpr std::string_view close = "]]>";
    if (text.substr(0, open.size()) == open && text.size() >= open.size() + close.size() &&
        text.substr(text.size() - close.size()) == close) {
        // CDATA content is returned trimmed but not decoded; any other text goes through
        // HtmlDecode.
        return std::string(TrimBlanks(text.substr(open.size(), text.size() - open.size() - close.size())));
    }
    return HtmlDecode(text);
}

} // namespace

std::vector<std::string> ProjectListFiles(const THMPreferences& preferences)
{
    std::vector<std::string> files;
    const std::string own = preferences.ClientDataFolder();
    if (!own.empty()) {
        // A slash is added only when the folder lacks one, so "/data" and "/data/" both give
        // "/data/all_projects_list.xml".
        files.push_back(own + (own.back() == '/' ? "" : "/") + kProjectListFile);
    }
    // The system client's folder is always tried, and always last.
    files.push_back(std::string(kSystemClientFolder) + "/" + kProjectListFile);
    return files;
}

TProjectChoice::TLoad TProjectChoice::LoadFiles(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        // Unreadable files are skipped, and so are readable ones that yield Missing; the first
        // Loaded or Faulty result ends the search.
        if (std::optional<std::string> text = ReadWholeFile(file)) {
            const TLoad load = Load(std::move(*text));
            if (load != TLoad::Missing) {
                return load;
            }
        }
    }
    return TLoad::Missing;
}

TProjectChoice::TLoad TProjectChoice::LoadReply(std::string_view reply)
{
    return Load(std::string(reply));
}

TProjectChoice::TLoad TProjectChoice::Load(std::string text)
{
    TProjectList list;
    TXMLParser parser(std::move(text));
    const bool complete = list.Parse(parser);
    // An empty list counts as Missing when parsing finished or the text never mentions
    // "<project>". An empty list from a cut-off text that does mention it is kept as Faulty, so
    // the page can report the broken file.
    if (list.Count() == 0 && (complete || parser.GetText().find("<project>") == std::string_view::npos)) {
        return TLoad::Missing;
    }
    // m_list and m_faulty change only here, so a Missing result leaves a previously loaded list in
    // place.
    m_list = std::move(list);
    m_faulty = !complete;
    return m_faulty ? TLoad::Faulty : TLoad::Loaded;
}

std::string TProjectChoice::EntryText(std::size_t entry) const
{
    // Entry 0 always exists, even with no list loaded.
    if (entry == 0) {
        return _("- not listed project -");
    }
    // Entries past the end show "---" instead of failing; entry n reads project n - 1, so entry 1
    // is the first project.
    if (!m_list || entry > m_list->Count()) {
        return "---";
    }
    return HtmlDecode((*m_list)[entry - 1].Name);
}

std::size_t TProjectChoice::EntryOfUrl(std::string_view url) const
{
    if (m_list) {
        for (std::size_t i = 0; i < m_list->Count(); ++i) {
            if ((*m_list)[i].Url == url) {
                // Returns the first match's entry number, which is one more than its index.
                return i + 1;
            }
        }
    }
    return 0;
}

TProjectLabels TProjectChoice::Labels(std::size_t entry) const
{
    TProjectLabels labels;
    // Entry 0 and out-of-range entries leave Name, Home and Url empty, so Next copies no address;
    // the goal text says whether the projects file was faulty.
    if (entry == 0 || !m_list || entry > m_list->Count()) {
        labels.Goal = m_faulty ? _("The list of projects can not be generated due to errors in the projects file.")
                               : _("The URL of the project website can be entered at the next page.");
        return labels;
    }
    const TProjectListItem& project = (*m_list)[entry - 1];
    labels.Name = HtmlDecode(project.Name);
    // E.g. home "Univ" and area "Physics" give "Univ - Physics".
    labels.Home = StrFormat("%s - %s", HtmlDecode(project.Home).c_str(), HtmlDecode(project.SpecificArea).c_str());
    labels.Goal = PlainText(project.Description);
    labels.Url = project.Url;
    return labels;
}

TJobProcedure ProjectListJob(TWizardIo io, std::shared_ptr<std::string> reply)
{
    // The reply string is shared so the caller can read it after the job ends; an empty reply is
    // treated as no reply and fails the job.
    return [io = std::move(io), reply = std::move(reply)](TJobContext& context) {
        *reply = io.Requests->AllProjectsList(context.Rpc());
        if (reply->empty()) {
            return TJobOutcome{false, _("The client sent no list of known projects")};
        }
        return TJobOutcome{true, {}};
    };
}

} // namespace hm
