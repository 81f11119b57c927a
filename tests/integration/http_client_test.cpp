// The HTTP client against a local server whose answers are too long, endless or announced so:
// the request fails with one line on standard error, and the process does not grow with what
// the server sends.
#include "core/QtHttpClient.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace orvane::os {
namespace {

using orvane::testing::RunningClient;
using orvane::testing::spinUntil;
using orvane::testing::StderrCapture;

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

class BodyLimit : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString source = qEnvironmentVariable("ORVANE_SOURCE_DIR",
            QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../.."));
        const QString script = source + QStringLiteral("/tests/integration/http/body_server.py");
        server_.emplace(QStringLiteral("/usr/bin/python3"), QStringList { script });
        ASSERT_TRUE(server_->waitForLines(QStringLiteral("\n")));
        bool isPort = false;
        const int port = server_->output().trimmed().toInt(&isPort);
        ASSERT_TRUE(isPort) << "the body server said: " << server_->output().toStdString();
        base_ = "http://127.0.0.1:" + std::to_string(port);
    }

    HttpResponse get(const std::string& path)
    {
        std::optional<HttpResponse> answer;
        http_.get(base_ + path, [&](HttpResponse response) { answer = std::move(response); });
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); })) << path << " never finished";
        return answer.value_or(HttpResponse {});
    }

    std::optional<RunningClient> server_;
    std::string base_;
    QtHttpClient http_;
};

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

} // namespace
} // namespace orvane::os
