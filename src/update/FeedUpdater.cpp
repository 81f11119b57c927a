#include "update/FeedUpdater.h"

#include "update/ReleaseFeed.h"
#include "update/SemanticVersion.h"

#include <QString>

#include <algorithm>
#include <variant>

namespace orvane::os {

namespace {

constexpr const char* kCannotCheck = "Cannot check for updates";
// Release notes longer than this are cut: a notification is no place for a changelog.
constexpr int kLongestNotes = 600;

// Notification bodies may carry markup that servers render; everything we show is plain text.
// Only the three characters markup needs are escaped: servers without markup show the rest as is.
std::string plainBody(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string shortNotes(const std::string& notes)
{
    const QString trimmed = QString::fromStdString(notes).trimmed();
    if (trimmed.size() <= kLongestNotes)
        return trimmed.toStdString();
    return (trimmed.left(kLongestNotes).trimmed() + QChar(0x2026)).toStdString();
}

} // namespace

FeedUpdaterController::FeedUpdaterController(Services services, Config config)
    : services_(services)
    , config_(std::move(config))
{
    dailyTimer_.setSingleShot(true);
    dailyTimer_.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&dailyTimer_, &QTimer::timeout, &dailyTimer_, [this] { runAutomaticCheckIfDue(); });
}

void FeedUpdaterController::startUpdater()
{
    if (config_.feedURL.empty())
        return;
    runAutomaticCheckIfDue();
}

void FeedUpdaterController::checkForUpdates()
{
    if (config_.feedURL.empty()) {
        tell(kCannotCheck, "No update feed is set (the updateFeedURL setting).");
        return;
    }
    fetch(Reporting::everything);
}

void FeedUpdaterController::performMenuAction(MenuAction action, const MenuEntry&)
{
    if (action == MenuAction::checkForUpdates)
        checkForUpdates();
}

bool FeedUpdaterController::automaticCheckIsDue() const
{
    const auto stored = services_.defaults.stringForKey(kLastCheckKey);
    if (!stored)
        return true;
    const QDateTime last = QDateTime::fromString(QString::fromStdString(*stored), Qt::ISODate);
    if (!last.isValid())
        return true;
    const QDateTime now = config_.now();
    // A clock that was set back would otherwise silence the check until it caught up again.
    if (last > now)
        return true;
    return last.secsTo(now) >= config_.automaticCheckIntervalSeconds;
}

void FeedUpdaterController::runAutomaticCheckIfDue()
{
    if (automaticCheckIsDue()) {
        // Remembered when it starts, so a feed that never answers is not asked again every launch.
        services_.defaults.setString(kLastCheckKey, config_.now().toUTC().toString(Qt::ISODate).toStdString());
        fetch(Reporting::newReleaseOnly);
    }
    scheduleNextAutomaticCheck();
}

void FeedUpdaterController::scheduleNextAutomaticCheck()
{
    // A tray program runs for days: look again when the day since the last check is over.
    const qint64 intervalMs = config_.automaticCheckIntervalSeconds * 1000;
    qint64 waitMs = intervalMs;
    if (const auto stored = services_.defaults.stringForKey(kLastCheckKey)) {
        const QDateTime last = QDateTime::fromString(QString::fromStdString(*stored), Qt::ISODate);
        if (last.isValid())
            waitMs = config_.now().msecsTo(last.addSecs(config_.automaticCheckIntervalSeconds));
    }
    // Never sooner than a minute (or the interval, if shorter), never later than the interval.
    waitMs = std::clamp<qint64>(waitMs, std::min<qint64>(60'000, intervalMs), intervalMs);
    dailyTimer_.start(std::chrono::milliseconds(waitMs));
}

void FeedUpdaterController::fetch(Reporting reporting)
{
    if (fetching_) {
        if (reporting == Reporting::everything)
            reporting_ = Reporting::everything;
        return;
    }
    fetching_ = true;
    reporting_ = reporting;
    // The client may answer on any thread; the outcome is handled on the main thread.
    const std::weak_ptr<FeedUpdaterController> weak = weak_from_this();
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
    std::string body = "You have version " + config_.currentVersion + ".";
    if (const std::string notes = shortNotes(release.notes); !notes.empty())
        body += "\n\n" + notes;
    if (!release.url.empty())
        body += "\n\n" + release.url;
    else
        body += "\n\nThe feed's link to the release is not shown because it does not use https.";
    tell("OrvaneMenu " + release.versionText + " is available", body);
}

void FeedUpdaterController::tell(const std::string& summary, const std::string& body)
{
    services_.notifications.post(summary, plainBody(body));
}

FeedUpdaterFactory::FeedUpdaterFactory(FeedUpdaterController::Services services, FeedUpdaterController::Config config)
    : services_(services)
    , config_(std::move(config))
{
}

std::shared_ptr<UpdaterController> FeedUpdaterFactory::makeUpdaterController(bool startingUpdater)
{
    auto controller = std::make_shared<FeedUpdaterController>(services_, config_);
    if (startingUpdater)
        controller->startUpdater();
    return controller;
}

} // namespace orvane::os
