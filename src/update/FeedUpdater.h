#pragma once
// The program's software-update framework: a controller that reads a JSON release feed, compares
// the newest release with this build and tells the user through a desktop notification. It
// downloads and runs nothing.
#include "platform/DefaultsStore.h"
#include "platform/HttpClient.h"
#include "platform/MainThread.h"
#include "platform/Notifications.h"
#include "platform/UpdateController.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class FeedUpdaterController final : public UpdaterController,
                                    public std::enable_shared_from_this<FeedUpdaterController> {
public:
    using Clock = std::chrono::system_clock;

    // The defaults key holding when the automatic check last ran (ISO-8601, UTC).
    static constexpr const char* kLastCheckKey = "lastUpdateCheck";

    struct Services {
        HttpClient& http;
        NotificationCenter& notifications;
        DefaultsStore& defaults;
        MainThreadDispatcher& mainThread;
    };
    struct Config {
        std::string feedURL; // empty: no feed, nothing is checked
        std::string currentVersion; // this build's semantic version
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        // The automatic check runs at most once in this time.
        int64_t automaticCheckIntervalSeconds = 24 * 60 * 60;
    };

    FeedUpdaterController(Services services, Config config);
    FeedUpdaterController(const FeedUpdaterController&) = delete;
    FeedUpdaterController& operator=(const FeedUpdaterController&) = delete;

    // Runs the automatic check now if a day has passed since it last ran, and again each day
    // while the program runs. Without a feed it does nothing. Call it on the main thread, on a
    // controller owned by a shared_ptr.
    void startUpdater();
    // The user asked: the outcome is always reported, whatever it is.
    void checkForUpdates() override;
    void performMenuAction(const MenuAction& action) override;

private:
    enum class Reporting { newReleaseOnly, everything };

    std::optional<Clock::time_point> lastCheck() const;
    bool automaticCheckIsDue() const;
    void runAutomaticCheckIfDue();
    void scheduleNextAutomaticCheck();
    void fetch(Reporting reporting);
    void finish(const HttpResponse& response);
    void tell(const std::string& summary, const std::string& body);

    Services services_;
    Config config_;
    bool fetching_ = false;
    // How the fetch in flight reports; a manual request during an automatic fetch upgrades it.
    Reporting reporting_ = Reporting::newReleaseOnly;
};

class FeedUpdaterFactory final : public UpdaterFactory {
public:
    FeedUpdaterFactory(FeedUpdaterController::Services services, FeedUpdaterController::Config config);
    std::shared_ptr<UpdaterController> makeUpdaterController(bool startingUpdater) override;

private:
    FeedUpdaterController::Services services_;
    FeedUpdaterController::Config config_;
};

} // namespace orvane
