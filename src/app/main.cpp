// Process entry: the application object, the one AppDelegate, the event loop.
#include "app/AppDelegate.h"
#include "settings/Settings.h"
#include "core/JsonDefaultsStore.h"
#include "core/UnixSignals.h"
#include "LinuxPlatform.h"
#include "tray/TrayProcess.h"
#include "update/FeedUpdater.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Set once here and never read again: the owners that keep everything alive for the whole run.
std::unique_ptr<QCoreApplication> app;
std::unique_ptr<orvane::AppDelegate> delegate;

std::optional<std::string> environmentValue(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // The command line is not read; Qt gets it only because its constructor requires it. The
    // status item's way to the screen is settled first: Qt Widgets is loaded only when no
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
        std::vector<std::string> problems;
        const orvane::Settings settings = orvane::loadSettings(defaults, environmentValue, problems);
        for (const std::string& problem : problems)
            std::fprintf(stderr, "orvanemenu: %s\n", problem.c_str());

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
