#include "core/UnixSignals.h"

#include "platform/StatusItem.h"

#include <glib-unix.h>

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
// signal's number into a pipe, which the main thread's event loop reads. (g_unix_signal_add's
// own handler would catch a signal that nohup ignored, and a second one during a stuck teardown
// would only wait for a loop that no longer runs.)
int signalPipe[2] = { -1, -1 };

extern "C" void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

gboolean onSignalPipeReadable(gint fd, GIOCondition, gpointer app)
{
    unsigned char numbers[16];
    while (::read(fd, numbers, sizeof numbers) > 0) { }
    static_cast<Application*>(app)->terminate();
    return G_SOURCE_CONTINUE;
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

void quitOnTerminationSignals(Application& app)
{
    catchTerminationSignals();
    if (signalPipe[0] < 0)
        return;
    // One watch, for the latest application.
    static guint watch = 0;
    if (watch != 0)
        g_source_remove(watch);
    // A signal caught before now is already in the pipe: the watch fires on the loop's first turn.
    // Default priority, as the D-Bus traffic: a logout is not held behind idle work.
    watch = g_unix_fd_add(signalPipe[0], G_IO_IN, onSignalPipeReadable, &app);
}

} // namespace orvane::os
