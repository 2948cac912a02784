#include "gui/mainwindow/single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace hm {

namespace {

constexpr int kWait = 2000; // milliseconds: a running instance answers at once
const QByteArray kActivate = QByteArrayLiteral("activate\n");

} // namespace

QString TSingleInstance::ServerName(const std::string& settingsDir, bool ownSettingsDir)
{
    QString name = QStringLiteral("HivemeterByMarlinInitiative-%1").arg(::getuid());
    if (ownSettingsDir) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(settingsDir), QCryptographicHash::Sha256).toHex();
        name += QLatin1Char('-') + QString::fromLatin1(digest.left(16));
    }
    return name;
}

TSingleInstance::TSingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::HandOver()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kWait)) {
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
