// The update controller with the real HTTP client against a feed server on 127.0.0.1, telling
// the user through the real notification client and a notification server of the test's own.
#include "core/DBusNotifications.h"
#include "core/JsonDefaultsStore.h"
#include "core/GLibMainThread.h"
#include "http/SoupHttpClient.h"
#include "support/Files.h"
#include "support/TestSupport.h"
#include "update/FeedUpdater.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::os {
namespace {

using Json = nlohmann::json;
using orvane::testing::closedLoopbackPort;
using orvane::testing::privateSessionBus;
using orvane::testing::readFile;
using orvane::testing::RunningClient;
using orvane::testing::sourcePath;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;
using orvane::testing::trimmed;

// Ends in a slash because the script names are appended directly.
const std::string kHelpers = sourcePath("tests/integration/mpris/");
// The version each controller is told it runs as; the expected outcomes of the feeds below follow
// from comparing with it.
constexpr const char* kThisVersion = "1.4.0";

// One Notify call as the notification server logged it.
struct Shown {
    std::string summary;
    std::string body;
};

// Builds a well-formed feed body with all three members. The replace handler turns invalid UTF-8
// into U+FFFD, where the default handler would throw. Cases that need a broken feed write their
// body by hand instead.
std::string feed(const std::string& version, const std::string& url = "https://releases.example.org/1",
    const std::string& notes = "Faster start.")
{
    const Json object { { "version", version }, { "url", url }, { "notes", notes } };
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// U+1F1EC, a character outside the BMP: two UTF-16 units.
constexpr const char* kFlagLetter = "\xF0\x9F\x87\xAC";

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Fixture that runs two Python helper processes and talks to them through files in dir: the routes
// file tells the feed server what to answer, and the two logs tell the test what was requested and
// what was shown. Controllers made here use the real HTTP and notification clients, so results
// arrive asynchronously and tests have to spin until a log has grown.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(privateSessionBus().empty());
        ASSERT_TRUE(dir.isValid());
        notificationServer = std::make_unique<RunningClient>(
            "/usr/bin/python3", std::vector<std::string> { kHelpers + "notification_server.py", shownLog() });
        // Waits until the server says it is ready, so that no notification is sent before there is
        // someone to log it.
        ASSERT_TRUE(notificationServer->waitForLines("ready")) << notificationServer->output();
        // The routes file has to exist before the feed server is started with its path; at this
        // point it holds an empty object.
        writeRoutes();
        feedServer = std::make_unique<RunningClient>(
            "/usr/bin/python3", std::vector<std::string> { kHelpers + "feed_server.py", routesFile(), requestLog() });
        // Waits for the line's end and not just for some output, because a port number read
        // halfway would still parse as a number.
        ASSERT_TRUE(spinUntil([&] { return feedServer->output().find('\n') != std::string::npos; }));
        // atoi gives 0 for text that is no number, which the next assertion rejects.
        port = std::atoi(trimmed(feedServer->output()).c_str());
        ASSERT_GT(port, 0) << feedServer->output();
        defaults = std::make_unique<JsonDefaultsStore>(dir.path() + "/config/orvanemenu/defaults.json");
    }

    std::string shownLog() const { return dir.path() + "/shown.log"; }
    std::string routesFile() const { return dir.path() + "/routes.json"; }
    std::string requestLog() const { return dir.path() + "/requests.log"; }

    // Adds or replaces one path and writes the complete table again. Tests call this while the
    // feed server is running, so a new route counts only because the server takes up the changed
    // file.
    void route(const std::string& path, int status, const std::string& body)
    {
        routes[path] = Json { { "status", status }, { "body", body } };
        writeRoutes();
    }
    void writeRoutes()
    {
        ASSERT_TRUE(
            orvane::testing::writeFile(routesFile(), routes.dump(4, ' ', false, Json::error_handler_t::replace)));
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // The controller reads the fixture's now through a lambda that captures this, so it must not
    // outlive the fixture. With the clock standing still, whether an automatic check is due
    // depends only on the stored time. The caller has to keep the returned pointer for as long as
    // it wants a report.
    std::shared_ptr<FeedUpdaterController> controller(const std::string& feedURL)
    {
        FeedUpdaterController::Config config { feedURL, kThisVersion };
        config.now = [this] { return now; };
        return std::make_shared<FeedUpdaterController>(
            FeedUpdaterController::Services { http, notifications, *defaults, mainThread }, config);
    }

    // Reads the log afresh on each call and returns the notifications in the order they were
    // logged, so back() is the latest. Parsing without exceptions matters because the server may
    // be in the middle of a line: a partial line gives a discarded value, is skipped, and is
    // picked up by a later call.
    std::vector<Shown> shown() const
    {
        std::vector<Shown> result;
        std::istringstream log(readFile(shownLog()));
        for (std::string line; std::getline(log, line);) {
            const Json entry = Json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("call", "") == "Notify")
                result.push_back({ entry.value("summary", ""), entry.value("body", "") });
        }
        return result;
    }
    // The count is the total since the test began, not the number of new notifications. More than
    // count also satisfies it, so tests that must rule out extra ones compare the size afterwards.
    bool waitForShown(std::size_t count) const
    {
        return spinUntil([&] { return shown().size() >= count; });
    }

    // Counts log lines, one for each request, over all paths since the test began; callers compare
    // with an earlier count.
    int requests() const { return orvane::testing::count(readFile(requestLog()), "\n"); }

    // Declared first and so destroyed last, after the server processes and the store that use
    // files in it.
    orvane::testing::TemporaryDir dir;
    Json routes = Json::object();
    std::unique_ptr<RunningClient> notificationServer;
    std::unique_ptr<RunningClient> feedServer;
    int port = 0;
    std::unique_ptr<JsonDefaultsStore> defaults;
    SoupHttpClient http;
    DBusNotificationCenter notifications;
    GLibMainThreadDispatcher mainThread;
    // 2030-05-17 09:30:00 in UTC, the moment that the stored times in the once-a-day test are
    // measured against.
    FeedUpdaterController::Clock::time_point now = std::chrono::sys_days { std::chrono::year { 2030 } / 5 / 17 }
        + std::chrono::hours { 9 } + std::chrono::minutes { 30 };
};

// Each case is served under its own path and checked by two controllers, one dropped at once and
// one kept. Exactly one notification per case may result, which the total after the loop confirms.
TEST_F(UpdateCheck, AManualCheckReportsEveryOutcome)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string summary;
        // Fragments the body must contain, and below those it must not; an empty list leaves the
        // body unchecked, while the summary is always compared in full.
        std::vector<std::string> bodyHas;
        std::vector<std::string> bodyLacks;
    };
    const std::string upToDate = "OrvaneMenu is up to date (version 1.4.0)";
    const std::string cannot = "Cannot check for updates";
    // Versions follow semantic versioning: 1.4.1-rc.1 beats 1.4.0 by its patch number, 1.4.0-rc.2
    // comes before 1.4.0, a build suffix after + does not count, and 1.5 lacks its third number.
    // The long version has 1 + 20 × 2 = 41 UTF-16 units; 19 flag letters are kept, 39 units, and
    // the ellipsis follows, because the twentieth would take units 40 and 41. The 404 and 500
    // cases carry a valid newer feed, so the status has to decide before the body is looked at.
    const std::vector<Case> cases = {
        { "newer", 200, feed("1.5.0", "https://releases.example.org/1.5", "Faster start.\nFewer stalls."),
            "OrvaneMenu 1.5.0 is available",
            { "You have version 1.4.0.", "Faster start.\nFewer stalls.", "https://releases.example.org/1.5" }, {} },
        { "release after its pre-release", 200, feed("1.4.1-rc.1"), "OrvaneMenu 1.4.1-rc.1 is available", {}, {} },
        { "same", 200, feed("1.4.0"), upToDate, {}, {} },
        { "same but another build", 200, feed("1.4.0+20300517"), upToDate, {}, {} },
        { "older", 200, feed("1.3.9"), upToDate, {}, {} },
        { "pre-release of this version", 200, feed("1.4.0-rc.2"), upToDate, {}, {} },
        { "not json", 200, "<html>moved</html>", cannot, { "The update feed is not JSON." }, {} },
        { "not an object", 200, "[\"1.5.0\"]", cannot, { "The update feed is not JSON." }, {} },
        { "no version", 200, R"({"url": "https://releases.example.org", "notes": ""})", cannot,
            { "The update feed has no \"version\" text." }, {} },
        { "version not text", 200, R"({"version": 2, "url": "https://releases.example.org", "notes": ""})", cannot,
            { "The update feed has no \"version\" text." }, {} },
        { "no notes", 200, R"({"version": "1.5.0", "url": "https://releases.example.org"})", cannot,
            { "The update feed has no \"notes\" text." }, {} },
        { "bad version", 200, feed("1.5"), cannot, { "The update feed's version \"1.5\" is not a version number." },
            {} },
        // A long version is cut short for the notification, never inside a character.
        { "long version", 200, feed("a" + repeated(kFlagLetter, 20)), cannot,
            { "version \"a" + repeated(kFlagLetter, 19) + "\xE2\x80\xA6\" is not" }, { "\xEF\xBF\xBD" } },
        { "http status", 404, feed("1.5.0"), cannot, { "The update feed cannot be fetched (HTTP status 404)." }, {} },
        { "server error", 500, feed("1.5.0"), cannot, { "cannot be fetched (HTTP status 500)" }, {} },
        { "plain http link", 200, feed("1.5.0", "http://releases.example.org/1.5"), "OrvaneMenu 1.5.0 is available",
            { "not shown because it does not use https" }, { "releases.example.org" } },
        { "not a link", 200, feed("1.5.0", "javascript:alert(1)"), "OrvaneMenu 1.5.0 is available",
            { "not shown because it does not use https" }, { "javascript" } },
        // Notes are shown as text: markup in them must not be rendered by the notification server.
        { "markup in notes", 200, feed("1.5.0", "https://releases.example.org/1.5", "<b>Bold</b> & <img src=x>"),
            "OrvaneMenu 1.5.0 is available", { "&lt;b&gt;Bold&lt;/b&gt; &amp; &lt;img src=x&gt;" }, { "<b>", "<img" } },
    };
    // Serves both as route name and as number of reports so far: the first case is served at
    // /0.json and then waits for one notification.
    std::size_t count = 0;
    for (const Case& c : cases) {
        const std::string path = "/" + std::to_string(count) + ".json";
        route(path, c.status, c.body);
        // This temporary controller is destroyed at the end of the statement, with its check
        // barely begun.
        controller(url(path))->checkForUpdates();
        // The controller may be dropped: a check in flight keeps no one waiting, and the
        // result of a check whose controller is gone is dropped. Keep it for the check here.
        auto kept = controller(url(path));
        kept->checkForUpdates();
        ASSERT_TRUE(waitForShown(++count)) << c.name;
        const Shown last = shown().back();
        EXPECT_EQ(last.summary, c.summary) << c.name;
        for (const std::string& part : c.bodyHas)
            EXPECT_NE(last.body.find(part), std::string::npos) << c.name << ": " << last.body;
        for (const std::string& part : c.bodyLacks)
            EXPECT_EQ(last.body.find(part), std::string::npos) << c.name << ": " << last.body;
    }
    // Gives late reports from the dropped controllers time to arrive before the total is compared.
    spinFor(300);
    EXPECT_EQ(shown().size(), cases.size()) << "a dropped controller reported anyway";

    // Nothing listens on this port, so the connection itself fails. As above, the dropped
    // controller must stay silent and only the kept one adds a report.
    controller("http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/feed.json")->checkForUpdates();
    auto unreachable = controller("http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/feed.json");
    unreachable->checkForUpdates();
    ASSERT_TRUE(waitForShown(cases.size() + 1));
    EXPECT_EQ(shown().back().summary, cannot);
    // The match ends at the opening bracket, because the text after it depends on how the
    // connection failed.
    EXPECT_NE(shown().back().body.find("The update feed cannot be fetched ("), std::string::npos)
        << shown().back().body;

    // An empty address has its own message, distinct from the one for a feed that cannot be
    // fetched.
    auto noFeed = controller("");
    noFeed->checkForUpdates();
    ASSERT_TRUE(waitForShown(cases.size() + 2));
    EXPECT_EQ(shown().back().summary, cannot);
    EXPECT_EQ(shown().back().body, "No update feed is set (the updateFeedURL setting).");
}

// Failures and up-to-date results, which a manual check reports, must stay silent when the program
// checks by itself. Since silence cannot be waited for, each quiet case ends with a manual check,
// and its report must be the only one.
TEST_F(UpdateCheck, TheAutomaticCheckSpeaksOnlyOfANewerRelease)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        // False sends the check to a closed port instead of the feed server; tells says whether
        // the automatic check itself must produce a notification.
        bool reachable;
        bool tells;
    };
    // The malformed feed lacks only its closing brace, and the 503 answer carries a newer version,
    // so neither may be announced on the strength of a readable 2.0.0.
    const std::vector<Case> cases = {
        { "newer", 200, feed("2.0.0"), true, true },
        { "same", 200, feed("1.4.0"), true, false },
        { "older", 200, feed("1.0.0"), true, false },
        { "malformed", 200, "{\"version\": \"2.0.0\"", true, false },
        { "bad version", 200, feed("two"), true, false },
        { "http status", 503, feed("2.0.0"), true, false },
        { "unreachable", 200, "", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "/" + std::string(c.name) + ".json";
        // The case name becomes part of a URL, so bad version is served at /bad-version.json.
        std::replace(path.begin(), path.end(), ' ', '-');
        route(path, c.status, c.body);
        // Clears a time stored by the previous case. The clock stands still, so that check would
        // otherwise count as less than a day old and this one would not run.
        defaults->setString(FeedUpdaterController::kLastCheckKey, "");
        const std::string feedURL
            = c.reachable ? url(path) : "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + path;
        const std::size_t before = shown().size();
        const int requestsBefore = requests();
        auto updater = controller(feedURL);
        updater->startUpdater();
        if (c.reachable) {
            // Makes sure that the automatic check has really gone out before its silence is
            // judged. An unreachable feed leaves no line in the request log, so there is nothing
            // to wait for in that case.
            ASSERT_TRUE(spinUntil([&] { return requests() == requestsBefore + 1; }));
        }
        if (c.tells) {
            ASSERT_TRUE(waitForShown(before + 1));
            EXPECT_EQ(shown().back().summary, "OrvaneMenu 2.0.0 is available");
            continue;
        }
        // A manual check after it is the marker: only its own report may arrive.
        spinFor(500);
        updater->checkForUpdates();
        ASSERT_TRUE(waitForShown(before + 1));
        spinFor(500);
        // The manual check accounts for the one new notification; a second would have come from
        // the automatic check.
        EXPECT_EQ(shown().size(), before + 1) << shown().front().summary;
    }
}

TEST_F(UpdateCheck, TheAutomaticCheckRunsAtMostOnceADayAndRemembersWhen)
{
    // A newer release, so that each check that runs ends in a notification.
    route("/feed.json", 200, feed("2.0.0"));
    // The fixture's now as the store should hold it, in UTC with whole seconds.
    const std::string nowText = "2030-05-17T09:30:00Z";
    struct Case {
        const char* name;
        std::optional<std::string> lastCheck;
        bool runs;
    };
    // The limit is 86,400 seconds and includes its end: from 09:30:01 the day before, 86,399 have
    // passed and the check waits; from 09:30:00 it is exactly 86,400 and the check runs.
    const std::vector<Case> cases = {
        { "never ran", std::nullopt, true },
        { "an hour ago", "2030-05-17T08:30:00Z", false },
        { "just under a day ago", "2030-05-16T09:30:01Z", false },
        { "a day ago", "2030-05-16T09:30:00Z", true },
        { "a month ago", "2030-04-17T09:30:00Z", true },
        // A clock that was set back must not silence the check for days.
        { "in the future", "2030-05-20T09:30:00Z", true },
        { "unreadable", "yesterday", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate folder for each case keeps a time saved by one from reaching the next. The
        // store has to be replaced before controller() is called, which hands *defaults to the new
        // controller.
        defaults = std::make_unique<JsonDefaultsStore>(dir.path() + "/" + c.name + "/defaults.json");
        if (c.lastCheck)
            defaults->setString(FeedUpdaterController::kLastCheckKey, *c.lastCheck);
        const int before = requests();
        const std::size_t shownBefore = shown().size();
        auto updater = controller(url("/feed.json"));
        updater->startUpdater();
        // The result is read through a second store opened on the same path, so it comes from the
        // file and not from memory. The key is spelled out here and not taken from the constant,
        // so renaming the stored setting would fail the test.
        if (c.runs) {
            ASSERT_TRUE(waitForShown(shownBefore + 1));
            EXPECT_EQ(requests(), before + 1);
            // Written to the store, so the next launch knows.
            EXPECT_EQ(JsonDefaultsStore(defaults->path()).stringForKey("lastUpdateCheck"), nowText);
        } else {
            // A check that was not due must leave the stored time alone; moving it to now at each
            // launch would postpone the next check again and again.
            EXPECT_EQ(defaults->stringForKey("lastUpdateCheck"), c.lastCheck);
        }
        // The manual check goes out in any case and marks the end of what the automatic one did.
        updater->checkForUpdates();
        // Two notifications if the automatic check ran, its own and the manual one, otherwise just
        // the manual one. The request count below follows the same sum.
        ASSERT_TRUE(waitForShown(shownBefore + (c.runs ? 2 : 1)));
        spinFor(200);
        EXPECT_EQ(shown().size(), shownBefore + (c.runs ? 2 : 1));
        EXPECT_EQ(requests(), before + (c.runs ? 2 : 1));
    }

    // Without a feed the automatic check neither asks nor remembers.
    defaults = std::make_unique<JsonDefaultsStore>(dir.path() + "/nofeed/defaults.json");
    const int before = requests();
    controller("")->startUpdater();
    spinFor(300);
    EXPECT_EQ(requests(), before);
    // A time stored here would hold back the first check after a feed is set.
    EXPECT_FALSE(defaults->stringForKey("lastUpdateCheck").has_value());
}

TEST_F(UpdateCheck, TheAutomaticCheckRepeatsWhileTheProgramRuns)
{
    // A day shrunk to two seconds, on the real clock.
    route("/feed.json", 200, feed("1.4.0"));
    // Built by hand because controller() would install the fixed clock, on which no interval ever
    // passes.
    FeedUpdaterController::Config config { url("/feed.json"), kThisVersion };
    config.automaticCheckIntervalSeconds = 2;
    auto updater = std::make_shared<FeedUpdaterController>(
        FeedUpdaterController::Services { http, notifications, *defaults, mainThread }, config);
    // Taken before startUpdater, so the measured time covers both intervals in full.
    const auto started = std::chrono::steady_clock::now();
    updater->startUpdater();
    ASSERT_TRUE(spinUntil([&] { return requests() == 1; }));
    // The third request comes after two intervals, nominally 4 seconds. Each may end up to a
    // second early, which leaves 2 × (2 − 1) = 2 seconds as the least time allowed below.
    ASSERT_TRUE(spinUntil([&] { return requests() == 3; }));
    // The stored time has whole seconds, so an interval may end up to a second early; never more.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The feed offers the running version, so the repeated checks have nothing to announce.
    EXPECT_TRUE(shown().empty());
}

} // namespace
} // namespace orvane::os
