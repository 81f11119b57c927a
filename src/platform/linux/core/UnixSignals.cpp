#include "core/UnixSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::os {

namespace {

constexpr std::array kTerminationSignals { SIGTERM, SIGINT, SIGHUP };

// The handler may run on any thread, at any point of any library call: it only writes the
// signal's number into a pipe, which the main thread's event loop reads.
int signalPipe[2] = { -1, -1 };

extern "C" void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

} // namespace

void catchTerminationSignals()
{
    if (signalPipe[0] >= 0)
        return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "orvanemenu: cannot watch for termination signals (%s); they end the program at once\n",
            std::strerror(errno));
        return;
    }
    for (const int signal : kTerminationSignals) {
        struct sigaction previous { };
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action { };
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND: a second Ctrl+C during a stuck teardown still ends the process.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

void quitOnTerminationSignals(QCoreApplication& app)
{
    catchTerminationSignals();
    if (signalPipe[0] < 0)
        return;
    // A signal caught before now is already in the pipe: the notifier fires once the loop runs.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        unsigned char numbers[16];
        while (::read(signalPipe[0], numbers, sizeof numbers) > 0) { }
        QCoreApplication::quit();
    });
}

} // namespace orvane::os
