#pragma once
// System-wide shortcuts where the desktop grants them through its portal (Wayland): the program
// asks for a session, binds its shortcuts with a preferred trigger each, and the desktop (and
// the user) decide the keys. The answer comes later, so a binding succeeds once queued.
#include "core/GLibRef.h"
#include "hotkeys/HotkeyBackend.h"
#include "hotkeys/PortalRequest.h"

#include <map>
#include <memory>
#include <string>

namespace orvane::os {

class PortalHotkeys final : public HotkeyBackend {
public:
    // Whether the desktop portal on `bus` offers global shortcuts; waits a few seconds at most.
    static bool available(GDBusConnection* bus);
    explicit PortalHotkeys(GDBusConnection* bus);
    ~PortalHotkeys() override;
    PortalHotkeys(const PortalHotkeys&) = delete;
    PortalHotkeys& operator=(const PortalHotkeys&) = delete;

protected:
    HotkeyBindResult activate(const Binding& binding) override;

private:
    enum class State { NoSession, Creating, Ready, Failed };

    static std::string shortcutId(int slot);
    void bindSoon();
    void createSession();
    void bindShortcuts();
    void activated(const char* session, const char* shortcutId);

    GObjectRef<GDBusConnection> bus_;
    guint activatedSubscription_ = 0; // for presses; without it, binding would be pointless
    State state_ = State::NoSession;
    GSourceId bindPending_;
    std::string session_;
    std::map<std::string, int> slots_; // by shortcut id
    std::unique_ptr<PortalRequest> sessionRequest_;
    std::unique_ptr<PortalRequest> bindRequest_; // the latest; an earlier one's answer changes nothing
};

} // namespace orvane::os
