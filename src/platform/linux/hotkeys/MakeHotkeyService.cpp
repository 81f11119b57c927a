#include "hotkeys/MakeHotkeyService.h"

#include "core/SessionBus.h"
#include "hotkeys/HotkeyBackend.h"
#include "hotkeys/PortalHotkeys.h"
#include "hotkeys/ShortcutKeys.h"
#include "hotkeys/X11Hotkeys.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::os {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

class HotkeyServiceOnFirstUse final : public HotkeyService {
public:
    HotkeyBindResult bind(int slot, HotkeyShortcut shortcut, std::function<void()> pressed) override
    {
        return service().bind(slot, shortcut, std::move(pressed));
    }

private:
    HotkeyService& service()
    {
        if (!chosen_)
            chosen_ = makeHotkeyService();
        return *chosen_;
    }

    std::unique_ptr<HotkeyService> chosen_;
};

} // namespace

std::unique_ptr<HotkeyService> makeHotkeyService()
{
    const std::string display = environment("DISPLAY");
    // A Wayland session may also run an X server for older programs; grabs there only see keys
    // while one of those programs has the focus, so the portal comes first.
    const bool wayland
        = !environment("WAYLAND_DISPLAY").empty() && (display.empty() || environment("XDG_SESSION_TYPE") == "wayland");

    std::string x11Error;
    if (!display.empty() && !wayland) {
        if (auto service = X11Hotkeys::connect(nullptr, x11Error))
            return service;
    }
    const GObjectRef<GDBusConnection> bus = sessionBus();
    if (bus && PortalHotkeys::available(bus.get()))
        return std::make_unique<PortalHotkeys>(bus.get());
    // Without the portal, grabs that work part of the time beat none.
    if (!display.empty() && wayland) {
        if (auto service = X11Hotkeys::connect(nullptr, x11Error))
            return service;
    }
    // An X server that was named but is not there deserves a word, and so does a Wayland desktop
    // that offers no shortcuts portal.
    // Either way keys bound to the slots' commands in the desktop or the compositor do the same.
    if (!x11Error.empty())
        std::fprintf(stderr,
            "orvanemenu: %s; global shortcuts will not work (bind keys to %s in the desktop instead)\n",
            x11Error.c_str(), kSlotCommands);
    else if (wayland)
        std::fprintf(stderr,
            "orvanemenu: global shortcuts are not available on this desktop (no GlobalShortcuts portal); "
            "bind keys to %s in the desktop or compositor instead (orvanemenu --help)\n",
            kSlotCommands);
    return std::make_unique<UnavailableHotkeys>();
}

std::unique_ptr<HotkeyService> makeHotkeyServiceOnFirstUse()
{
    return std::make_unique<HotkeyServiceOnFirstUse>();
}

} // namespace orvane::os
