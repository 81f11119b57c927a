// Process entry: the application object, the one AppDelegate, the event loop.
#include "app/AppDelegate.h"
#include "core/CommandLine.h"
#include "settings/Settings.h"
#include "core/JsonDefaultsStore.h"
#include "core/UnixSignals.h"
#include "LinuxPlatform.h"
#include "tray/TrayProcess.h"
#include "update/FeedUpdater.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Set once here and never read again: the owners that keep everything alive for the whole run.
std::unique_ptr<QCoreApplication> app;
std::unique_ptr<orvane::AppDelegate> delegate;

} // namespace

int main(int argc, char** argv)
{
    // Options answer before any bus, display or application object exists.
    if (const std::optional<int> status = orvane::os::answerCommandLine(argc, argv, stdout, stderr))
        return *status;
    // A logout during the start-up wait below still ends the program the orderly way.
    orvane::os::catchTerminationSignals();
    // The status item's way to the screen is settled first: Qt Widgets is loaded only when no
    // StatusNotifierItem host turns up to show the item.
    app = orvane::os::makeApplication(orvane::os::chooseTrayPath(), argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanemenu"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    orvane::os::quitOnTerminationSignals(*app);

    // Quitting ends the event loop. What was made here then goes, the delegate first and the
    // application object last: left to the exit handlers, the application object would be
    // destroyed after Qt's own globals and crash on its way out.
    int status = 0;
    {
        orvane::os::JsonDefaultsStore defaults(orvane::os::JsonDefaultsStore::defaultPath());
        const orvane::Settings settings = orvane::os::readSettings(defaults, stderr);

        orvane::os::LinuxPlatform linuxPlatform(defaults, settings);
        orvane::FeedUpdaterFactory updaters({ linuxPlatform.http(), linuxPlatform.notifications(), defaults,
                                               linuxPlatform.mainThread() },
                                            { settings.updateFeedURL, ORVANE_VERSION });
        orvane::Platform platform = linuxPlatform.platform(updaters);
        delegate = std::make_unique<orvane::AppDelegate>(platform);
        // Launching has finished once the event loop runs.
        QTimer::singleShot(0, [] { delegate->applicationDidFinishLaunching(); });
        status = app->exec();
        delegate.reset();
    }
    app.reset();
    return status;
}
