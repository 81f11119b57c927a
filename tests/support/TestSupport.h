#pragma once
// What the D-Bus component tests share: a session bus of the test process's own, waiting while
// the event loop runs (the services under test answer on this same thread), and running the
// real command-line clients against that bus.
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {

inline constexpr int kDeadlineMs = 20'000;

// A dbus-daemon of the test's own: nothing else on it, and nothing of it outlives the test. It is
// stopped, by its pid, when the object goes, and the kernel ends it should the test process die
// first. `address()` is empty when it could not start.
class PrivateBus {
public:
    PrivateBus()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        QByteArray line;
        pollfd reader { out[0], POLLIN, 0 };
        char c = 0;
        while (pid_ > 0 && !line.endsWith('\n') && ::poll(&reader, 1, kDeadlineMs) == 1 && ::read(out[0], &c, 1) == 1)
            line += c;
        ::close(out[0]);
        address_ = QString::fromLocal8Bit(line).trimmed();
    }
    ~PrivateBus()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }

private:
    QString address_;
    pid_t pid_ = 0;
};

// Starts a private bus on first use and points DBUS_SESSION_BUS_ADDRESS at it, so the code under
// test and the clients the test runs meet there and nowhere else, until the test process exits.
inline QString privateSessionBus()
{
    static const PrivateBus bus;
    static const bool pointed = qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
    (void)pointed;
    return bus.address();
}

// Runs the event loop until `done` holds or the deadline passes; returns whether it held.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = kDeadlineMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Lets queued work run for a moment (for checking that something does NOT happen).
inline void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// A call over `bus` whose answer arrives while the event loop keeps running.
inline QDBusMessage callAndWait(QDBusConnection bus, const QDBusMessage& message)
{
    QDBusPendingCall pending = bus.asyncCall(message, kDeadlineMs);
    spinUntil([&] { return pending.isFinished(); }, kDeadlineMs + 5'000);
    return pending.reply();
}

// A port on 127.0.0.1 on which nothing listens (it was free a moment ago): connecting is refused.
inline int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a client program to its end while the event loop keeps running.
inline ProcessResult runClient(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(kDeadlineMs))
        return result;
    if (!spinUntil([&] { return process.state() == QProcess::NotRunning; })) {
        process.kill();
        process.waitForFinished(5'000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A client program that keeps running (a monitor, playerctl --follow) and whose output the test
// reads as it comes. Killed when the object goes.
class RunningClient {
public:
    RunningClient(const QString& program, const QStringList& arguments)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, arguments);
        process_.waitForStarted(kDeadlineMs);
    }
    ~RunningClient()
    {
        process_.kill();
        process_.waitForFinished(5'000);
    }
    RunningClient(const RunningClient&) = delete;
    RunningClient& operator=(const RunningClient&) = delete;

    // Everything printed so far.
    const QString& output()
    {
        output_ += QString::fromUtf8(process_.readAll());
        return output_;
    }
    // Waits until the output holds `count` lines containing `text`.
    bool waitForLines(const QString& text, int count = 1, int timeoutMs = kDeadlineMs)
    {
        return spinUntil([&] { return output().count(text) >= count; }, timeoutMs);
    }
    void forget()
    {
        output();
        output_.clear();
    }

private:
    QProcess process_;
    QString output_;
};

} // namespace orvane::testing
