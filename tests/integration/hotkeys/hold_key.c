/* Another program on the same X server that wants Alt+<digit> for itself:
 *   hold_key DIGIT   grabs Alt+DIGIT, prints "held", and keeps it until killed
 */
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

/* Checks the digit, connects to the server named by DISPLAY and grabs a key that types the digit,
   with Mod1 on the root window. Then it only waits: the X server drops a client's grabs when its
   connection closes, so the key stays held just as long as this process runs. */
int main(int argc, char** argv)
{
    const char* digit = argc == 2 ? argv[1] : "";
    if (strlen(digit) != 1 || digit[0] < '0' || digit[0] > '9') {
        fprintf(stderr, "usage: hold_key DIGIT\n");
        return 1;
    }
    xcb_connection_t* connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "hold_key: cannot connect to the X server\n");
        return 1;
    }
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    /* The digit keysyms are consecutive, so '3' gives XK_0 + 3, which is XK_3. */
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols, XK_0 + (digit[0] - '0'));
    if (!keycodes || keycodes[0] == XCB_NO_SYMBOL) {
        fprintf(stderr, "hold_key: no key types %s\n", digit);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_grab_key_checked(connection, 1, root, XCB_MOD_MASK_1, keycodes[0], XCB_GRAB_MODE_ASYNC,
                                         XCB_GRAB_MODE_ASYNC));
    if (error) {
        fprintf(stderr, "hold_key: could not grab Alt+%s (error %d)\n", digit, error->error_code);
        return 1;
    }
    printf("held\n");
    /* Standard output to a pipe is buffered, so without the flush a reader would wait for "held"
       in vain. */
    fflush(stdout);
    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(connection)))
        free(event);
    return 0;
}
