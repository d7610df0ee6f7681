/*
 * Carries SIGINT and SIGTERM from the signal handler to the event loop through a pipe. The order
 * of setup and teardown matters, because the handler writes to process-wide descriptors.
 */
#include "cli/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include <QSocketNotifier>

namespace zelu::cli {

namespace {

int pipeEnds[2] = {-1, -1};

extern "C" void onStopSignal(int number) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void install(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the loop in drain
    // ends when the pipe is empty.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the signal pipe");
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::drain);
    install(SIGINT, onStopSignal);
    install(SIGTERM, onStopSignal);
}

StopSignals::~StopSignals() {
    // The default actions return before the pipe closes, so that no handler writes to a closed or
    // reused descriptor.
    install(SIGINT, SIG_DFL);
    install(SIGTERM, SIG_DFL);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void StopSignals::drain() {
    unsigned char byte = 0;
    bool any = false;
    // Signals that piled up give one stopRequested(), with the last number kept.
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        received_ = byte;
        any = true;
    }
    if (any) emit stopRequested();
}

}  // namespace zelu::cli
