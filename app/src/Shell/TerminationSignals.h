#pragma once

#include <QObject>

#include <csignal>
#include <initializer_list>

class QSocketNotifier;

namespace veilbrook {

// Turns the signals that end a desktop process (SIGTERM from the session or a
// kill, SIGINT from a terminal, SIGHUP when the terminal goes away) into a Qt
// signal on the GUI thread, where pending work can be written before the
// process quits. The handler itself only writes a byte to a pipe.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers; false when the pipe could not be made (the
    // default actions then stay). One object per process.
    bool install(std::initializer_list<int> signalNumbers = { SIGTERM, SIGINT, SIGHUP });

signals:
    void received(int signalNumber);

private:
    void drain();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace veilbrook
