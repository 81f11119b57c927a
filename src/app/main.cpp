// Process entry: the main loop, the one App.
#include "app/App.h"
#include "instance/CommandLine.h"
#include "settings/Settings.h"
#include "core/JsonDefaultsStore.h"
#include "core/MainLoop.h"
#include "core/UnixSignals.h"
#include "instance/SingleInstance.h"
#include "LinuxPlatform.h"
#include "tray/TrayProcess.h"
#include "update/FeedUpdater.h"

#include <glib.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// GLib before 2.76 keeps small blocks in slabs and per-thread caches of its own, which hold on to
// what GStreamer's threads and the trimmed plugin registry free: handed to malloc instead (what
// GLib does by itself from 2.76 on), 0.7-1 MiB less stays resident while playing. GLib reads the
// choice when the first block is asked for, which its own library constructors already do, and
// the environment set this early does not last (libc sets it up again after), so it is made here
// by call. G_SLICE set by the user is still read after it.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void allocateGLibBlocksWithMalloc()
{
    if (glib_check_version(2, 76, 0) != nullptr)
        g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
}
G_GNUC_END_IGNORE_DEPRECATIONS
// The dynamic linker runs the program's pre-initialisers before any library's constructor.
[[gnu::section(".preinit_array"), gnu::used]] void (*beforeLibraries)() = allocateGLibBlocksWithMalloc;

// One malloc arena for every thread. Each of GStreamer's streaming threads otherwise gets an arena
// of its own (64 MiB reserved, 100-700 KiB of it resident), fifteen while a station plays, whose
// free space no other thread reuses. One arena: 2.5 MiB less anonymous memory, the heap 0.3 MiB
// larger, with no change in CPU time or wake-ups (bench/menu/memory_by_library.py,
// bench/compare/wakeups.py).
constexpr int kMallocArenas = 1;

// Set once here and never read again: the owners that keep everything alive for the whole run.
std::unique_ptr<orvane::os::MainLoop> loop;
std::unique_ptr<orvane::App> app;

} // namespace

int main(int argc, char** argv)
{
    mallopt(M_ARENA_MAX, kMallocArenas);
    // Options answer before any bus, display or application object exists.
    const orvane::os::CommandLineRequest request = orvane::os::readCommandLine(argc, argv, stdout, stderr);
    if (request.exitStatus)
        return *request.exitStatus;
    // A logout during the start-up waits below (the bus, a tray host) still ends the program the
    // orderly way.
    orvane::os::catchTerminationSignals();
    // One program a session: a start that finds one running hands its command over and ends, before
    // it waits for a tray or loads anything, so a key bound to a command acts at once.
    orvane::os::InstanceStart instance = orvane::os::startInstance(request.command, stderr);
    if (instance.exitStatus)
        return *instance.exitStatus;
    // The status item's way to the screen is settled first: Qt Widgets is loaded only when no
    // StatusNotifierItem host turns up to show the item.
    loop = orvane::os::makeMainLoop(orvane::os::chooseTrayPath(), argc, argv);
    orvane::os::quitOnTerminationSignals(*loop);
    if (instance.service)
        instance.service->serve(*loop);

    // Quitting ends the main loop. What was made here then goes, the app first and the loop
    // last: left to the exit handlers, the widgets path's QApplication would be destroyed after
    // Qt's own globals and crash on its way out.
    int status = 0;
    {
        orvane::os::JsonDefaultsStore defaults(orvane::os::JsonDefaultsStore::defaultPath());
        const orvane::Settings settings = orvane::os::readSettings(defaults, stderr);

        orvane::os::LinuxPlatform linuxPlatform(*loop, defaults, settings, instance.service.get());
        orvane::FeedUpdaterFactory updaters({ linuxPlatform.http(), linuxPlatform.notifications(), defaults,
                                               linuxPlatform.mainThread() },
                                            { settings.updateFeedURL, ORVANE_VERSION });
        orvane::Platform platform = linuxPlatform.platform(updaters);
        app = std::make_unique<orvane::App>(platform);
        // The app starts once the main loop runs.
        linuxPlatform.mainThread().post([] { app->start(); });
        status = loop->run();
        // Later starts are told at once that this one is leaving, and wait for its name.
        if (instance.service)
            instance.service->stop();
        app.reset();
    }
    loop.reset();
    // The name goes last, after MPRIS's and the status item's: the next instance finds them free.
    instance.service.reset();
    return status;
}
