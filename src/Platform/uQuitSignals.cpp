/*
 * Carries SIGTERM and SIGINT from a signal handler to the Qt event loop through a non-blocking
 * socket pair: the handler writes the signal number as one byte, and the notifier runs Drain(),
 * which emits QuitRequested for each byte read.
 */
#include "Platform/uQuitSignals.h"

#include "Platform/uGuardedSlot.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gPipe[2] = {-1, -1};

void QuitSignalHandler(int sig)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

void SetHandler(void (*handler)(int))
{
    struct sigaction sa
    {
    };
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
} // namespace

TQuitSignalWatcher::TQuitSignalWatcher(QObject* parent) : QObject(parent)
{
    if (gPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPipe) != 0)
        return;
    fNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this,
            GuardedSlot("handling a quit signal", [this] { Drain(); }));
    // Installed last, once the handler has a socket to write to.
    SetHandler(QuitSignalHandler);
}

TQuitSignalWatcher::~TQuitSignalWatcher()
{
    if (fNotifier)
        SetHandler(SIG_DFL);
}

void TQuitSignalWatcher::Drain()
{
    char bytes[16];
    ssize_t n;
    // Reads until the socket is empty, when the non-blocking read returns -1.
    while ((n = ::read(gPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit QuitRequested(int(bytes[i]));
}
