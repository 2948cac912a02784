#pragma once

#include "core/model/messages.h"
#include "core/model/projects.h"
#include "core/state/state_container.h"

#include <cstdint>
#include <string>
#include <string_view>

// Reading a refresh's replies into its container. Records are appended to the collections (the
// caller empties them first); a record whose read fails is taken out again and reported to the
// program log as "Parse error: in <element> at position N", tagged with `computer`.
namespace hm {

// Whether the text is a GUI RPC reply (the client's get_state) or a saved client_state file.
enum class TStateSource
{
    Reply,
    File,
};

// Every `client_state` element of the text: the client's own fields (the client information is
// reset at each `client_state`, created when absent), host information, the two statistics,
// projects with their applications, workunits and results, and the global preferences. An
// application, workunit or result before any project belongs to none and is skipped whole. A
// reply is read only from its `boinc_gui_rpc_reply` tag on. Answers the number of parse errors.
// With `textHash`, also tells a changed text: it gets a hash of the whole text that differs when any
// byte does (made of the pieces the read hashes anyway, so the text is not read once more for it).
// A text that the walk did not cut into pieces gets StateTextHash.
int ParseStateReply(TStateContainer& state, const std::string& text, TStateSource source, std::string_view computer,
                    std::uint64_t* textHash = nullptr);
// The tasks of a get_results reply, each for the project its `project_url` names (a task that
// names none is skipped), read as ParseStateReply reads them: a task whose text did not change is
// taken back from the last read. Nothing else in the container changes. Answers the number of
// parse errors, or -1 when the reply holds no task list (a client that does not know the request
// answers with an error). `textHash` as for ParseStateReply.
int ParseResultsReply(TStateContainer& state, const std::string& text, std::string_view computer,
                      std::uint64_t* textHash = nullptr);
// The hash ParseStateReply gives a text when it finds no record pieces in it.
std::uint64_t StateTextHash(std::string_view text) noexcept;

// Every `file_transfer` inside `file_transfers` of a get_file_transfers reply. Answers the number
// of parse errors.
int ParseFileTransfers(TStateContainer& state, const std::string& text, std::string_view computer);

// Sets `disk_usage` of each project a get_disk_usage reply names. A `project` element without its
// URL or its value takes the one of the element before it, as older clients send them.
void ApplyDiskUsage(TProjects& projects, const std::string& text);

// The sequence number to ask new messages after: 0 for an empty list, else one below the larger of
// the first and the last message's.
std::int32_t MessagesStartSeqno(const TMessages& list);

// Adds the messages of `fresh` that `list` does not hold yet, oldest first whichever way `fresh`
// is ordered. Answers how many were added.
std::size_t AddNewMessages(TMessages& list, const TMessages& fresh);

} // namespace hm
