/* Stands in for MAME's window in the key forwarding tests: a window inside a frame (as a window
 * manager puts a client), marked with this process's id in _NET_WM_PID. Prints "ready <window>"
 * once it listens, then one line per key event it receives:
 *   press|release <key symbol of the key's first level> state=<modifier mask> send_event=<0|1>
 * and "done" when a client message arrives, after which it ends. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <unistd.h>

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "key_recorder: no display\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    const Window root = DefaultRootWindow(display);
    const Window frame = XCreateSimpleWindow(display, root, 0, 0, 120, 120, 0, 0, 0);
    const Window window = XCreateSimpleWindow(display, frame, 10, 10, 100, 100, 0, 0, 0);
    const long pid = (long)getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char*)&pid, 1);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
    XMapWindow(display, window);
    XMapWindow(display, frame);
    XSync(display, False);
    printf("ready %lu\n", (unsigned long)window);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage) break;
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
        printf("%s %s state=%u send_event=%d\n", event.type == KeyPress ? "press" : "release",
               name ? name : "?", event.xkey.state, event.xkey.send_event ? 1 : 0);
    }
    printf("done\n");
    XCloseDisplay(display);
    return 0;
}
