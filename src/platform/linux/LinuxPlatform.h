#pragma once
// The real platform services of a Linux desktop, made once by main() after the main loop.
#include "settings/Settings.h"
#include "platform/Platform.h"

#include <memory>

namespace orvane::os {

class JsonDefaultsStore;

class LinuxPlatform {
public:
    // `application` is the main loop, which the quit entry and MPRIS's Quit end. `appCommands`
    // brings later starts' commands; none when this process cannot be found by them (no session
    // bus). It must outlive the platform.
    LinuxPlatform(Application& application, JsonDefaultsStore& defaults, const Settings& settings,
        AppCommandCenter* appCommands);
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // The updates are logic of their own (update/), made by main() on these services.
    Platform platform(UpdaterFactory& updaters);
    HttpClient& http();
    NotificationCenter& notifications();
    MainThreadDispatcher& mainThread();

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

} // namespace orvane::os
