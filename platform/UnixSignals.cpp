/*
 * Carries a Unix signal from its handler to the event loop: onSignal writes the number as one byte
 * into g_pipe, the notifier on the read end wakes, and readPending emits received once per byte.
 */
#include "UnixSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    // The handler may interrupt code that has yet to look at errno, so write must leave it
    // unchanged.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

UnixSignals& UnixSignals::instance()
{
    static UnixSignals* s = new UnixSignals; // lives until exit: the handler may still write
    return *s;
}

UnixSignals::UnixSignals()
{
    // Non-blocking, because a full pipe must not stall the handler, and because readPending's loop
    // ends when read fails on an empty pipe.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignals::readPending);
}

bool UnixSignals::watch(int signalNumber)
{
    if (g_pipe[1] < 0)
        return false;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(signalNumber, &sa, nullptr) == 0;
}

void UnixSignals::readPending()
{
    unsigned char bytes[64];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit received(bytes[i]);
    }
}

} // namespace platform
