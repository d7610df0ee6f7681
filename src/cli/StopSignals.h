// SIGINT and SIGTERM as a Qt signal on the main thread.
//
// The handler only writes a byte to a pipe (all a signal handler may safely do); a
// QSocketNotifier on the other end emits stopRequested() from the event loop, where the
// controller can be stopped cleanly. One instance per process.
//
//   StopSignals signals;
//   QObject::connect(&signals, &StopSignals::stopRequested, [&] { vm.stopSync(); app.quit(); });
#pragma once

#include <QObject>

class QSocketNotifier;

namespace zelu::cli {

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // The signal number that arrived last (SIGINT or SIGTERM), 0 before any.
    int received() const { return received_; }

signals:
    void stopRequested();

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

}  // namespace zelu::cli
