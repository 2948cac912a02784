/*
 * Runs a test body without root rights. Under root it runs the body in a forked child as uid and
 * gid 65534, and the child's exit status carries the answer; a non-root process runs the body in
 * place.
 */
#include "support/unprivileged.h"

#include <cerrno>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hm::test {

bool AsUnprivileged(const std::function<bool()>& body, std::chrono::seconds limit)
{
    if (::geteuid() != 0) {
        return body();
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        ::alarm(static_cast<unsigned>(limit.count()));
        // Groups, then the gid, then the uid are dropped, because after setuid the child could
        // change neither of them. Any failure exits with 2, which the parent reads as false.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(2);
        }
        bool ok = false;
        // A thrown exception counts as false. _exit leaves the forked copy of the test process
        // without running its destructors or atexit handlers.
        try {
            ok = body();
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace hm::test
