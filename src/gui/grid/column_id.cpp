/*
 * Maps each column identity to its caption: an untranslated source text from a table indexed by
 * the enumeration, and its translation on request.
 */
#include "gui/grid/column_id.h"

#include "core/foundation/translate.h"
#include "gui/foundation/qt_text.h"

namespace hm {

namespace {

// One entry per TColumnID value, in the enumeration's order, so inserting or moving an entry
// shifts every later caption; N_ only marks the texts for extraction, and Tr translates them
// later. Two identities share the caption Date.
constexpr const char* kCaptions[kColumnIdCount] = {
    "",
    N_("Computer"),
    N_("Project"),
    N_("User"),
    N_("Team"),
    N_("User credits"),
    N_("Avg. user credits"),
    N_("Host credits"),
    N_("Avg. host credits"),
    N_("Host"),
    N_("Registered"),
    N_("Resource share"),
    N_("Status"),
    N_("Work buffer"),
    N_("Address"),
    N_("CPU name"),
    N_("OS name"),
    N_("Platform"),
    N_("Total FPU speed"),
    N_("FPU speed"),
    N_("Total integer speed"),
    N_("Integer speed"),
    N_("Credits/h"),
    N_("Client"),
    N_("Network"),
    N_("State"),
    N_("Next benchmark"),
    N_("Result"),
    N_("Application"),
    N_("CPU time"),
    /* xgettext:no-c-format */ N_("% done"),
    N_("To completion"),
    N_("Completion"),
    N_("Completion at"),
    N_("Est. credits"),
    N_("Est. speed"),
    N_("Report deadline"),
    N_("Date"),
    N_("Final CPU time"),
    N_("Host ID"),
    N_("Tool"),
    N_("Exit status"),
    N_("File"),
    N_("Progress"),
    N_("Size"),
    N_("Transferred"),
    N_("Time"),
    N_("Time left"),
    N_("Speed"),
    N_("Date"),
    N_("ID"),
    N_("Message"),
    N_("Venue"),
    N_("Short term debt"),
    N_("Long term debt"),
    N_("Active fraction"),
    N_("On fraction"),
    N_("Cross Project ID"),
    N_("CPU efficiency"),
    N_("Running fraction"),
    N_("Disk usage"),
    N_("Information"),
    N_("Account manager"),
    N_("Accelerators"),
    N_("CPU capabilities"),
    N_("Duration correction"),
};

} // namespace

const char* ColumnCaptionSource(TColumnID id)
{
    // Values at or past kColumnIdCount get the empty text instead of a read past the table.
    return id < kColumnIdCount ? kCaptions[id] : "";
}

QString ColumnCaption(TColumnID id)
{
    // Looks up the translation on every call rather than caching it.
    return Tr(ColumnCaptionSource(id));
}

} // namespace hm
