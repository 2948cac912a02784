// The single-instance socket: looked for only where no other user can put one first, and handed
// over to only when the listener runs as this user.
#include "gui/mainwindow/single_instance.h"
#include "support/log_collector.h"
#include "support/sandbox.h"

#include <QDir>
#include <QLocalServer>
#include <QTest>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hm {
namespace {

// Sets or removes an environment variable until the object goes.
class TScopedVariable
{
public:
    // The old value is saved only when the variable is set, so an unset variable stays unset once
    // the object is destroyed.
    TScopedVariable(const char* name, std::optional<QByteArray> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name)) {
            m_old = qgetenv(name);
        }
        Set(value);
    }
    // Puts back the saved value, or unsets the variable when it had none.
    ~TScopedVariable() { Set(m_old); }
    // Copying is blocked because each copy would restore the variable again on destruction.
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
    void Set(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(m_name, *value);
        } else {
            qunsetenv(m_name);
        }
    }

    // Not owned: the name must outlive the object, which the string literals used here do.
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// A plain listener in a child process that binds `path` and then listens as `uid`/`gid` (what the
// peer credentials report). It reads each connection up to a line end and closes it, and ends when
// this object goes, or after 30 s at the latest. The child makes system calls only.
class TListenerProcess
{
public:
    // If the path does not fit `sun_path` with room left for its terminating zero, or a pipe
    // fails, the constructor returns with no child, and `Ready` is then false.
    TListenerProcess(const QString& path, uid_t uid, gid_t gid)
    {
        const QByteArray bytes = path.toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (static_cast<std::size_t>(bytes.size()) >= sizeof address.sun_path || ::pipe2(m_stop, O_CLOEXEC) != 0 ||
            ::pipe2(m_ready, O_CLOEXEC) != 0) {
            return;
        }
        std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // The child keeps the read end of the stop pipe and the write end of the ready pipe, and
        // `Serve` never returns to it.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_stop[1]);
            ::close(m_ready[0]);
            Serve(address, uid, gid);
        }
        ::close(m_stop[0]);
        ::close(m_ready[1]);
        // The parent keeps only the stop pipe's write end and the ready pipe's read end.
        m_stop[0] = m_ready[1] = -1;
    }
    // Closing the stop pipe's write end makes the child's poll report a hangup, so it exits; the
    // parent waits up to 100 × 50 ms = 5 s and then kills it.
    ~TListenerProcess()
    {
        ::close(m_stop[1]); // the child's sign to end
        ::close(m_ready[0]);
        if (m_pid > 0) {
            for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) {
                ::usleep(50'000);
            }
            if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
    }
    TListenerProcess(const TListenerProcess&) = delete;
    TListenerProcess& operator=(const TListenerProcess&) = delete;

    // The child listens (within 10 s).
    bool Ready() const
    {
        // Waits for the single byte the child writes after `listen` succeeds; an early child exit
        // closes the pipe, so the read does not return 1.
        pollfd ready{m_ready[0], POLLIN, 0};
        char byte = 0;
        return m_pid > 0 && ::poll(&ready, 1, 10'000) == 1 && ::read(m_ready[0], &byte, 1) == 1;
    }

private:
    [[noreturn]] void Serve(const sockaddr_un& address, uid_t uid, gid_t gid)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::unlink(address.sun_path);
        // Any socket file left at the path is removed before `bind`, and mode 0777 lets any user
        // connect, since the file is created before the identity is dropped.
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(address.sun_path, 0777) != 0) {
            ::_exit(1);
        }
        // Binding happens first, then groups, gid and uid are dropped in that order; once the uid
        // has changed, the group can no longer be changed.
        if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(2);
        }
        // On Linux a listening socket's peer credentials are taken at `listen`, so listening after
        // the switch makes clients see `uid`/`gid`.
        if (::listen(fd, 4) != 0 || ::write(m_ready[1], "1", 1) != 1) {
            ::_exit(3);
        }
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            // `_exit` ends the forked copy without running the parent's exit handlers; silence for
            // 30 s, or any event on the stop pipe, ends it.
            if (::poll(fds, 2, 30'000) <= 0 || fds[1].revents != 0) {
                ::_exit(0);
            }
            // A failed `accept` gives -1, which skips the read loop; otherwise bytes are read
            // until a newline, end of file or 2 s of silence.
            const int connection = ::accept(fd, nullptr, nullptr);
            char byte = 0;
            pollfd in{connection, POLLIN, 0};
            while (connection >= 0 && ::poll(&in, 1, 2000) == 1 && ::read(connection, &byte, 1) == 1 && byte != '\n') {
            }
            ::close(connection);
        }
    }

    // Stays -1 when no child was started, and the destructor and `Ready` test it for that.
    pid_t m_pid = -1;
    int m_stop[2] = {-1, -1};
    int m_ready[2] = {-1, -1};
};

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void socketGoesToTheRuntimeFolderOnlyWhenItIsPrivate()
    {
        test::TSandbox box;
        const QByteArray runtime = QByteArray::fromStdString(box.File("run"));
        QVERIFY(::mkdir(runtime.constData(), 0700) == 0);
        TScopedVariable variable("XDG_RUNTIME_DIR", runtime);
        const QString name = TSingleInstance::ServerName(box.Path(), true);
        // A private (0700), absolute and existing runtime folder holds the socket itself.
        QVERIFY2(name.startsWith(QString::fromLocal8Bit(runtime) + QLatin1Char('/')), qPrintable(name));

        const struct
        {
            const char* what;
            std::optional<QByteArray> dir;
            mode_t mode;
        } unusable[] = {
            {"unset", std::nullopt, 0700},        {"open to others", runtime, 0755},
            {"open to the group", runtime, 0710}, {"relative", QByteArray("run"), 0700},
            {"missing", runtime + "/none", 0700},
        };
        // Each case sets its own mode, so a mode left by the case before does not carry over.
        for (const auto& c : unusable) {
            // Saves the current value (the runtime folder) and puts it back at the end of each
            // pass.
            TScopedVariable other("XDG_RUNTIME_DIR", c.dir);
            QVERIFY(::chmod(runtime.constData(), c.mode) == 0);
            const QString fallback = TSingleInstance::ServerName(box.Path(), true);
            // Each unusable folder gives a bare name with no slash, and it must equal the last
            // part of the runtime path, so both places use one base name.
            QVERIFY2(!fallback.contains(QLatin1Char('/')), c.what);
            QVERIFY2(name.endsWith(QLatin1Char('/') + fallback), c.what);
        }
    }

    // Whoever listens first under the name in the temporary folder never hears from us while the
    // runtime folder serves; an instance in the runtime folder does.
    void aListenerInTheTemporaryFolderIsNotHandedOverTo()
    {
        test::TSandbox box;
        const QByteArray runtime = QByteArray::fromStdString(box.File("run"));
        QVERIFY(::mkdir(runtime.constData(), 0700) == 0);
        TScopedVariable temporary("TMPDIR", QByteArray::fromStdString(box.Path()));
        QString shared;
        {
            // The block restores XDG_RUNTIME_DIR before the runtime name is computed below.
            TScopedVariable unset("XDG_RUNTIME_DIR", std::nullopt);
            shared = TSingleInstance::ServerName(box.Path(), true);
        }
        TScopedVariable variable("XDG_RUNTIME_DIR", runtime);
        // Stands for a process that took the shared name in TMPDIR (the sandbox) first.
        QLocalServer squatter;
        QVERIFY(squatter.listen(shared));
        QVERIFY(squatter.fullServerName().startsWith(QString::fromStdString(box.Path())));

        TSingleInstance instance(TSingleInstance::ServerName(box.Path(), true));
        // With a usable runtime folder, `HandOver` looks only there, so the squatter never gets a
        // connection.
        QVERIFY(!instance.HandOver());
        QVERIFY(!squatter.waitForNewConnection(100));

        // A listener at the runtime path running as this user is handed over to.
        TListenerProcess running(instance.Name(), ::geteuid(), ::getegid());
        QVERIFY(running.Ready());
        QVERIFY(instance.HandOver());
    }

    // Where the name is in the shared temporary folder, only a listener of this user is trusted.
    void onlyAListenerOfThisUserIsTrusted()
    {
        const passwd* nobody = ::getpwnam("nobody");
        // The case needs root to become another user.
        if (::geteuid() != 0 || nobody == nullptr) {
            QSKIP("listening as another user needs root and the user nobody");
        }
        const uid_t nobodyUid = nobody->pw_uid;
        const gid_t nobodyGid = nobody->pw_gid;
        test::TSandbox box;
        TScopedVariable temporary("TMPDIR", QByteArray::fromStdString(box.Path()));
        TScopedVariable unset("XDG_RUNTIME_DIR", std::nullopt);
        const struct
        {
            const char* what;
            uid_t uid;
            gid_t gid;
            bool handedOver;
        } cases[] = {
            {"this user", ::geteuid(), ::getegid(), true},
            {"another user", nobodyUid, nobodyGid, false},
        };
        for (const auto& c : cases) {
            test::TLogCollector log;
            TSingleInstance instance(TSingleInstance::ServerName(box.Path(), true));
            // With no runtime folder the name is bare, and the listener binds it inside the
            // temporary folder, which TMPDIR points at the sandbox.
            QVERIFY(!instance.Name().contains(QLatin1Char('/')));
            TListenerProcess listener(QDir::temp().filePath(instance.Name()), c.uid, c.gid);
            QVERIFY2(listener.Ready(), c.what);
            QVERIFY2(instance.HandOver() == c.handedOver, c.what);
            // The log mentions "another user" only when the hand-over was refused.
            QVERIFY2(log.Contains("another user") != c.handedOver, c.what);
        }
    }
};

} // namespace
} // namespace hm

QTEST_GUILESS_MAIN(hm::SingleInstanceTest)
#include "single_instance_test.moc"
