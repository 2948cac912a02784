#pragma once

#include <QObject>

class QSocketNotifier;

namespace hm {

// SIGTERM, SIGINT and SIGHUP (the session ending, a terminal closing, `kill`) reach the desktop's
// thread as a signal of this object, so that the program shuts down in order instead of dying.
// One instance per process.
class TTerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace hm
