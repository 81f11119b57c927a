#include "hotkeys/X11Hotkeys.h"

#include <X11/keysym.h>
#include <glib-unix.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orvane::os {

namespace {

// The eight modifier bits of a key event's state; the rest are pointer buttons.
constexpr uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1
    | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

// Alt and Super sit on Mod1 and Mod4 on every common keymap.
uint16_t xModifiers(uint32_t modifiers)
{
    uint16_t mask = 0;
    if (modifiers & kHotkeyShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kHotkeyControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kHotkeyAlt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & kHotkeySuper)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbPointer = std::unique_ptr<T, FreeDeleter>;

} // namespace

std::unique_ptr<X11Hotkeys> X11Hotkeys::connect(const char* displayName, std::string& error)
{
    xcb_connection_t* connection = xcb_connect(displayName, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const char* name = displayName ? displayName : std::getenv("DISPLAY");
        error = std::string("cannot connect to the X server ") + (name ? name : "(none named)");
        return nullptr;
    }
    return std::make_unique<X11Hotkeys>(Token {}, connection);
}

X11Hotkeys::X11Hotkeys(Token, xcb_connection_t* connection)
    : connection_(connection)
    , keySymbols_(xcb_key_symbols_alloc(connection))
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem > 0; xcb_screen_next(&it))
        roots_.push_back(it.data->root);
    numLockMask_ = lookUpNumLockMask();

    socketWatch_.reset(g_unix_fd_add(
        xcb_get_file_descriptor(connection_), G_IO_IN,
        [](gint, GIOCondition, gpointer self) -> gboolean {
            static_cast<X11Hotkeys*>(self)->readEvents();
            return G_SOURCE_CONTINUE;
        },
        this));
}

X11Hotkeys::~X11Hotkeys()
{
    socketWatch_.reset();
    readSoon_.reset();
    // Closing the connection releases its grabs.
    xcb_key_symbols_free(keySymbols_);
    xcb_disconnect(connection_);
}

HotkeyBindResult X11Hotkeys::activate(const Binding& binding)
{
    if (lost_)
        return HotkeyBindResult::unavailable;
    const Shortcut& shortcut = binding.shortcut;
    const uint16_t modifiers = xModifiers(shortcut.modifiers);
    std::vector<xcb_keycode_t> keycodes = keycodesFor(shortcut.keysym);
    if (keycodes.empty()) {
        std::fprintf(stderr,
            "orvanemenu: no key of this keyboard types %s; %s will not work (a key bound to '%s' in the desktop does "
            "the same)\n",
            shortcut.keyName.c_str(), displayName(shortcut).c_str(), slotCommand(binding.slot).c_str());
        return HotkeyBindResult::unknownKey;
    }
    Grab grab { binding.slot, shortcut, modifiers, std::move(keycodes) };
    const GrabResult result = grabKeys(grab.keycodes, modifiers);
    // Replies read while grabbing may have brought events with them, which the socket will not
    // announce again.
    scheduleRead();
    if (result != GrabResult::Grabbed) {
        reportFailure(result, grab);
        return result == GrabResult::Taken ? HotkeyBindResult::taken : HotkeyBindResult::refused;
    }
    grabs_.push_back(std::move(grab));
    return HotkeyBindResult::bound;
}

std::vector<xcb_keycode_t> X11Hotkeys::keycodesFor(xcb_keysym_t keysym)
{
    std::vector<xcb_keycode_t> keycodes;
    // The list ends with XCB_NO_SYMBOL and is ours to free.
    XcbPointer<xcb_keycode_t> found(xcb_key_symbols_get_keycode(keySymbols_, keysym));
    for (const xcb_keycode_t* code = found.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        if (std::find(keycodes.begin(), keycodes.end(), *code) == keycodes.end())
            keycodes.push_back(*code);
    }
    return keycodes;
}

uint16_t X11Hotkeys::lookUpNumLockMask()
{
    // Num Lock has no fixed modifier bit: it is whichever one the modifier mapping gives its key.
    const std::vector<xcb_keycode_t> numLockKeys = keycodesFor(XK_Num_Lock);
    if (numLockKeys.empty())
        return 0;
    XcbPointer<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (!reply)
        return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code != 0 && std::find(numLockKeys.begin(), numLockKeys.end(), code) != numLockKeys.end())
                return uint16_t(1u << modifier);
        }
    }
    return 0;
}

std::vector<uint16_t> X11Hotkeys::lockVariants() const
{
    // A grab matches the modifier state exactly, so a shortcut pressed with Caps Lock or Num Lock
    // on needs grabs of its own.
    std::vector<uint16_t> variants { 0, XCB_MOD_MASK_LOCK };
    if (numLockMask_ != 0 && numLockMask_ != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLockMask_);
        variants.push_back(uint16_t(numLockMask_ | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

X11Hotkeys::GrabResult X11Hotkeys::grabKeys(const std::vector<xcb_keycode_t>& keycodes, uint16_t modifiers)
{
    struct Request {
        xcb_window_t root;
        xcb_keycode_t keycode;
        uint16_t modifiers;
        xcb_void_cookie_t cookie;
    };
    std::vector<Request> requests;
    for (xcb_window_t root : roots_) {
        for (xcb_keycode_t keycode : keycodes) {
            for (uint16_t lock : lockVariants()) {
                const uint16_t mask = modifiers | lock;
                requests.push_back(Request { root, keycode, mask,
                    xcb_grab_key_checked(
                        connection_, 1, root, mask, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC) });
            }
        }
    }
    GrabResult result = GrabResult::Grabbed;
    std::vector<const Request*> made;
    for (const Request& request : requests) {
        XcbPointer<xcb_generic_error_t> error(xcb_request_check(connection_, request.cookie));
        if (!error)
            made.push_back(&request);
        else if (error->error_code == XCB_ACCESS)
            result = GrabResult::Taken; // another client holds this combination
        else if (result == GrabResult::Grabbed)
            result = GrabResult::Refused;
    }
    // Half a shortcut (working only with Num Lock off, say) would only confuse: all or nothing.
    if (result != GrabResult::Grabbed) {
        for (const Request* request : made)
            xcb_ungrab_key(connection_, request->keycode, request->root, request->modifiers);
        xcb_flush(connection_);
    }
    return result;
}

void X11Hotkeys::ungrabKeys(const std::vector<xcb_keycode_t>& keycodes, uint16_t modifiers)
{
    for (xcb_window_t root : roots_) {
        for (xcb_keycode_t keycode : keycodes) {
            for (uint16_t lock : lockVariants())
                xcb_ungrab_key(connection_, keycode, root, uint16_t(modifiers | lock));
        }
    }
    xcb_flush(connection_);
}

void X11Hotkeys::reportFailure(GrabResult result, const Grab& grab)
{
    const std::string shortcut = displayName(grab.shortcut);
    const std::string command = slotCommand(grab.slot);
    if (result == GrabResult::Taken)
        std::fprintf(stderr,
            "orvanemenu: %s is already taken by another program; that shortcut will not work (a key bound to '%s' "
            "in the desktop does the same)\n",
            shortcut.c_str(), command.c_str());
    else
        std::fprintf(stderr,
            "orvanemenu: the X server refused the shortcut %s; that shortcut will not work (a key bound to '%s' in "
            "the desktop does the same)\n",
            shortcut.c_str(), command.c_str());
}

void X11Hotkeys::scheduleRead()
{
    if (readSoon_.active())
        return;
    readSoon_.reset(g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<X11Hotkeys*>(data);
            self->readSoon_.forget();
            self->readEvents();
            return G_SOURCE_REMOVE;
        },
        this, nullptr));
}

void X11Hotkeys::readEvents()
{
    while (!lost_) {
        XcbPointer<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
        if (!event)
            break;
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
            keyPressed(*reinterpret_cast<xcb_key_press_event_t*>(event.get()));
            break;
        case XCB_KEY_RELEASE: {
            const auto& release = *reinterpret_cast<xcb_key_release_event_t*>(event.get());
            lastRelease_ = Release { release.detail, release.time };
            break;
        }
        case XCB_MAPPING_NOTIFY:
            mappingChanged(*reinterpret_cast<xcb_mapping_notify_event_t*>(event.get()));
            break;
        default:
            break; // errors of unchecked requests (an ungrab of nothing) and events we never asked for
        }
    }
    if (!lost_ && xcb_connection_has_error(connection_)) {
        lost_ = true;
        // Removing the watch from inside its own callback is allowed; GLib drops it after the call.
        socketWatch_.reset();
        std::fprintf(stderr,
            "orvanemenu: lost the connection to the X server; global shortcuts stop working (keys bound to %s "
            "in the desktop still work)\n",
            kSlotCommands);
    }
}

void X11Hotkeys::keyPressed(const xcb_key_press_event_t& event)
{
    // A held key repeats as a release and a press with one timestamp; one press of a shortcut
    // must act once however long it is held.
    if (lastRelease_ && lastRelease_->keycode == event.detail && lastRelease_->time == event.time)
        return;
    const uint16_t state = event.state & kModifierBits & ~(XCB_MOD_MASK_LOCK | numLockMask_);
    for (const Grab& grab : grabs_) {
        if (grab.modifiers == state
            && std::find(grab.keycodes.begin(), grab.keycodes.end(), event.detail) != grab.keycodes.end()) {
            deliver(grab.slot);
            return;
        }
    }
}

void X11Hotkeys::mappingChanged(xcb_mapping_notify_event_t& event)
{
    if (event.request == XCB_MAPPING_POINTER)
        return;
    // A new layout may put the digits on other keys and Num Lock on another bit: grab afresh.
    for (Grab& grab : grabs_)
        ungrabKeys(grab.keycodes, grab.modifiers);
    xcb_refresh_keyboard_mapping(keySymbols_, &event);
    numLockMask_ = lookUpNumLockMask();
    for (Grab& grab : grabs_) {
        grab.keycodes = keycodesFor(grab.shortcut.keysym);
        if (grab.keycodes.empty())
            continue; // the layout lacks the key; a later layout may bring it back
        const GrabResult result = grabKeys(grab.keycodes, grab.modifiers);
        if (result != GrabResult::Grabbed) {
            grab.keycodes.clear();
            reportFailure(result, grab);
        }
    }
}

} // namespace orvane::os
