#include "gui/mainwindow/single_instance.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace hm {

namespace {

constexpr int kWait = 2000; // milliseconds: a running instance answers at once
const QByteArray kActivate = QByteArrayLiteral("activate\n");

// $XDG_RUNTIME_DIR when only we can make a socket in it: an absolute path to a folder of ours with
// mode 0700. Empty otherwise.
QByteArray PrivateRuntimeDir()
{
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    struct stat info = {};
    if (!dir.startsWith('/') || ::stat(dir.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700) {
        return {};
    }
    return dir;
}

// Whether the process at the other end of a local socket runs as this user (the credentials it
// had when it started to listen).
bool PeerIsThisUser(qintptr descriptor)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return descriptor >= 0 &&
           ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == ::geteuid();
}

} // namespace

QString TSingleInstance::ServerName(const std::string& settingsDir, bool ownSettingsDir)
{
    QString name = QStringLiteral("HivemeterByMarlinInitiative-%1").arg(::getuid());
    if (ownSettingsDir) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(settingsDir), QCryptographicHash::Sha256).toHex();
        name += QLatin1Char('-') + QString::fromLatin1(digest.left(16));
    }
    const QByteArray runtimeDir = PrivateRuntimeDir();
    const QByteArray path = runtimeDir + '/' + name.toLatin1();
    if (!runtimeDir.isEmpty() && static_cast<std::size_t>(path.size()) < sizeof(sockaddr_un::sun_path)) {
        return QString::fromLocal8Bit(path);
    }
    return name;
}

TSingleInstance::TSingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name))
{}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::HandOver()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kWait)) {
        return false;
    }
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        LogAdd(
            {},
            StrFormat(_("%s belongs to another user: this Hivemeter starts on its own instead of handing over to it"),
                      socket.fullServerName().toLocal8Bit().constData()),
            llError);
        return false;
    }
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(kWait)) {
        return false;
    }
    // The running instance closes the connection once it has read the request.
    socket.waitForDisconnected(kWait);
    return true;
}

bool TSingleInstance::Listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered HandOver, so the name is a leftover of an instance that died.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    return true;
}

void TSingleInstance::Accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray request = socket->readAll();
            if (request.contains(kActivate.trimmed())) {
                emit activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace hm
