// A timerfd on CLOCK_BOOTTIME (monotonic, and counting the time spent suspended),
// watched by the event loop through a QSocketNotifier.
#include "platform/ContinuousTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <QSocketNotifier>

namespace zelu {

struct ContinuousTimer::Backend {
    int fd = -1;
    bool armed = false;
    std::unique_ptr<QSocketNotifier> notifier;

    // The interval part stays zero, so the timer expires once; arming again replaces the earlier
    // expiry.
    void arm(std::chrono::nanoseconds delay) {
        if (delay <= std::chrono::nanoseconds::zero()) delay = std::chrono::nanoseconds(1);  // zero would disarm
        itimerspec when{};
        // Splits the delay because tv_nsec must stay below one second: 1500 ms becomes 1 s and
        // 500,000,000 ns.
        when.it_value.tv_sec = static_cast<time_t>(delay.count() / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(delay.count() % 1'000'000'000);
        timerfd_settime(fd, 0, &when, nullptr);
        armed = true;
    }

    void disarm() {
        itimerspec when{};
        timerfd_settime(fd, 0, &when, nullptr);
        drain();
        armed = false;
    }

    // Reading resets the expiry count; otherwise the descriptor stays readable and the notifier
    // keeps firing. The loop ends when a read fails for lack of data, which relies on
    // TFD_NONBLOCK.
    void drain() const {
        std::uint64_t expirations = 0;
        while (::read(fd, &expirations, sizeof expirations) > 0) {
        }
    }
};

ContinuousTimer::ContinuousTimer(QObject* parent) : QObject(parent), backend_(std::make_unique<Backend>()) {
    backend_->fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (backend_->fd < 0) throw std::runtime_error(std::string("timerfd_create: ") + std::strerror(errno));
    backend_->notifier = std::make_unique<QSocketNotifier>(backend_->fd, QSocketNotifier::Read);
    connect(backend_->notifier.get(), &QSocketNotifier::activated, this, [this] {
        backend_->drain();
        if (!backend_->armed) return;  // stopped after the expiry was already queued
        // Cleared before the signal, so a slot that calls start() leaves the timer active.
        backend_->armed = false;
        emit timeout();
    });
}

ContinuousTimer::~ContinuousTimer() {
    // The notifier goes first, so it never watches a closed descriptor.
    backend_->notifier.reset();
    ::close(backend_->fd);
}

void ContinuousTimer::start(std::chrono::milliseconds interval) { backend_->arm(interval); }

void ContinuousTimer::stop() { backend_->disarm(); }

bool ContinuousTimer::isActive() const { return backend_->armed; }

}  // namespace zelu
