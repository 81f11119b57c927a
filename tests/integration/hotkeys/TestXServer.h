#pragma once
// An X server of the test's own (Xvfb on a display it picks itself, so tests can run side by
// side), the keyboard driven by the real xdotool, and plain xcb connections that play the part
// of other programs on the same desktop.
#include "support/TestSupport.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

class TestXServer {
public:
    // -displayfd 1: the server writes the display it took to its standard output.
    TestXServer()
        : server_("Xvfb", { "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24" },
            RunningClient::Errors::discarded)
    {
        // Not the event loop: nothing the test made runs before the server is there.
        const gint64 deadline = g_get_monotonic_time() + 30 * G_TIME_SPAN_SECOND;
        while (
            server_.output().find('\n') == std::string::npos && server_.running() && g_get_monotonic_time() < deadline)
            g_usleep(10'000);
        if (server_.output().find('\n') != std::string::npos)
            display_ = ":" + trimmed(server_.output());
    }
    ~TestXServer() { stop(); }
    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;

    bool running() const { return !display_.empty() && server_.running(); }
    const std::string& display() const { return display_; }

    // Asked to end, so that it removes its lock file and socket; killed if it will not.
    void stop() { server_.stop(true); }

    // Runs xdotool with `arguments` on this display to its end; whether it succeeded.
    bool xdotool(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv { "xdotool" };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const os::GObjectRef<GSubprocess> tool = startProcess(argv,
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
            { { "DISPLAY", display_ } });
        if (!tool)
            return false;
        if (!waitForExit(tool.get(), 30'000)) {
            stopProcess(tool.get(), false);
            return false;
        }
        return g_subprocess_get_successful(tool.get());
    }

    // Presses each shortcut in turn ("alt+1", "ctrl+1"), as a person would.
    bool press(const std::vector<std::string>& shortcuts) const
    {
        std::vector<std::string> arguments { "key", "--delay", "40" };
        arguments.insert(arguments.end(), shortcuts.begin(), shortcuts.end());
        return xdotool(arguments);
    }

private:
    RunningClient server_;
    std::string display_;
};

// Another program's connection to the same server.
class OtherClient {
public:
    explicit OtherClient(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr))
        , symbols_(xcb_key_symbols_alloc(connection_))
    {
    }
    ~OtherClient()
    {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool connected() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

    xcb_keycode_t keycode(xcb_keysym_t keysym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }

    // Grabs the key with exactly these modifiers; whether the server agreed.
    bool grab(xcb_keysym_t keysym, uint16_t modifiers)
    {
        xcb_generic_error_t* error = xcb_request_check(connection_,
            xcb_grab_key_checked(
                connection_, 1, root(), modifiers, keycode(keysym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    // The modifier and lock state of the keyboard now.
    uint16_t modifierState()
    {
        xcb_query_pointer_reply_t* reply
            = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root()), nullptr);
        const uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

    // Exchanges what two keys type, as a change of keyboard layout does.
    bool swapKeys(xcb_keysym_t a, xcb_keysym_t b)
    {
        const xcb_keycode_t keyA = keycode(a);
        const xcb_keycode_t keyB = keycode(b);
        if (keyA == 0 || keyB == 0)
            return false;
        std::vector<xcb_keysym_t> rowA = keysyms(keyA);
        std::vector<xcb_keysym_t> rowB = keysyms(keyB);
        if (rowA.empty() || rowA.size() != rowB.size())
            return false;
        const auto width = uint8_t(rowA.size());
        xcb_change_keyboard_mapping(connection_, 1, keyA, width, rowB.data());
        xcb_change_keyboard_mapping(connection_, 1, keyB, width, rowA.data());
        sync();
        return true;
    }

    // Reads and drops whatever the server sent.
    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // Counts the presses of `keycode` this connection received (it sees only the keys it grabbed).
    int pressesReceived(xcb_keycode_t keycode)
    {
        int count = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS
                && reinterpret_cast<xcb_key_press_event_t*>(event)->detail == keycode)
                ++count;
            std::free(event);
        }
        return count;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    std::vector<xcb_keysym_t> keysyms(xcb_keycode_t key)
    {
        xcb_get_keyboard_mapping_reply_t* reply
            = xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, key, 1), nullptr);
        std::vector<xcb_keysym_t> row;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            row.assign(syms, syms + reply->keysyms_per_keycode);
        }
        std::free(reply);
        return row;
    }

    xcb_connection_t* connection_;
    xcb_key_symbols_t* symbols_;
};

} // namespace orvane::testing
