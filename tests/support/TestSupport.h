#pragma once
// What the D-Bus component tests share: a session bus of the test process's own, waiting while
// GLib's default main context runs (the services under test answer on this same thread), calls
// over that bus, and running the real command-line clients against it.
#include "core/GLibRef.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane::testing {

inline constexpr int kDeadlineMs = 20'000;

// A file of the source tree. ctest names the source folder; the compile-time one stands in when a
// test program is run by hand.
inline std::string sourcePath(const std::string& relative)
{
    const char* source = std::getenv("ORVANE_SOURCE_DIR");
    return (source ? std::string(source) : std::string(ORVANE_TEST_SUPPORT_DIR) + "/../..") + "/" + relative;
}

// How often `text` occurs in `in`.
inline int count(std::string_view in, std::string_view text)
{
    int found = 0;
    for (std::size_t at = in.find(text); !text.empty() && at != std::string_view::npos;
         at = in.find(text, at + text.size()))
        ++found;
    return found;
}

// `text` without the white space at either end.
inline std::string trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// The pieces of `text` between the separators, empty ones left out.
inline std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        if (end != 0)
            pieces.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return pieces;
}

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
        std::string line;
        pollfd reader { out[0], POLLIN, 0 };
        char c = 0;
        while (pid_ > 0 && !line.ends_with('\n') && ::poll(&reader, 1, kDeadlineMs) == 1 && ::read(out[0], &c, 1) == 1)
            line += c;
        ::close(out[0]);
        address_ = trimmed(line);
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

    const std::string& address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = 0;
};

// Starts a private bus on first use and points DBUS_SESSION_BUS_ADDRESS at it, so the code under
// test and the clients the test runs meet there and nowhere else, until the test process exits.
inline std::string privateSessionBus()
{
    static const PrivateBus bus;
    static const bool pointed = ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1) == 0;
    (void)pointed;
    return bus.address();
}

// A connection of its own to the bus at `address`, apart from the process's shared one that the
// code under test uses, as another program on the desktop would have. Null when none could be had.
inline os::GObjectRef<GDBusConnection> connectToBus(const std::string& address)
{
    const auto flags = static_cast<GDBusConnectionFlags>(
        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return os::GObjectRef<GDBusConnection>(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
}

// Runs GLib's default main context until `done` holds or the deadline passes; returns whether it held.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = kDeadlineMs)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * G_TIME_SPAN_MILLISECOND;
    // Wakes the wait every 20 ms, so that `done` is asked again when nothing else is dispatched.
    GSource* tick = g_timeout_source_new(20);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    bool held = false;
    while (!(held = done()) && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    return held;
}

// Lets queued work run for a moment (for checking that something does NOT happen).
inline void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// A D-Bus value as the tests compare it: equal when both type and value are (1.0 is not 1), and
// shown in GVariant's text format when an expectation fails. Null stands for no value at all.
class Variant {
public:
    Variant() = default;
    // Takes over `owned` as os::GVariantRef does (sinks a floating one).
    explicit Variant(GVariant* owned)
        : value_(owned)
    {
    }
    explicit Variant(bool value)
        : value_(g_variant_new_boolean(value))
    {
    }
    explicit Variant(double value)
        : value_(g_variant_new_double(value))
    {
    }
    explicit Variant(int64_t value)
        : value_(g_variant_new_int64(value))
    {
    }
    explicit Variant(const char* value)
        : value_(g_variant_new_string(value))
    {
    }

    GVariant* get() const { return value_.get(); }
    explicit operator bool() const { return bool(value_); }
    bool is(const char* type) const { return value_ && g_variant_is_of_type(get(), G_VARIANT_TYPE(type)); }

    // The text of a string or object path; empty for anything else.
    std::string string() const { return is("s") || is("o") ? g_variant_get_string(get(), nullptr) : std::string(); }
    // The strings of a string array; empty for anything else.
    std::vector<std::string> strings() const
    {
        std::vector<std::string> out;
        if (is("as")) {
            for (gsize i = 0; i < g_variant_n_children(get()); ++i)
                out.push_back(Variant(g_variant_get_child_value(get(), i)).string());
        }
        return out;
    }
    // How many values a container holds; 0 for anything else.
    std::size_t size() const { return value_ && g_variant_is_container(get()) ? g_variant_n_children(get()) : 0; }
    // The value under `key` in a dictionary (a{sv}: the value inside its variant); null when none.
    Variant operator[](const char* key) const
    {
        return is("a{s*}") ? Variant(g_variant_lookup_value(get(), key, nullptr)) : Variant();
    }
    // The `index`th value of a tuple or array, a variant's content unwrapped; null when there is none.
    Variant at(std::size_t index) const
    {
        if (index >= size())
            return {};
        Variant child(g_variant_get_child_value(get(), index));
        return child.is("v") ? Variant(g_variant_get_variant(child.get())) : child;
    }
    // GVariant's text format, with the types that the bare value leaves open.
    std::string text() const
    {
        if (!value_)
            return "(none)";
        const os::GCharPtr printed(g_variant_print(get(), TRUE));
        return printed.get();
    }

    friend bool operator==(const Variant& a, const Variant& b)
    {
        return a.value_ && b.value_ ? g_variant_equal(a.get(), b.get()) : !a.value_ && !b.value_;
    }
    friend std::ostream& operator<<(std::ostream& out, const Variant& value) { return out << value.text(); }

private:
    os::GVariantRef value_;
};

// What came back for a D-Bus call: the reply's arguments, or an error's name and message.
struct DBusReply {
    Variant arguments;
    std::string errorName;
    std::string errorMessage;

    bool ok() const { return bool(arguments); }
    // The `index`th argument, a variant's content unwrapped.
    Variant argument(std::size_t index) const { return arguments.at(index); }
};

// A method call over `bus` whose answer arrives while the event loop keeps running. Takes
// `arguments` (a tuple) if it is floating.
inline DBusReply callAndWait(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
    const char* method, GVariant* arguments = nullptr)
{
    struct Pending {
        DBusReply reply;
        bool done = false;
    } pending;
    g_dbus_connection_call(
        bus, destination, path, interface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, kDeadlineMs, nullptr,
        [](GObject* connection, GAsyncResult* result, gpointer data) {
            auto* waiting = static_cast<Pending*>(data);
            GError* raw = nullptr;
            waiting->reply.arguments
                = Variant(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &raw));
            const os::GErrorPtr error(raw);
            if (error) {
                const os::GCharPtr name(g_dbus_error_get_remote_error(error.get()));
                waiting->reply.errorName = name ? name.get() : "";
                g_dbus_error_strip_remote_error(error.get());
                waiting->reply.errorMessage = error->message;
            }
            waiting->done = true;
        },
        &pending);
    // The call times out before this wait does, so the callback never outlives `pending`.
    spinUntil([&] { return pending.done; }, kDeadlineMs + 5'000);
    return std::move(pending.reply);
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

// Starts `argv` (its first word looked up in PATH) with `flags` and the test's environment plus
// `environment`; the kernel ends it should the test process die first. Null when it did not start.
inline os::GObjectRef<GSubprocess> startProcess(const std::vector<std::string>& argv, GSubprocessFlags flags,
    const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    const os::GObjectRef<GSubprocessLauncher> launcher(g_subprocess_launcher_new(flags));
    for (const auto& [name, value] : environment)
        g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
    g_subprocess_launcher_set_child_setup(
        launcher.get(), [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
    std::vector<const char*> words;
    for (const std::string& word : argv)
        words.push_back(word.c_str());
    words.push_back(nullptr);
    GError* raw = nullptr;
    os::GObjectRef<GSubprocess> process(g_subprocess_launcher_spawnv(launcher.get(), words.data(), &raw));
    const os::GErrorPtr error(raw);
    if (error)
        std::fprintf(stderr, "cannot start %s: %s\n", argv.front().c_str(), error->message);
    return process;
}

// Waits up to `timeoutMs` for `process` to end, without running the default main context (whose
// work belongs to the objects under test); whether it ended.
inline bool waitForExit(GSubprocess* process, int timeoutMs)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    const os::GObjectRef<GCancellable> cancellable(g_cancellable_new());
    struct State {
        bool done = false;
        bool ended = false;
    } state;
    g_subprocess_wait_async(
        process, cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* waiting = static_cast<State*>(data);
            waiting->ended = g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
            waiting->done = true;
        },
        &state);
    GSource* timer = g_timeout_source_new(guint(timeoutMs));
    g_source_set_callback(
        timer,
        [](gpointer cancel) -> gboolean {
            g_cancellable_cancel(G_CANCELLABLE(cancel));
            return G_SOURCE_REMOVE;
        },
        cancellable.get(), nullptr);
    g_source_attach(timer, context);
    // A cancelled wait still calls back, so `state` is never used after it is gone.
    while (!state.done)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return state.ended;
}

// Ends `process`: asked to (SIGTERM) when `gently`, so that it can clean up after itself, and
// killed if it has not ended after ten seconds.
inline void stopProcess(GSubprocess* process, bool gently)
{
    if (gently) {
        g_subprocess_send_signal(process, SIGTERM);
        if (waitForExit(process, 10'000))
            return;
    }
    g_subprocess_force_exit(process);
    waitForExit(process, 5'000);
}

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a client program to its end while the event loop keeps running; the exit code is -1 when
// it did not start, did not end by itself within the deadline, or ended by a signal.
inline ProcessResult runClient(const std::string& program, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), program);
    const os::GObjectRef<GSubprocess> process = startProcess(
        arguments, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
    ProcessResult result;
    if (!process)
        return result;
    struct Pending {
        bool done = false;
        bool read = false;
        std::string out;
        std::string err;
    } pending;
    const os::GObjectRef<GCancellable> cancellable(g_cancellable_new());
    g_subprocess_communicate_async(
        process.get(), nullptr, cancellable.get(),
        [](GObject* source, GAsyncResult* answer, gpointer data) {
            auto* waiting = static_cast<Pending*>(data);
            GBytes* out = nullptr;
            GBytes* err = nullptr;
            waiting->read = g_subprocess_communicate_finish(G_SUBPROCESS(source), answer, &out, &err, nullptr);
            for (auto [bytes, text] : { std::pair { out, &waiting->out }, std::pair { err, &waiting->err } }) {
                if (bytes) {
                    gsize size = 0;
                    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                    text->assign(data ? data : "", size);
                    g_bytes_unref(bytes);
                }
            }
            waiting->done = true;
        },
        &pending);
    if (!spinUntil([&] { return pending.done; })) {
        // A cancelled read still calls back, at once: the callback never outlives `pending`.
        g_subprocess_force_exit(process.get());
        g_cancellable_cancel(cancellable.get());
        while (!pending.done)
            g_main_context_iteration(nullptr, TRUE);
        return result;
    }
    if (pending.read && g_subprocess_get_if_exited(process.get()))
        result.exitCode = g_subprocess_get_exit_status(process.get());
    result.out = std::move(pending.out);
    result.err = std::move(pending.err);
    return result;
}

// A program that keeps running (a monitor, playerctl --follow, a server of the test's own) and
// whose output the test reads as it comes. Killed when the object goes.
class RunningClient {
public:
    // Where its standard error goes: into output() with its standard output, to the test's own,
    // or nowhere.
    enum class Errors { merged, passedOn, discarded };

    RunningClient(const std::string& program, std::vector<std::string> arguments, Errors errors = Errors::merged)
    {
        arguments.insert(arguments.begin(), program);
        process_ = startProcess(arguments,
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE
                | (errors == Errors::merged           ? G_SUBPROCESS_FLAGS_STDERR_MERGE
                        : errors == Errors::discarded ? G_SUBPROCESS_FLAGS_STDERR_SILENCE
                                                      : G_SUBPROCESS_FLAGS_NONE)));
        if (process_)
            g_unix_set_fd_nonblocking(
                g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(process_.get()))), TRUE,
                nullptr);
    }
    ~RunningClient() { stop(false); }
    RunningClient(const RunningClient&) = delete;
    RunningClient& operator=(const RunningClient&) = delete;

    // Everything printed so far.
    const std::string& output()
    {
        if (!process_)
            return output_;
        const int fd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(process_.get())));
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            output_.append(chunk, std::size_t(n));
        return output_;
    }
    // Waits until the output holds `count` occurrences of `text`.
    bool waitForLines(const std::string& text, int count = 1, int timeoutMs = kDeadlineMs)
    {
        return spinUntil([&] { return testing::count(output(), text) >= count; }, timeoutMs);
    }
    void forget()
    {
        output();
        output_.clear();
    }
    // Whether it started and has not ended yet.
    bool running() const
    {
        // GLib reaps it on its worker thread, after which it has no identifier.
        return process_ && g_subprocess_get_identifier(process_.get()) != nullptr;
    }
    // Ends it (see stopProcess); nothing happens when it has ended already.
    void stop(bool gently)
    {
        if (process_)
            stopProcess(process_.get(), gently);
    }

private:
    os::GObjectRef<GSubprocess> process_;
    std::string output_;
};

} // namespace orvane::testing
