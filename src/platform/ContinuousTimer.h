// ContinuousTimer: a single-shot timer measured on a monotonic clock that keeps running
// while the computer sleeps, so a pause of 30 seconds that spans a suspend ends 30
// seconds of wall time after it began, not 30 seconds of awake time.
//
// It lives on the thread that created it and fires through that thread's event loop.
//
//   ContinuousTimer pause;
//   connect(&pause, &ContinuousTimer::timeout, this, &Loop::nextCycle);
//   pause.start(std::chrono::seconds(30));
//   pause.stop();   // no timeout() follows
#pragma once

#include <chrono>
#include <memory>

#include <QObject>

namespace zelu {

class ContinuousTimer : public QObject {
    Q_OBJECT
public:
    explicit ContinuousTimer(QObject* parent = nullptr);
    ~ContinuousTimer() override;

    // Starts or restarts the timer; a zero interval fires on the next event loop turn.
    void start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    struct Backend;
    std::unique_ptr<Backend> backend_;
};

}  // namespace zelu
