/*
 * Reads state records and file transfers from a parsed reply into a state container, one top-level
 * element at a time. Each record is added to its collection first and then parsed in place, so a
 * failed parse has to remove it again; both readers return a count of failed parses rather than
 * stopping at the first one.
 */
#include "support/state_records.h"

namespace hm::test {

namespace {

// Adds a record under the project's master URL, or under an empty key when there is no project,
// and lets the record read its own element. On failure the half-filled record is deleted, so the
// collection never keeps a broken entry.
template <typename Collection> bool ReadOne(TXMLParser& parser, Collection& collection, const TProject* project)
{
    auto& record = project != nullptr ? collection.AddFor(project->master_url) : collection.AddFor({});
    if (record.Parse(parser)) {
        return true;
    }
    collection.Delete(record);
    return false;
}

} // namespace

int ReadStateRecords(TXMLParser& parser, TStateContainer& state)
{
    int failures = 0;
    // The project whose records follow. It stays null before the first project and after a project
    // that failed to parse, so the records under such a project are skipped without counting as
    // failures.
    const TProject* current = nullptr;
    TXMLItem item;
    // Loops until the parser reports the end. Closing tags and empty items carry nothing to read.
    while (!parser.NextItem(item)) {
        // A tag's name never holds a blank, so the parser's name test is a plain comparison here.
        if (!item.IsTag || item.Text.empty() || item.Text.front() == '/') {
            continue;
        }
        if (item.Text == "result") {
            failures += current != nullptr && !ReadOne(parser, state.results, current) ? 1 : 0;
        } else if (item.Text == "workunit") {
            failures += current != nullptr && !ReadOne(parser, state.workunits, current) ? 1 : 0;
        } else if (item.Text == "project") {
            TProject& project = state.projects.Add();
            current = &project;
            if (!project.Parse(parser)) {
                state.projects.Delete(project);
                current = nullptr;
                ++failures;
            }
        } else if (item.Text == "app_version") {
            // Application versions are not stored. Their items are consumed up to the closing tag,
            // so the tags inside them are not read as records.
            while (!parser.NextItem(item) && !MatchesJoined(item, "/", "app_version", {})) {
            }
        } else if (item.Text == "app") {
            failures += current != nullptr && !ReadOne(parser, state.apps, current) ? 1 : 0;
        }
    }
    return failures;
}

int ReadFileTransfers(TXMLParser& parser, TStateContainer& state)
{
    int failures = 0;
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (item.IsTag && TXMLParser::Matches(item, "file_transfer")) {
            failures += ReadOne(parser, state.file_transfers, nullptr) ? 0 : 1;
        }
    }
    return failures;
}

} // namespace hm::test
