/*
 * Writes a client's raw reply to a file for inspection, but only while the dump debug switch is
 * on. The folder is a global guarded by a mutex, so it can be set and read from different threads.
 * DumpReply copies the folder under that lock, builds the path folder/prefix+host.txt and passes
 * the bytes to an atomic write. A failure is logged and never thrown.
 */
#include "core/rpc/reply_dump.h"

#include "core/foundation/file_io.h"
#include "core/foundation/text_utils.h"
#include "core/log/logging.h"

#include <mutex>

namespace hm {

namespace {

std::mutex g_mutex;
std::string g_folder;

} // namespace

void SetDumpFolder(std::string folder)
{
    std::lock_guard lock(g_mutex);
    g_folder = std::move(folder);
}

std::string DumpFolder()
{
    std::lock_guard lock(g_mutex);
    return g_folder;
}

bool DumpReply(std::string_view prefix, std::string_view host, std::string_view reply) noexcept
{
    if (!DebugSwitches().dump.load(std::memory_order_relaxed)) {
        return false;
    }
    try {
        std::string path = DumpFolder();
        // An empty folder means none was set, so nothing is written instead of writing under a
        // relative path.
        if (path.empty()) {
            LogAdd({}, "dump - no folder to write into", llError);
            return false;
        }
        path.append("/").append(prefix).append(SafeFileName(host)).append(".txt");
        // Owner only: a client's state names its host, its user and its projects' accounts.
        if (WriteFileAtomic(path, reply, 0600)) {
            return true;
        }
        LogAdd({}, "dump - cannot write " + path, llError);
    } catch (...) {
    }
    return false;
}

} // namespace hm
