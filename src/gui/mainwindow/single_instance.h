#pragma once

#include <QObject>
#include <string>

class QLocalServer;

namespace hm {

// One running program per user and settings folder. The first start listens under a local name;
// a second start finds it, asks it to come to the front, and ends.
class TSingleInstance : public QObject
{
    Q_OBJECT

public:
    // "HivemeterByMarlinInitiative" and the user id; a settings folder chosen on the command line
    // or beside the executable adds a digest of its path, so that programs on different settings
    // never meet. The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR) when that is
    // ours and closed to everybody else; otherwise in the shared temporary folder, where anybody
    // may have taken the name first.
    static QString ServerName(const std::string& settingsDir, bool ownSettingsDir);

    explicit TSingleInstance(QString name, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when another instance of this user took the request to come forward (this one should
    // end); false when none runs, it does not answer within a moment, or the listener belongs to
    // another user (which is logged: it is never told anything).
    bool HandOver();
    // Listens for later starts; a stale name left by a crashed instance is taken over. False when
    // the name cannot be used.
    bool Listen();

    const QString& Name() const { return m_name; }

signals:
    // A later start asked this instance to come forward.
    void activationRequested();

private:
    void Accept();

    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace hm
