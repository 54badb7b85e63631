/* e2e_x11: what a window manager or a user would do to a window, for the end-to-end tests.
 *
 *   e2e_x11 wait TITLE SECONDS     waits until a mapped top-level window has that title
 *   e2e_x11 close TITLE            asks it to close, as a window manager's close button does
 *   e2e_x11 resize TITLE W H       resizes it (pixels)
 *   e2e_x11 move TITLE X Y         moves it (pixels)
 *   e2e_x11 key TITLE COMBO...     gives it the keyboard focus and presses each combination in
 *                                  turn, as a user types them: a key name as X names it ("F5",
 *                                  "Left", "Escape", "r"), after any of "ctrl+", "alt+", "shift+"
 *   e2e_x11 type TITLE TEXT        gives it the keyboard focus and types the text (ASCII letters,
 *                                  digits and spaces)
 *   e2e_x11 click TITLE X Y [B]    moves the pointer to X, Y inside it and clicks button B
 *                                  (1 unless given; "ctrl+B" holds Ctrl down for the click)
 *   e2e_x11 windows                prints each mapped top-level window, one a line:
 *                                  "X Y WIDTH HEIGHT TITLE" (the title may be empty)
 *
 * Exit code 0 on success, 1 when no such window is found, 2 on bad usage. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* A window's title as UTF-8 (the caller frees it with XFree), or NULL: _NET_WM_NAME, which holds
 * any title, else WM_NAME, which holds a title in Latin-1 alone. */
static char* title_of(Display* display, Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* value = NULL;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 4096,
                         False, XInternAtom(display, "UTF8_STRING", False), &type, &format, &count,
                         &after, &value) == Success &&
      value && format == 8)
    return (char*)value;
  if (value) XFree(value);
  XTextProperty property;
  if (XGetWMName(display, window, &property) && property.value) return (char*)property.value;
  return NULL;
}

static int has_title(Display* display, Window window, const char* title) {
  char* name = title_of(display, window);
  const int found = name && strcmp(name, title) == 0;
  if (name) XFree(name);
  return found;
}

static Window find_window(Display* display, Window parent, const char* title) {
  Window root, up, *children = NULL, result = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !result; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && has_title(display, children[i], title)) {
      result = children[i];
    } else {
      result = find_window(display, children[i], title);
    }
  }
  if (children) XFree(children);
  return result;
}

/* Windows come and go while the tree is walked (a program starting up makes and drops some): a
 * window that vanished between the query of its parent and the look at it is no error. Xlib's
 * default handler would end the tool with exit code 1, as if the window had never appeared. */
static int ignore_vanished(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static void pause_ms(int ms) { usleep((useconds_t)ms * 1000); }

static void focus(Display* display, Window window) {
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  pause_ms(100);
}

static int press_key(Display* display, KeySym sym, int down) {
  const KeyCode code = XKeysymToKeycode(display, sym);
  if (!code) return 0;
  XTestFakeKeyEvent(display, code, down, CurrentTime);
  return 1;
}

/* One combination such as "ctrl+shift+F3": the modifiers go down in order, the key is pressed and
 * released, the modifiers come up in reverse. */
static int press_combo(Display* display, const char* combo) {
  static const struct {
    const char* prefix;
    KeySym sym;
  } modifiers[] = {{"ctrl+", XK_Control_L}, {"alt+", XK_Alt_L}, {"shift+", XK_Shift_L}};
  KeySym held[3];
  int count = 0;
  for (int again = 1; again;) {
    again = 0;
    for (size_t i = 0; i < sizeof modifiers / sizeof modifiers[0]; ++i) {
      const size_t n = strlen(modifiers[i].prefix);
      if (strncmp(combo, modifiers[i].prefix, n) == 0 && count < 3) {
        held[count++] = modifiers[i].sym;
        combo += n;
        again = 1;
      }
    }
  }
  const KeySym key = XStringToKeysym(combo);
  if (key == NoSymbol) return 0;
  for (int i = 0; i < count; ++i) press_key(display, held[i], True);
  const int ok = press_key(display, key, True) && press_key(display, key, False);
  for (int i = count - 1; i >= 0; --i) press_key(display, held[i], False);
  XSync(display, False);
  pause_ms(50);
  return ok;
}

/* The windows that the root window holds (there is no window manager to reparent them). */
static int list_windows(Display* display) {
  Window root, up, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count)) return 1;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable)
      continue;
    char* title = title_of(display, children[i]);
    printf("%d %d %d %d %s\n", attributes.x, attributes.y, attributes.width, attributes.height,
           title ? title : "");
    if (title) XFree(title);
  }
  if (children) XFree(children);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fputs("e2e_x11: cannot open the display\n", stderr);
    return 2;
  }
  XSetErrorHandler(ignore_vanished);
  if (strcmp(argv[1], "windows") == 0 && argc == 2) {
    const int listed = list_windows(display);
    XCloseDisplay(display);
    return listed;
  }
  if (argc < 3) {
    XCloseDisplay(display);
    return 2;
  }
  const char *verb = argv[1], *title = argv[2];
  Window window = find_window(display, DefaultRootWindow(display), title);

  if (strcmp(verb, "wait") == 0 && argc == 4) {
    const double limit = atof(argv[3]);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!window) {
      clock_gettime(CLOCK_MONOTONIC, &now);
      if ((double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9 > limit) break;
      usleep(100 * 1000);
      window = find_window(display, DefaultRootWindow(display), title);
    }
    XCloseDisplay(display);
    return window ? 0 : 1;
  }
  if (!window) {
    fprintf(stderr, "e2e_x11: no window titled \"%s\"\n", title);
    XCloseDisplay(display);
    return 1;
  }

  int status = 0;
  if (strcmp(verb, "close") == 0 && argc == 3) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  } else if (strcmp(verb, "resize") == 0 && argc == 5) {
    XResizeWindow(display, window, (unsigned)atoi(argv[3]), (unsigned)atoi(argv[4]));
  } else if (strcmp(verb, "move") == 0 && argc == 5) {
    XMoveWindow(display, window, atoi(argv[3]), atoi(argv[4]));
  } else if (strcmp(verb, "key") == 0 && argc >= 4) {
    focus(display, window);
    for (int i = 3; i < argc && status == 0; ++i) status = press_combo(display, argv[i]) ? 0 : 2;
  } else if (strcmp(verb, "type") == 0 && argc == 4) {
    focus(display, window);
    for (const char* c = argv[3]; *c && status == 0; ++c) {
      char name[2] = {*c, 0};
      const int upper = *c >= 'A' && *c <= 'Z';
      if (*c == ' ') {
        status = press_combo(display, "space") ? 0 : 2;
      } else {
        if (upper) name[0] = (char)(*c - 'A' + 'a');
        char combo[16];
        snprintf(combo, sizeof combo, "%s%s", upper ? "shift+" : "", name);
        status = press_combo(display, combo) ? 0 : 2;
      }
    }
  } else if (strcmp(verb, "click") == 0 && (argc == 5 || argc == 6)) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), atoi(argv[3]), atoi(argv[4]),
                          &x, &y, &child);
    const char* button_name = argc == 6 ? argv[5] : "1";
    const int ctrl = strncmp(button_name, "ctrl+", 5) == 0;
    const unsigned button = (unsigned)atoi(button_name + (ctrl ? 5 : 0));
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    pause_ms(100);
    if (ctrl) press_key(display, XK_Control_L, True);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XSync(display, False);
    pause_ms(50);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    if (ctrl) {
      XSync(display, False);
      press_key(display, XK_Control_L, False);
    }
  } else {
    status = 2;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
