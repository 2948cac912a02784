#pragma once

#include "core/foundation/xml_parser.h"
#include "core/state/state_container.h"

namespace hm::test {

// Reads the projects, applications, workunits and results of a get_state reply (or a client_state
// file) into the container as a refresh does: each application, workunit and result belongs to the
// project read before it, one that comes before any project is skipped, and a record whose read
// fails is removed again. Answers the number of failed reads.
int ReadStateRecords(TXMLParser& parser, TStateContainer& state);

// Reads every file_transfer of a get_file_transfers reply into the container's transfers.
int ReadFileTransfers(TXMLParser& parser, TStateContainer& state);

} // namespace hm::test
