/*
 * Turns a termination signal into a call on the event loop: the handler writes one byte to a
 * non-blocking pipe, the notifier on the read end wakes, and readPending() drains the pipe before
 * it makes the call.
 */
#include "app/views/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <stdexcept>

namespace cantavo {
namespace {

volatile int gWriteEnd = -1;

void onSignal(int) {
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    if (gWriteEnd >= 0) {
        [[maybe_unused]] ssize_t written = ::write(gWriteEnd, &byte, 1);  // a full pipe already asks
    }
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> requested, QObject* parent)
    : QObject(parent), requested_(std::move(requested)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("Could not make the quit signal pipe");
    // Set before the handlers are installed, so the first signal already finds the pipe.
    gWriteEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPending(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &formerTerm_);
    ::sigaction(SIGINT, &action, &formerInt_);
}

QuitSignals::~QuitSignals() {
    ::sigaction(SIGTERM, &formerTerm_, nullptr);
    ::sigaction(SIGINT, &formerInt_, nullptr);
    gWriteEnd = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void QuitSignals::readPending() {
    char bytes[64];
    bool any = false;
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) any = true;
    // Several signals before one wake, say three bytes, make one request.
    if (any) requested_();
}

}  // namespace cantavo
