/*
 * Fetches the release feed, compares its version with the running one and posts the outcome as a
 * notification. Automatic and requested checks share fetch and finish, and reporting_ decides how
 * much finish says. Once started, runAutomaticCheckIfDue posts itself again after each run, so the
 * checks go on while the controller lives. Requests and timers hold the controller weakly, so it
 * must be owned by a std::shared_ptr before a check starts.
 */
#include "update/FeedUpdater.h"

#include "update/IsoTime.h"
#include "update/PlainText.h"
#include "update/ReleaseFeed.h"
#include "update/SemanticVersion.h"

#include <algorithm>
#include <variant>

namespace orvane {

namespace {

constexpr const char* kCannotCheck = "Cannot check for updates";
// Release notes longer than this are cut: a notification is no place for a changelog.
constexpr std::size_t kLongestNotes = 600;

std::string shortNotes(const std::string& notes)
{
    const std::string whole = trimmed(notes);
    const std::size_t kept = startWithin(whole, kLongestNotes);
    if (kept == whole.size())
        return whole;
    return trimmed(std::string_view(whole).substr(0, kept)) + std::string(kEllipsis);
}

} // namespace

FeedUpdaterController::FeedUpdaterController(Services services, Config config)
    : services_(services)
    , config_(std::move(config))
{
}

void FeedUpdaterController::startUpdater()
{
    if (config_.feedURL.empty())
        return;
    runAutomaticCheckIfDue();
}

// Ignores the interval and leaves the stored time alone, so asking by hand does not put off the
// next automatic check.
void FeedUpdaterController::checkForUpdates()
{
    if (config_.feedURL.empty()) {
        tell(kCannotCheck, "No update feed is set (the updateFeedURL setting).");
        return;
    }
    fetch(Reporting::everything);
}

void FeedUpdaterController::performMenuAction(const MenuAction& action)
{
    if (isCommand(action, MenuCommand::checkForUpdates))
        checkForUpdates();
}

std::optional<FeedUpdaterController::Clock::time_point> FeedUpdaterController::lastCheck() const
{
    const auto stored = services_.defaults.stringForKey(kLastCheckKey);
    if (!stored)
        return std::nullopt;
    return parseIsoTime(*stored);
}

bool FeedUpdaterController::automaticCheckIsDue() const
{
    const auto last = lastCheck();
    if (!last)
        return true;
    const Clock::time_point now = config_.now();
    // A clock that was set back would otherwise silence the check until it caught up again.
    if (*last > now)
        return true;
    // Whole seconds are compared, with the fraction dropped: at an interval of 86400, 86399.9
    // seconds count as 86399 and the check is not yet due.
    return std::chrono::duration_cast<std::chrono::seconds>(now - *last).count()
        >= config_.automaticCheckIntervalSeconds;
}

void FeedUpdaterController::runAutomaticCheckIfDue()
{
    if (automaticCheckIsDue()) {
        // Remembered when it starts, so a feed that never answers is not asked again every launch.
        services_.defaults.setString(kLastCheckKey, isoTimeText(config_.now()));
        fetch(Reporting::newReleaseOnly);
    }
    // Runs whether or not a check was due; after one, the time just stored makes the wait close to
    // a full interval.
    scheduleNextAutomaticCheck();
}

void FeedUpdaterController::scheduleNextAutomaticCheck()
{
    using std::chrono::milliseconds;
    // A tray program runs for days: look again when the day since the last check is over.
    const std::chrono::seconds interval { config_.automaticCheckIntervalSeconds };
    // With no stored time the whole interval is waited. At 24 hours, a check 20 hours ago gives 4;
    // an overdue one gives a negative wait and a time in the future one that is too long, both of
    // which the clamp corrects.
    milliseconds wait = interval;
    if (const auto last = lastCheck())
        wait = std::chrono::duration_cast<milliseconds>(*last + interval - config_.now());
    // Never sooner than a minute (or the interval, if shorter), never later than the interval.
    wait = std::clamp<milliseconds>(wait, std::min<milliseconds>(std::chrono::minutes(1), interval), interval);
    const std::weak_ptr<FeedUpdaterController> weak = weak_from_this();
    services_.mainThread.postAfter(wait, [weak] {
        if (const auto self = weak.lock())
            self->runAutomaticCheckIfDue();
    });
}

void FeedUpdaterController::fetch(Reporting reporting)
{
    // One request serves both kinds of check. A request by hand during an automatic one raises
    // reporting_, which finish reads only when the answer arrives; the reverse never lowers it.
    if (fetching_) {
        if (reporting == Reporting::everything)
            reporting_ = Reporting::everything;
        return;
    }
    fetching_ = true;
    reporting_ = reporting;
    // The client may answer on any thread; the outcome is handled on the main thread.
    const std::weak_ptr<FeedUpdaterController> weak = weak_from_this();
    // Captured on its own because the controller may be gone when the answer comes, so the
    // dispatcher must outlive the request. The weak pointer is locked only on the main thread.
    MainThreadDispatcher& mainThread = services_.mainThread;
    services_.http.get(config_.feedURL, [weak, &mainThread](HttpResponse response) {
        mainThread.post([weak, response = std::move(response)] {
            if (const auto self = weak.lock())
                self->finish(response);
        });
    });
}

void FeedUpdaterController::finish(const HttpResponse& response)
{
    // Cleared before the early returns, since a flag left set would block each later fetch.
    fetching_ = false;
    // An automatic check speaks only when there is something new; its failures stay quiet.
    const bool reportAll = reporting_ == Reporting::everything;
    const auto fail = [&](const std::string& why) {
        if (reportAll)
            tell(kCannotCheck, why);
    };

    if (!response.body) {
        fail("The update feed cannot be fetched (" + (response.error.empty() ? "no answer" : response.error) + ").");
        return;
    }
    if (response.statusCode < 200 || response.statusCode > 299) {
        fail("The update feed cannot be fetched (HTTP status " + std::to_string(response.statusCode) + ").");
        return;
    }
    const auto parsed = parseReleaseFeed(*response.body);
    if (const auto* problem = std::get_if<FeedProblem>(&parsed)) {
        fail(problem->message);
        return;
    }
    const Release& release = std::get<Release>(parsed);
    const auto current = SemanticVersion::parse(config_.currentVersion);
    if (!current) {
        fail("This build's version \"" + config_.currentVersion + "\" is not a version number.");
        return;
    }
    if (compareVersions(release.version, *current) <= 0) {
        if (reportAll)
            tell("OrvaneMenu is up to date (version " + config_.currentVersion + ")", "");
        return;
    }
    // From here reportAll no longer matters: a newer release is announced by either kind of check.
    std::string body = "You have version " + config_.currentVersion + ".";
    if (const std::string notes = shortNotes(release.notes); !notes.empty())
        body += "\n\n" + notes;
    if (!release.url.empty())
        body += "\n\n" + release.url;
    else
        body += "\n\nThe feed's link to the release is not shown because it does not use https.";
    tell("OrvaneMenu " + release.versionText + " is available", body);
}

// The body is escaped here, so callers pass plain text; escaping it earlier would do it twice.
void FeedUpdaterController::tell(const std::string& summary, const std::string& body)
{
    services_.notifications.post(summary, escapeMarkup(body));
}

FeedUpdaterFactory::FeedUpdaterFactory(FeedUpdaterController::Services services, FeedUpdaterController::Config config)
    : services_(services)
    , config_(std::move(config))
{
}

// startUpdater is called after std::make_shared because weak_from_this is empty inside a
// constructor, and the posted callbacks would then find no controller.
std::shared_ptr<UpdaterController> FeedUpdaterFactory::makeUpdaterController(bool startingUpdater)
{
    auto controller = std::make_shared<FeedUpdaterController>(services_, config_);
    if (startingUpdater)
        controller->startUpdater();
    return controller;
}

} // namespace orvane
