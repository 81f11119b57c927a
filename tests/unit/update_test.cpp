// The update policy through fakes: the version order, the feed, the once-a-day rule and what the
// user is told. The real HTTP and notification clients are tested against real servers elsewhere.
#include "fakes/FakeDefaultsStore.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/FakeMainThread.h"
#include "fakes/FakeNotifications.h"
#include "update/FeedUpdater.h"
#include "update/IsoTime.h"
#include "update/SemanticVersion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::FakeDefaultsStore;
using test::FakeHttpClient;
using test::FakeMainThread;
using test::FakeNotifications;
using Clock = FeedUpdaterController::Clock;

// sys_days counts in UTC, so this is 09:30 UTC whatever the machine's time zone. The stored
// timestamps expected below are worked out from it.
const Clock::time_point kNow = std::chrono::sys_days { std::chrono::year { 2030 } / 5 / 17 } + 9h + 30min;

// The arguments are pasted in without JSON escaping, so a quote or backslash in them would break
// the document. Raw bytes pass through as well, which is how a body that is not UTF-8 is made.
std::string feed(const std::string& version, const std::string& url, const std::string& notes)
{
    return R"({"version": ")" + version + R"(", "url": ")" + url + R"(", "notes": ")" + notes + R"("})";
}

// Each test gets a fresh fixture, so the fakes start empty and the clock starts at kNow. The
// controllers made here report through these fakes: a check shows up in http.requests, its outcome
// in notifications.posted, and the next automatic check in mainThread.delayed. Within one test the
// fakes are shared by successive controllers, so loops over cases must clear what they count.
class UpdatePolicy : public ::testing::Test {
protected:
    std::shared_ptr<FeedUpdaterController> controller(const std::string& feedURL = "https://example.org/feed.json")
    {
        FeedUpdaterController::Config config { feedURL, "1.4.0" };
        // Captures the fixture and reads its clock on each call, so moving now in a test also
        // moves time for a controller that already exists. The controller must not use this clock
        // after the fixture is gone.
        config.now = [this] { return now; };
        return std::make_shared<FeedUpdaterController>(
            FeedUpdaterController::Services { http, notifications, defaults, mainThread }, config);
    }
    // Answers the newest request and lets the main thread handle the answer.
    void answer(const std::string& body, int status = 200)
    {
        // Needs at least one recorded request: with none, size() - 1 wraps round to a huge index.
        http.respond(http.requests.size() - 1, body, status);
        mainThread.drain();
    }

    FakeHttpClient http;
    FakeNotifications notifications;
    FakeDefaultsStore defaults;
    FakeMainThread mainThread;
    Clock::time_point now = kNow;
};

TEST_F(UpdatePolicy, TheUserIsToldPlainTextCutToSize)
{
    // Trimmed at both ends, the notes are 598 + 2 + 1 + 50 = 651 characters. The expected text
    // stops after the 598 letters a, so the cut falls around the two inner spaces and none of them
    // is left before the ellipsis.
    const std::string longNotes = "  " + std::string(598, 'a') + "  b" + std::string(50, 'c') + " ";
    struct Case {
        const char* name;
        std::string body;
        std::string summary;
        std::string text;
    };
    // Untrusted feed text is tidied before it is shown. The bad version is 2 + 40 + 1 = 43
    // characters long and is quoted as 2 + 38 = 40 plus an ellipsis. In the case that is not
    // UTF-8, each 0xC3 byte opens a two-byte character that never gets its second byte, and the
    // whole body is reported as not JSON.
    const std::vector<Case> cases = {
        { "notes trimmed, link last", feed("1.5.0", "https://example.org/1.5", " Faster start. "),
            "OrvaneMenu 1.5.0 is available", "You have version 1.4.0.\n\nFaster start.\n\nhttps://example.org/1.5" },
        { "long notes cut at a character, trimmed before the ellipsis", feed("1.5.0", "https://example.org/1.5", longNotes),
            "OrvaneMenu 1.5.0 is available",
            "You have version 1.4.0.\n\n" + std::string(598, 'a') + "\u2026\n\nhttps://example.org/1.5" },
        { "no notes, link not https", feed("2.0.0-rc.1", "ftp://example.org/2", ""), "OrvaneMenu 2.0.0-rc.1 is available",
            "You have version 1.4.0.\n\nThe feed's link to the release is not shown because it does not use https." },
        { "markup escaped", feed("1.5.0", "https://example.org/1.5", "<b>&</b>"), "OrvaneMenu 1.5.0 is available",
            "You have version 1.4.0.\n\n&lt;b&gt;&amp;&lt;/b&gt;\n\nhttps://example.org/1.5" },
        { "feed not UTF-8", feed(std::string(3, '\xC3'), "https://example.org", ""),
            "Cannot check for updates", "The update feed is not JSON." },
        { "long bad version", feed("1." + std::string(40, '9') + "x", "https://example.org", ""),
            "Cannot check for updates",
            "The update feed's version \"1." + std::string(38, '9') + "\u2026\" is not a version number." },
        { "no answer", "", "Cannot check for updates", "The update feed cannot be fetched (no answer)." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Notifications from the previous case would otherwise break the count of one below.
        // Requests are left to pile up, which is why the newest is addressed by index.
        notifications.posted.clear();
        auto updater = controller();
        updater->checkForUpdates();
        if (c.body.empty()) {
            // A failed request does not go through answer(), so the main thread has to be drained
            // here before the notification can be expected.
            http.fail(http.requests.size() - 1, "");
            mainThread.drain();
        } else {
            answer(c.body);
        }
        // ASSERT leaves the test on a mismatch, which keeps posted[0] from being read on an empty
        // list.
        ASSERT_EQ(notifications.posted.size(), 1u);
        EXPECT_EQ(notifications.posted[0].first, c.summary);
        EXPECT_EQ(notifications.posted[0].second, c.text);
    }
}

TEST_F(UpdatePolicy, AManualCheckDuringTheAutomaticOneIsAnsweredByIt)
{
    auto updater = controller();
    // No last check is stored, so the automatic check starts at once and its request is still open
    // when the manual check arrives.
    updater->startUpdater();
    updater->checkForUpdates();
    ASSERT_EQ(http.requests.size(), 1u) << "one fetch serves both";
    // The feed offers the installed version, 1.4.0. One answer ends both checks and must produce
    // one notification, not two.
    answer(feed("1.4.0", "https://example.org", ""));
    ASSERT_EQ(notifications.posted.size(), 1u);
    EXPECT_EQ(notifications.posted[0].first, "OrvaneMenu is up to date (version 1.4.0)");
}

TEST_F(UpdatePolicy, TheNextAutomaticCheckWaitsForTheRestOfTheDay)
{
    struct Case {
        const char* name;
        std::optional<std::string> lastCheck;
        bool runsNow;
        std::chrono::milliseconds wait;
    };
    // The wait is what is left of 24 hours since the last check: 08:30 to 09:30 is one hour,
    // leaving 23, and 10:30+02:00 is the same instant as 08:30Z. With one second left the wait is
    // raised to a minute. A time in the future, or one that cannot be read such as 30 February,
    // counts as due, so a bad stored value cannot block checks.
    const std::vector<Case> cases = {
        { "never ran", std::nullopt, true, 24h },
        { "an hour ago", "2030-05-17T08:30:00Z", false, 23h },
        { "written with an offset", "2030-05-17T10:30:00+02:00", false, 23h },
        { "a second short of a day", "2030-05-16T09:30:01Z", false, 1min },
        { "in the future", "2030-05-20T09:30:00Z", true, 24h },
        { "unreadable", "2030-02-30T09:30:00Z", true, 24h },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These three are shared by the cases. A leftover timestamp would decide whether the check
        // runs, and leftover requests or delayed tasks would spoil the counts.
        defaults.values.clear();
        http.requests.clear();
        mainThread.delayed.clear();
        if (c.lastCheck)
            defaults.setString(FeedUpdaterController::kLastCheckKey, *c.lastCheck);
        auto updater = controller();
        updater->startUpdater();
        EXPECT_EQ(http.requests.size(), c.runsNow ? 1u : 0u);
        // No answer has been given yet, so the timestamp must be written when the check starts,
        // not when it succeeds. When no check runs, the stored text stays exactly as it was,
        // offset included.
        EXPECT_EQ(defaults.stringForKey(FeedUpdaterController::kLastCheckKey),
            c.runsNow ? std::optional<std::string>("2030-05-17T09:30:00Z") : c.lastCheck);
        ASSERT_EQ(mainThread.delayed.size(), 1u);
        EXPECT_EQ(mainThread.delayed[0].delay, c.wait);
    }

    // When the time comes the check runs and the one after it is a day away; a controller that
    // is gone checks nothing.
    defaults.values.clear();
    http.requests.clear();
    mainThread.delayed.clear();
    auto updater = controller();
    updater->startUpdater();
    // Finishes the first fetch, so that the next check does not find one still open and join it.
    answer(feed("1.4.0", "https://example.org", ""));
    // The clock has to move before the task fires, because the new timestamp and the next wait are
    // worked out from it.
    now += 24h;
    ASSERT_TRUE(mainThread.fireDelayed());
    EXPECT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(defaults.stringForKey(FeedUpdaterController::kLastCheckKey), "2030-05-18T09:30:00Z");
    ASSERT_EQ(mainThread.delayed.size(), 1u);
    EXPECT_EQ(mainThread.delayed[0].delay, 24h);
    // Drops the test's reference while the delayed task is still queued. Firing that task must be
    // harmless and add no request to the two already made.
    updater.reset();
    now += 24h;
    ASSERT_TRUE(mainThread.fireDelayed());
    EXPECT_EQ(http.requests.size(), 2u);
}

TEST(IsoTime, ReadsWhatItWritesAndRejectsTheRest)
{
    // Writing drops fractions of a second instead of rounding: 999 ms past 09:30:00 is still
    // written as 09:30:00.
    EXPECT_EQ(isoTimeText(kNow), "2030-05-17T09:30:00Z");
    EXPECT_EQ(isoTimeText(kNow + 999ms), "2030-05-17T09:30:00Z");
    EXPECT_EQ(parseIsoTime("2030-05-17T09:30:00Z"), kNow);
    EXPECT_EQ(parseIsoTime("2030-05-17T09:30Z"), kNow);
    EXPECT_EQ(parseIsoTime("2030-05-17T09:30:00.250Z"), kNow + 250ms);
    // The offset is subtracted to reach UTC: 04:00 minus -05:30 is 09:30.
    EXPECT_EQ(parseIsoTime("2030-05-17T04:00:00-05:30"), kNow);
    // Besides malformed text, this covers dates that do not exist (2031 is not a leap year), hour
    // 24, a missing zone, a dot without digits and an offset without its colon.
    for (const char* bad : { "", "yesterday", "2030-05-17", "2030-05-17T09:30:00", "2030-13-01T00:00:00Z",
             "2031-02-29T00:00:00Z", "2030-05-17T24:00:00Z", "2030-05-17T09:30:00Z ", "2030-05-17 09:30:00Z",
             "2030-05-17T09:30:00.Z", "2030-05-17T09:30:00+0200" }) {
        EXPECT_FALSE(parseIsoTime(bad).has_value()) << '"' << bad << '"';
    }
}

TEST(SemanticVersion, ParsesOnlyTheStrictForm)
{
    // The last entry has the largest unsigned 64-bit number as its major version; one more is
    // rejected below. Leading zeros are refused in the three numbers and in numeric pre-release
    // parts, but a lone 0 is fine.
    for (const char* good :
        { "0.0.0", "1.4.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
            "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "18446744073709551615.0.0" }) {
        EXPECT_TRUE(SemanticVersion::parse(good).has_value()) << good;
    }
    for (const char* bad :
        { "", "1", "1.4", "1.4.0.0", "v1.4.0", " 1.4.0", "1.4.0 ", "01.4.0", "1.04.0", "1.4.00", "1.4.0-", "1.4.0-01",
            "1.4.0-a..b", "1.4.0+", "1.4.0+a..b", "1.4.0-ä", "1.-4.0", "18446744073709551616.0.0", "1.4.x", "two" }) {
        EXPECT_FALSE(SemanticVersion::parse(bad).has_value()) << '"' << bad << '"';
    }
}

TEST(SemanticVersion, OrdersByPrecedence)
{
    // Each is lower than the next.
    const std::vector<const char*> ascending = { "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "1.9.0", "1.10.0", "2.0.0-0",
        "2.0.0-9", "2.0.0-10", "2.0.0-a", "2.0.0" };
    // Neighbours are compared in both directions. The list covers the rules that numeric parts
    // compare as numbers (beta.2 before beta.11), that they sort below alphanumeric ones (2.0.0-10
    // before 2.0.0-a), that a longer pre-release follows its own prefix, and that a release
    // follows its pre-releases.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        const auto lower = SemanticVersion::parse(ascending[i]);
        const auto higher = SemanticVersion::parse(ascending[i + 1]);
        ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
        EXPECT_EQ(compareVersions(*lower, *higher), -1) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_EQ(compareVersions(*higher, *lower), 1) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata after the plus sign takes no part in the order, so versions that differ only
    // there compare equal.
    EXPECT_EQ(compareVersions(*SemanticVersion::parse("1.4.0+a"), *SemanticVersion::parse("1.4.0+b")), 0);
    EXPECT_EQ(compareVersions(*SemanticVersion::parse("1.0.0-rc.1+a"), *SemanticVersion::parse("1.0.0-rc.1")), 0);
    // Numbers beyond 64 bits in a pre-release still order by value.
    EXPECT_EQ(compareVersions(*SemanticVersion::parse("1.0.0-99999999999999999999"),
                  *SemanticVersion::parse("1.0.0-100000000000000000000")),
        -1);
}

} // namespace
} // namespace orvane
