#pragma once
// System-wide shortcuts on an X11 desktop: passive key grabs on the root windows, over a
// connection of the program's own whose socket the event loop watches. Needs no GUI toolkit.
#include "core/GLibRef.h"
#include "hotkeys/HotkeyBackend.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::os {

class X11Hotkeys final : public HotkeyBackend {
    struct Token { }; // keeps construction to connect()

public:
    // Connects to the X server `displayName` names (null: the one $DISPLAY names). None, with a
    // description in `error`, when there is no such server.
    static std::unique_ptr<X11Hotkeys> connect(const char* displayName, std::string& error);
    X11Hotkeys(Token, xcb_connection_t* connection);
    ~X11Hotkeys() override;
    X11Hotkeys(const X11Hotkeys&) = delete;
    X11Hotkeys& operator=(const X11Hotkeys&) = delete;

protected:
    HotkeyBindResult activate(const Binding& binding) override;

private:
    struct Grab {
        int slot;
        Shortcut shortcut;
        uint16_t modifiers; // X modifier mask, without the lock bits
        std::vector<xcb_keycode_t> keycodes; // the keys grabbed now; empty while none can be had
    };
    struct Release {
        xcb_keycode_t keycode;
        xcb_timestamp_t time;
    };
    enum class GrabResult { Grabbed, Taken, Refused };

    std::vector<xcb_keycode_t> keycodesFor(xcb_keysym_t keysym);
    uint16_t lookUpNumLockMask();
    std::vector<uint16_t> lockVariants() const;
    GrabResult grabKeys(const std::vector<xcb_keycode_t>& keycodes, uint16_t modifiers);
    void ungrabKeys(const std::vector<xcb_keycode_t>& keycodes, uint16_t modifiers);
    void reportFailure(GrabResult result, const Grab& grab);

    void scheduleRead();
    void readEvents();
    void keyPressed(const xcb_key_press_event_t& event);
    void mappingChanged(xcb_mapping_notify_event_t& event);

    xcb_connection_t* connection_;
    xcb_key_symbols_t* keySymbols_;
    std::vector<xcb_window_t> roots_;
    uint16_t numLockMask_ = 0;
    std::vector<Grab> grabs_;
    std::optional<Release> lastRelease_;
    bool lost_ = false;
    GSourceId socketWatch_;
    GSourceId readSoon_;
};

} // namespace orvane::os
