// The HTTP client against a local server: what it sends, how it reports statuses and failures,
// and answers that are too long, endless or announced so, which fail with one line on standard
// error without the process growing with what the server sends.
#include "http/SoupHttpClient.h"
#include "support/Files.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"

#include <libsoup/soup.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::os {
namespace {

using orvane::testing::closedLoopbackPort;
using orvane::testing::RunningClient;
using orvane::testing::sourcePath;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;
using orvane::testing::split;
using orvane::testing::StderrCapture;
using orvane::testing::TemporaryDir;
using orvane::testing::trimmed;

constexpr long kMiB = 1024 * 1024;

// This process's resident memory in bytes, as the kernel reports it.
long residentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    }
    return -1;
}

// An HTTP/1.1 server on 127.0.0.1 that keeps its connections open and answers every request on
// them with "ok", counting the connections it accepted and the requests it answered.
class KeepAliveServer {
public:
    KeepAliveServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener_, 8) == 0
            && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~KeepAliveServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int accepted() const { return accepted_; }
    int answered() const { return answered_; }

private:
    void serve()
    {
        std::vector<pollfd> fds { { listener_, POLLIN, 0 } };
        std::vector<std::string> received(1);
        while (!stop_) {
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                fds.push_back({ ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC), POLLIN, 0 });
                received.emplace_back();
                ++accepted_;
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[4096];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    continue;
                }
                received[i].append(buffer, std::size_t(got));
                for (std::size_t end; (end = received[i].find("\r\n\r\n")) != std::string::npos;) {
                    received[i].erase(0, end + 4);
                    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                    EXPECT_EQ(::write(fds[i].fd, answer.data(), answer.size()), ssize_t(answer.size()));
                    ++answered_;
                }
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].fd >= 0)
                ::close(fds[i].fd);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<int> accepted_ { 0 };
    std::atomic<int> answered_ { 0 };
    std::thread thread_;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string script = sourcePath("tests/integration/http/body_server.py");
        ASSERT_TRUE(certificates_.isValid());
        server_.emplace("/usr/bin/python3", std::vector<std::string> { script, "--tls", certificates_.path() });
        ASSERT_TRUE(server_->waitForLines("\n"));
        const std::vector<std::string> ports = split(trimmed(server_->output()), ' ');
        ASSERT_EQ(ports.size(), 2u) << "the body server said: " << server_->output();
        const auto number = [](const std::string& text) {
            int value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            return error == std::errc() && end == text.data() + text.size() ? value : 0;
        };
        const int port = number(ports[0]);
        const int tlsPort = number(ports[1]);
        ASSERT_TRUE(port > 0 && tlsPort > 0) << "the body server said: " << server_->output();
        base_ = "http://127.0.0.1:" + std::to_string(port);
        tlsBase_ = "https://127.0.0.1:" + std::to_string(tlsPort);
    }

    HttpResponse get(const std::string& path) { return getURL(base_ + path); }
    HttpResponse getURL(const std::string& url)
    {
        std::optional<HttpResponse> answer;
        int calls = 0;
        http_.get(url, [&](HttpResponse response) {
            ++calls;
            answer = std::move(response);
        });
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); })) << url << " never finished";
        spinFor(50);
        EXPECT_EQ(calls, 1) << url;
        return answer.value_or(HttpResponse {});
    }

    TemporaryDir certificates_;
    std::optional<RunningClient> server_;
    std::string base_;
    std::string tlsBase_;
    SoupHttpClient http_;
};

using BodyLimit = HttpClientTest;

TEST_F(BodyLimit, AnAnswerUpToOneMebibyteIsReadWhole)
{
    for (const long size : { 0L, 1000L, kMiB }) {
        const HttpResponse response = get("/size/" + std::to_string(size));
        ASSERT_TRUE(response.body.has_value()) << size << ": " << response.error;
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(static_cast<long>(response.body->size()), size);
    }
}

TEST_F(BodyLimit, ALongerAnswerFailsWithOneLineAndLittleMemory)
{
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        { "one byte over, announced", "/size/" + std::to_string(kMiB + 1) },
        { "endless, no length", "/endless" },
        { "endless, announced as 4 GiB", "/announced/" + std::to_string(4 * 1024 * kMiB) },
    };
    // The network stack's own first-use allocations are not what is measured.
    get("/size/1000");
    for (const Case& c : cases) {
        const long before = residentBytes();
        StderrCapture stderrText;
        const HttpResponse response = get(c.path);
        EXPECT_FALSE(response.body.has_value()) << c.name;
        EXPECT_FALSE(response.error.empty()) << c.name;
        const std::string text = stderrText.text();
        const std::string expected = "orvanemenu: the answer from " + base_ + c.path
            + " is larger than 1 MiB; stopped reading it, and the request counts as failed\n";
        EXPECT_EQ(text, expected) << c.name;
        EXPECT_LT(residentBytes() - before, 6 * kMiB) << c.name;
    }
}

TEST_F(HttpClientTest, EveryRequestNamesTheProgram)
{
    const HttpResponse response = get("/agent");
    EXPECT_EQ(response.statusCode, 200) << response.error;
    EXPECT_EQ(response.body, std::optional<std::string>(std::string("OrvaneMenu/") + ORVANE_VERSION));
}

TEST_F(HttpClientTest, StatusesComeWithTheirBodyAndFailuresWithoutOne)
{
    struct Case {
        const char* name;
        std::string url;
        int status; // 0: a failure, with no body
        std::string errorHas; // in the failure's text
    };
    const Case cases[] = {
        { "ok", base_ + "/status/200", 200, "" },
        { "not found", base_ + "/status/404", 404, "" },
        { "server error", base_ + "/status/503", 503, "" },
        { "refused", "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/feed.json", 0, "" },
        // The system's TLS database does not know the server's own certificate.
        { "untrusted certificate", tlsBase_ + "/status/200", 0, "TLS certificate" },
        { "relative", "/feed.json", 0, "not a valid absolute URL" },
        { "not a URL", "http://127.0.0.1:80:80/", 0, "not a valid absolute URL" },
        { "empty", "", 0, "not a valid absolute URL" },
        // Sent as they are, they would split the request line or add a header.
        { "space in the path", base_ + "/status/200 HTTP/1.0", 0, "not a valid absolute URL" },
        { "line break", base_ + "/status/200\r\nX-Injected: 1", 0, "not a valid absolute URL" },
        { "no host", "file:///etc/hostname", 0, "not a valid absolute URL" },
    };
    for (const Case& c : cases) {
        const HttpResponse response = getURL(c.url);
        EXPECT_EQ(response.statusCode, c.status) << c.name << ": " << response.error;
        EXPECT_EQ(response.body.has_value(), c.status != 0) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(response.body->size(), 64U) << c.name;
            EXPECT_TRUE(response.error.empty()) << c.name << ": " << response.error;
        } else {
            EXPECT_NE(response.error.find(c.errorHas), std::string::npos) << c.name << ": " << response.error;
            EXPECT_FALSE(response.error.empty()) << c.name;
        }
    }
}

TEST_F(HttpClientTest, AClientDestroyedWithRequestsInFlightCallsNothingAfterwards)
{
    // Waiting for the answer to start, and in the middle of a body; both would end 1.5 s after
    // they started.
    for (const char* path : { "/late", "/trickle" }) {
        auto http = std::make_unique<SoupHttpClient>();
        int calls = 0;
        http->get(base_ + path, [&](HttpResponse) { ++calls; });
        http->get(base_ + path, [&](HttpResponse) { ++calls; });
        spinFor(500);
        http.reset();
        spinFor(2'000);
        EXPECT_EQ(calls, 0) << path;
    }
}

// A request cancelled after its answer arrived but before it was collected, as a GStreamer HTTP
// source is when its pipeline stops mid-download. libsoup 3.2 then closes the uncollected answer
// on the request's ended I/O and the process dies (SIGSEGV); the client's guard makes it harmless.
TEST_F(HttpClientTest, AnAnswerCancelledBeforeItIsCollectedIsDroppedSafely)
{
    struct Send {
        GCancellable* cancellable = g_cancellable_new();
        bool finished = false;
        bool gotStream = false;
        bool cancelled = false;
    };
    SoupSession* session = soup_session_new();
    for (const char* path : { "/status/200", "/trickle" }) {
        Send send;
        SoupMessage* message = soup_message_new(SOUP_METHOD_GET, (base_ + path).c_str());
        soup_session_send_async(
            session, message, G_PRIORITY_DEFAULT, send.cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* send = static_cast<Send*>(data);
                g_cancellable_cancel(send->cancellable);
                GError* error = nullptr;
                GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
                send->gotStream = stream != nullptr;
                send->cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                g_clear_object(&stream);
                g_clear_error(&error);
                send->finished = true;
            },
            &send);
        EXPECT_TRUE(spinUntil([&] { return send.finished; })) << path;
        // The answer is freed with the finished request, after the callback.
        spinFor(100);
        EXPECT_FALSE(send.gotStream) << path;
        EXPECT_TRUE(send.cancelled) << path;
        g_object_unref(message);
        g_object_unref(send.cancellable);
    }
    g_object_unref(session);
}

// Every other session of the process (GStreamer's HTTP sources, hlsdemux2's downloads) reads its
// answers through the cap the client installs (http/SoupBodyCap.*), however it reads them.
struct CappedRead {
    gsize bytes = 0;
    // The error that ended the body, none when it was read to its end.
    std::optional<int> error;
};

// Reads `url` whole on `session` with blocking reads (each through the answer stream's read_fn).
CappedRead readBlocking(SoupSession* session, const std::string& url)
{
    CappedRead read;
    SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
    GError* error = nullptr;
    GInputStream* body = soup_session_send(session, message, nullptr, &error);
    char buffer[16 * 1024];
    for (gssize n = 1; body != nullptr && n > 0;) {
        n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, &error);
        read.bytes += n > 0 ? static_cast<gsize>(n) : 0;
    }
    if (error != nullptr)
        read.error = error->domain == G_IO_ERROR ? error->code : -1;
    g_clear_error(&error);
    g_clear_object(&body);
    g_object_unref(message);
    return read;
}

// The same with asynchronous reads, as the demuxers make them (through read_nonblocking).
CappedRead readAsync(SoupSession* session, const std::string& url)
{
    struct Reading {
        CappedRead read;
        GInputStream* body = nullptr;
        bool done = false;
        char buffer[16 * 1024];
        void fail(GError* error)
        {
            read.error = error->domain == G_IO_ERROR ? error->code : -1;
            g_error_free(error);
            done = true;
        }
        static void onRead(GObject* stream, GAsyncResult* result, gpointer data)
        {
            auto* reading = static_cast<Reading*>(data);
            GError* error = nullptr;
            const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &error);
            if (n < 0)
                return reading->fail(error);
            if (n == 0) {
                reading->done = true;
                return;
            }
            reading->read.bytes += static_cast<gsize>(n);
            g_input_stream_read_async(G_INPUT_STREAM(stream), reading->buffer, sizeof reading->buffer,
                G_PRIORITY_DEFAULT, nullptr, &Reading::onRead, reading);
        }
    } reading;
    SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
    soup_session_send_async(
        session, message, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* reading = static_cast<Reading*>(data);
            GError* error = nullptr;
            reading->body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
            if (reading->body == nullptr)
                return reading->fail(error);
            g_input_stream_read_async(reading->body, reading->buffer, sizeof reading->buffer, G_PRIORITY_DEFAULT,
                nullptr, &Reading::onRead, reading);
        },
        &reading);
    EXPECT_TRUE(spinUntil([&] { return reading.done; })) << url;
    g_clear_object(&reading.body);
    g_object_unref(message);
    return reading.read;
}

TEST_F(HttpClientTest, EveryOtherSessionsAnswersAreCappedAsPlaylistsOrSegments)
{
    struct Case {
        const char* name;
        std::string path;
        std::optional<int> error;
    };
    constexpr long kPlaylistCap = 512 * 1024;
    const Case cases[] = {
        { "a segment of 1 MiB", "/binary/" + std::to_string(kMiB), std::nullopt },
        { "a segment a byte longer", "/binary/" + std::to_string(kMiB + 1), G_IO_ERROR_MESSAGE_TOO_LARGE },
        // Told by its first line alone: no .m3u8, no playlist's Content-Type.
        { "a playlist of 512 KiB", "/playlist/" + std::to_string(kPlaylistCap), std::nullopt },
        { "a playlist a byte longer", "/playlist/" + std::to_string(kPlaylistCap + 1), G_IO_ERROR_MESSAGE_TOO_LARGE },
        // Counted as the demuxer gets it: 2 MiB inflated from a few KiB on the wire.
        { "a gzip-encoded segment of 2 MiB", "/gzip/" + std::to_string(2 * kMiB), G_IO_ERROR_MESSAGE_TOO_LARGE },
        { "an endless answer", "/endless", G_IO_ERROR_MESSAGE_TOO_LARGE },
    };
    for (const bool blocking : { false, true }) {
        for (const Case& c : cases) {
            // A session of its own each, as each pipeline has: one that passed a cap fails every
            // later answer (the second read). Blocking reads go on a thread with a session of its own.
            CappedRead read;
            CappedRead later;
            auto readTwice = [&] {
                SoupSession* session = soup_session_new();
                soup_session_add_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
                read = blocking ? readBlocking(session, base_ + c.path) : readAsync(session, base_ + c.path);
                later = blocking ? readBlocking(session, base_ + "/binary/1000")
                                 : readAsync(session, base_ + "/binary/1000");
                g_object_unref(session);
            };
            if (blocking)
                std::thread(readTwice).join();
            else
                readTwice();
            const std::string name = std::string(c.name) + (blocking ? ", blocking reads" : ", asynchronous reads");
            EXPECT_EQ(read.error, c.error) << name << " (" << read.bytes << " bytes read)";
            if (!c.error) {
                EXPECT_EQ(std::to_string(read.bytes), c.path.substr(c.path.rfind('/') + 1)) << name;
            }
            EXPECT_EQ(later.error, c.error) << name << ": a later answer of the same session";
        }
    }
    // The client's own session is not capped: it keeps its own limit of 1 MiB, playlists too.
    const HttpResponse own = get("/playlist/" + std::to_string(kMiB));
    ASSERT_TRUE(own.body.has_value()) << own.error;
    EXPECT_EQ(static_cast<long>(own.body->size()), kMiB);
}

// A menu that opens makes the client connect ahead: the click's request then goes out on that
// connection, with no connect (nor TLS handshake) of its own.
TEST(HttpPreconnect, TheNextRequestGoesOutOnTheConnectionOpenedAhead)
{
    KeepAliveServer server;
    SoupHttpClient http;
    http.preconnect(server.base() + "/hls/");
    // Opening the menu again while that connection is still being opened, or once it waits,
    // opens no other (libsoup reuses only a connection that waits).
    http.preconnect(server.base() + "/hls/");
    ASSERT_TRUE(spinUntil([&] { return server.accepted() == 1; })) << "no connection was opened ahead";
    spinFor(100);
    http.preconnect(server.base() + "/hls/");
    spinFor(200);
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(server.answered(), 0) << "a preconnection sends nothing";

    std::optional<HttpResponse> answer;
    http.get(server.base() + "/hls/station.m3u8", [&](HttpResponse response) { answer = std::move(response); });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->statusCode, 200) << answer->error;
    EXPECT_EQ(answer->body, std::optional<std::string>("ok"));
    EXPECT_EQ(server.accepted(), 1) << "the request opened a connection of its own";
    EXPECT_EQ(server.answered(), 1);
}

// What a preconnection cannot do costs nothing and is the next request's to report; a client that
// goes while one is under way calls nothing afterwards.
TEST(HttpPreconnect, ABadTargetOrAClientThatGoesIsHarmless)
{
    auto http = std::make_unique<SoupHttpClient>();
    for (const std::string& url : { std::string(), std::string("/hls/"), std::string("http://127.0.0.1:80:80/"),
             "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/hls/" })
        http->preconnect(url);
    KeepAliveServer server;
    std::optional<HttpResponse> answer;
    http->get(server.base() + "/hls/station.m3u8", [&](HttpResponse response) { answer = std::move(response); });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->statusCode, 200) << "after the failed preconnections: " << answer->error;

    KeepAliveServer another;
    http->preconnect(another.base() + "/hls/");
    http.reset();
    spinFor(300);
    EXPECT_EQ(another.answered(), 0);
}

// Its answers come through GLib's default main context, which the main thread's loop runs: made
// anywhere else, nothing would ever call back.
TEST(HttpClientDeathTest, MadeOffTheMainThreadOrItsContextItStopsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* expected = "orvanemenu: the HTTP client must be made on the main thread, with GLib's default main "
                           "context as its own";
    EXPECT_DEATH(std::thread([] { SoupHttpClient http; }).join(), expected) << "on another thread";
    EXPECT_DEATH(
        {
            g_main_context_push_thread_default(g_main_context_new());
            SoupHttpClient http;
        },
        expected)
        << "with another context pushed on the main thread";
}

} // namespace
} // namespace orvane::os
