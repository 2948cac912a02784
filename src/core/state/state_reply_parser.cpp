#include "core/state/state_reply_parser.h"

#include "core/foundation/digest.h"
#include "core/foundation/str_format.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/translate.h"
#include "core/foundation/xml_parser.h"
#include "core/log/logging.h"
#include "core/rpc/rpc_request.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace hm {

namespace {

int PositionOf(const TXMLParser& parser) noexcept
{
    return static_cast<int>(std::min<std::int64_t>(parser.Position(), INT_MAX));
}

// Consumes everything up to the element's closing tag (the opening one is read).
void SkipElement(TXMLParser& parser, std::string_view name)
{
    TXMLItem item;
    while (!parser.NextItem(item) && !MatchesJoined(item, "/", name, {})) {
    }
}

// A record of a project: appended for the current project's master URL and read; removed again
// when the read fails.
template <typename Collection>
bool ReadProjectRecord(TXMLParser& parser, Collection& collection, const std::string& projectUrl)
{
    auto& record = collection.AddFor(projectUrl);
    if (record.Parse(parser)) {
        return true;
    }
    collection.Delete(record);
    return false;
}

// The change hash of a whole text put together from the hashes of its pieces in order: the record
// texts that are hashed for their own sake anyway, and the text between them. The bytes are read
// once instead of twice, and a text that differs in any byte still differs here (with a change
// hash's odds).
class TPieceHash
{
public:
    // The piece from `from` to `end` has the hash `hash`; pieces come in rising order.
    void Piece(std::string_view text, std::size_t from, std::size_t end, std::uint64_t hash) noexcept
    {
        if (from < m_upTo) {
            return; // inside the last piece (a read that ended early): the text after it is a gap
        }
        Add(ChangeHashOf(text.substr(m_upTo, from - m_upTo)));
        Add(hash);
        m_upTo = end;
    }
    std::uint64_t Finish(std::string_view text) noexcept
    {
        Add(ChangeHashOf(text.substr(std::min(m_upTo, text.size()))));
        return m_hash;
    }

private:
    void Add(std::uint64_t hash) noexcept
    {
        m_hash = (m_hash ^ hash) * 0x9E3779B97F4A7C15ull;
        m_hash ^= m_hash >> 29;
    }

    std::uint64_t m_hash = 0x2545F4914F6CDD1Dull;
    std::size_t m_upTo = 0;
};

// A task or workunit, as ReadProjectRecord, except that a record whose text is what the same record
// was read from at the last refresh is taken back instead of read again (waiting tasks and their
// workunits rarely change). The text runs from after the opening tag to the closing one, which
// stands at `at` when the caller found it already.
template <typename Collection>
bool ReadRepeatedRecord(TXMLParser& parser, Collection& collection, const std::string& projectUrl,
                        std::string_view closing, TPieceHash& pieces, std::size_t at = std::string_view::npos)
{
    const std::string_view text = parser.GetText();
    const auto from = static_cast<std::size_t>(parser.Position());
    if (at == std::string_view::npos) {
        at = TXMLParser::FindText(text, closing, from);
    }
    if (at == std::string_view::npos) {
        return ReadProjectRecord(parser, collection, projectUrl);
    }
    const std::size_t end = at + closing.size();
    const std::uint64_t hash = ChangeHashOf(text.substr(from, end - from)) | 1;
    pieces.Piece(text, from, end, hash);
    if (collection.TakeUnchanged(projectUrl, hash) != nullptr) {
        parser.SkipTo(end);
        return true;
    }
    auto& record = collection.AddFor(projectUrl);
    if (!record.Parse(parser)) {
        collection.Delete(record);
        return false;
    }
    // Only a read that ended at that closing tag is known to come from that text alone.
    if (static_cast<std::size_t>(parser.Position()) == end) {
        record.SetReadHash(hash);
    }
    return true;
}

// Host information and the statistics: a new record replaces the container's; one whose read ends
// early is kept as read, one whose read throws is dropped.
template <typename Record> bool ReadSingleRecord(TXMLParser& parser, std::unique_ptr<Record>& slot)
{
    auto record = std::make_unique<Record>();
    bool complete = false;
    try {
        complete = record->Parse(parser);
    } catch (...) {
        slot.reset();
        return false;
    }
    slot = std::move(record);
    return complete;
}

class TStateWalk
{
public:
    TStateWalk(TStateContainer& state, TXMLParser& parser, std::string_view computer)
        : m_state(state), m_parser(parser), m_computer(computer)
    {}

    // From after the `client_state` tag up to its closing tag or the end of the text.
    void ReadClientState()
    {
        if (!m_state.client_info) {
            m_state.client_info = std::make_unique<TClientInfo>();
        }
        m_state.client_info->Reset();
        m_project = nullptr;
        TXMLItem item;
        while (!m_parser.NextItem(item)) {
            if (!item.IsTag || item.Text.empty()) {
                continue;
            }
            if (item.Text.front() == '/') {
                if (MatchesJoined(item, "/", "client_state", {})) {
                    break;
                }
                continue;
            }
            ReadElement(item);
        }
        ApplyVenueName();
    }

    int Errors() const noexcept { return m_errors; }
    // The change hash of the whole text, once the walk is over.
    std::uint64_t TextHash(std::string_view text) noexcept { return m_pieces.Finish(text); }

private:
    int Position() const noexcept { return PositionOf(m_parser); }
    void Error(const std::string& text)
    {
        ++m_errors;
        LogAdd(m_computer, text, llError);
    }

    void ApplyVenueName()
    {
        if (m_state.global_prefs && m_state.client_info) {
            m_state.global_prefs->SetCurrentVenueName(m_state.client_info->venue);
        }
    }

    // The records, most frequent first; names that are no record go to the client information.
    void ReadElement(const TXMLItem& item)
    {
        if (TXMLParser::Matches(item, "result")) {
            if (!ReadRepeated(m_state.results, "result", "</result>")) {
                Error(StrFormat(_("Parse error: in <result> at position %d"), Position()));
            }
        } else if (TXMLParser::Matches(item, "workunit")) {
            if (!ReadRepeated(m_state.workunits, "workunit", "</workunit>")) {
                Error(StrFormat(_("Parse error: in <workunit> at position %d"), Position()));
            }
        } else if (TXMLParser::Matches(item, "app_version")) {
            SkipElement(m_parser, "app_version");
        } else if (TXMLParser::Matches(item, "app")) {
            if (!ReadRecord(m_state.apps, "app")) {
                Error(StrFormat(_("Parse error: in <app> at position %d"), Position()));
            }
        } else if (TXMLParser::Matches(item, "project")) {
            TProject& project = m_state.projects.Add();
            m_project = &project;
            if (!project.Parse(m_parser)) {
                m_state.projects.Delete(project);
                m_project = nullptr;
                Error(StrFormat(_("Parse error: in <project> at position %d"), Position()));
            }
        } else if (TXMLParser::Matches(item, "host_info")) {
            if (!ReadSingleRecord(m_parser, m_state.host_info)) {
                Error(StrFormat(_("Parse error: in <host_info> at position %d"), Position()));
            }
        } else if (TXMLParser::Matches(item, "time_stats")) {
            if (!ReadSingleRecord(m_parser, m_state.time_stats)) {
                Error(StrFormat(_("Parse error: in <time_stats> at position %d"), Position()));
            }
        } else if (TXMLParser::Matches(item, "net_stats")) {
            if (!ReadSingleRecord(m_parser, m_state.net_stats)) {
                Error(StrFormat(_("Parse error: in <net_stats> at position %d"), Position()));
            }
        } else if (TXMLParser::Matches(item, "global_preferences")) {
            if (!m_state.global_prefs) {
                m_state.global_prefs = std::make_unique<TGlobalPrefs>();
            }
            m_state.global_prefs->Reset();
            if (!m_state.global_prefs->Parse(m_parser)) {
                Error(StrFormat(_("Parse error: in <global_preferences> at position %d"), Position()));
            }
            ApplyVenueName();
        } else {
            m_state.client_info->ReadStateElement(m_parser, item);
        }
    }

    // False when the read failed; an element without a project is skipped (true).
    template <typename Collection> bool ReadRecord(Collection& collection, std::string_view name)
    {
        if (m_project == nullptr) {
            SkipElement(m_parser, name);
            return true;
        }
        return ReadProjectRecord(m_parser, collection, m_project->master_url);
    }

    template <typename Collection>
    bool ReadRepeated(Collection& collection, std::string_view name, std::string_view closing)
    {
        if (m_project == nullptr) {
            SkipElement(m_parser, name);
            return true;
        }
        return ReadRepeatedRecord(m_parser, collection, m_project->master_url, closing, m_pieces);
    }

    TStateContainer& m_state;
    TXMLParser& m_parser;
    std::string_view m_computer;
    const TProject* m_project = nullptr;
    int m_errors = 0;
    TPieceHash m_pieces;
};

} // namespace

int ParseStateReply(TStateContainer& state, const std::string& text, TStateSource source, std::string_view computer,
                    std::uint64_t* textHash)
{
    auto parser = TXMLParser::Over(text);
    if (text.empty() || (source == TStateSource::Reply && !EnterReply(parser))) {
        if (textHash != nullptr) {
            *textHash = TPieceHash().Finish(text);
        }
        return 0;
    }
    TStateWalk walk(state, parser, computer);
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (item.IsTag && TXMLParser::Matches(item, "client_state")) {
            walk.ReadClientState();
        }
    }
    if (textHash != nullptr) {
        *textHash = walk.TextHash(text);
    }
    return walk.Errors();
}

namespace {

// The project URL a task names, trimmed as a project's master URL is read, looked for from `from`
// up to the task's closing tag at `end`. False when the task names none.
bool TaskProjectUrl(std::string_view text, std::size_t from, std::size_t end, std::string& url)
{
    constexpr std::string_view kOpen = "<project_url>";
    const std::string_view task = text.substr(0, end);
    const std::size_t open = TXMLParser::FindText(task, kOpen, from);
    if (open == std::string_view::npos) {
        return false;
    }
    const std::size_t value = open + kOpen.size();
    const std::size_t close = TXMLParser::FindText(task, "</project_url>", value);
    if (close == std::string_view::npos) {
        return false;
    }
    url.assign(TrimBlanks(task.substr(value, close - value)));
    return !url.empty();
}

int ReadTaskList(TXMLParser& parser, TStateContainer& state, std::string_view computer, TPieceHash& pieces)
{
    int errors = 0;
    std::string url;
    TXMLItem item;
    while (!parser.NextItem(item) && !MatchesJoined(item, "/", "results", {})) {
        if (!item.IsTag || !TXMLParser::Matches(item, "result")) {
            continue;
        }
        constexpr std::string_view kClosing = "</result>";
        const auto from = static_cast<std::size_t>(parser.Position());
        const std::size_t end = TXMLParser::FindText(parser.GetText(), kClosing, from);
        if (!TaskProjectUrl(parser.GetText(), from, end, url)) {
            SkipElement(parser, "result");
        } else if (!ReadRepeatedRecord(parser, state.results, url, kClosing, pieces, end)) {
            ++errors;
            LogAdd(computer, StrFormat(_("Parse error: in <result> at position %d"), PositionOf(parser)), llError);
        }
    }
    return errors;
}

} // namespace

int ParseResultsReply(TStateContainer& state, const std::string& text, std::string_view computer,
                      std::uint64_t* textHash)
{
    TPieceHash pieces;
    int errors = -1;
    auto parser = TXMLParser::Over(text);
    if (!text.empty() && EnterReply(parser)) {
        TXMLItem item;
        while (!parser.NextItem(item)) {
            if (item.IsTag && TXMLParser::Matches(item, "results")) {
                errors = ReadTaskList(parser, state, computer, pieces);
                break;
            }
        }
    }
    if (textHash != nullptr) {
        *textHash = pieces.Finish(text);
    }
    return errors;
}

std::uint64_t StateTextHash(std::string_view text) noexcept
{
    return TPieceHash().Finish(text);
}

int ParseFileTransfers(TStateContainer& state, const std::string& text, std::string_view computer)
{
    if (text.empty()) {
        return 0;
    }
    auto parser = TXMLParser::Over(text);
    if (!EnterReply(parser)) {
        return 0;
    }
    int errors = 0;
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (!item.IsTag || !TXMLParser::Matches(item, "file_transfers")) {
            continue;
        }
        while (!parser.NextItem(item) && !MatchesJoined(item, "/", "file_transfers", {})) {
            if (item.IsTag && TXMLParser::Matches(item, "file_transfer") &&
                !ReadProjectRecord(parser, state.file_transfers, {})) {
                ++errors;
                LogAdd(computer, StrFormat(_("Parse error: in <file_transfer> at position %d"), PositionOf(parser)),
                       llError);
            }
        }
        break;
    }
    return errors;
}

void ApplyDiskUsage(TProjects& projects, const std::string& text)
{
    if (text.empty()) {
        return;
    }
    auto parser = TXMLParser::Over(text);
    TXMLItem item;
    std::string url;
    double usage = 0;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "projects", {})) {
            break;
        }
        if (!item.IsTag || !TXMLParser::Matches(item, "project")) {
            continue;
        }
        while (!parser.NextItem(item) && !MatchesJoined(item, "/", "project", {})) {
            parser.ReadString(item, "master_url", url) || parser.ReadFloat(item, "disk_usage", usage);
        }
        if (TProject* project = projects.FindByUrl(url)) {
            project->disk_usage = usage;
        }
    }
}

std::int32_t MessagesStartSeqno(const TMessages& list)
{
    if (list.Empty()) {
        return 0;
    }
    return std::max(list.Back().seqno, list.Front().seqno) - 1;
}

std::size_t AddNewMessages(TMessages& list, const TMessages& fresh)
{
    std::size_t added = 0;
    auto add = [&](const TMessageDesc& message) {
        if (!list.Contains(message)) {
            list.AddMessage(message);
            ++added;
        }
    };
    const std::size_t count = fresh.Count();
    if (count > 1 && fresh[0].seqno > fresh[1].seqno) {
        for (std::size_t i = count; i-- > 0;) {
            add(fresh[i]);
        }
    } else {
        for (const TMessageDesc& message : fresh) {
            add(message);
        }
    }
    return added;
}

} // namespace hm
