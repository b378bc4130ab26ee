#!/usr/bin/python3
"""Starts the settings window given on the command line, finds its fields
through the accessibility interface by their captions and prints one line
per field: caption, a tab, the field's value (or "-" when there is none).
The captions to look for are the remaining arguments. Exit status 0 when the
window was found, 1 otherwise.

As a user would, it can also change fields and press buttons first:
"--set=CAPTION=VALUE" types VALUE into a text field or moves a scale or spin
button to it, "--press=CAPTION" presses a button (in argument order). Each
message box that appears afterwards is reported as a line "box", a tab, its
kind ("Warning", "Information", "Question"), a tab, its text, and closed.

To see the window while the scheduler does not answer: "--stop=PID" stops
that process (the scheduler) with SIGSTOP once the window's fields are
found, before any action, and lets it go on (SIGCONT) when the driver ends;
"--hold=SECONDS" then keeps reading every field for that long before the
actions and reports the slowest single accessibility call as a line
"slowest", a tab, milliseconds. The time from starting the program to
finding its fields is reported as "found", a tab, milliseconds.

"--read-all" reads every accessible object of the window once, as a screen
reader does on its first look (name, role, description, state, text and
value), as soon as the window is shown and before anything else is asked,
and reports "shown", a tab, the seconds from the start to the shown window,
"read", a tab, the number of objects, a tab, the seconds the read took, and "alive", a tab, "yes" or "no" for the program
afterwards.

For flows across windows and time, more actions run in argument order:
"WINDOW>CAPTION" in --set and --press looks for CAPTION in the window
titled WINDOW (waiting for it to appear) rather than anywhere, so that a
dialog's "OK" is not the main window's; "--wait=SECONDS" waits;
"--lock=PATH" takes an exclusive lock (flock) on PATH and keeps it until
"--unlock"; "--await=PATH=TEXT" waits (up to 20 seconds) until the file
PATH holds TEXT; "--close" asks the main window to close as a window manager
does (WM_DELETE_WINDOW); "--answer=BUTTON" waits for the next message box,
reports it as a "box" line and presses its BUTTON; "--state=CAPTION"
reports a line "state", a tab, CAPTION, a tab, "sensitive" or
"insensitive" for that button; "--value=CAPTION" reports a line "value", a
tab, CAPTION, a tab, the field's value at that moment; "--stock" reports a
line "stock", a tab, the stock list's accessible name, a tab, the name of
its selected child (what a screen reader announces), and "--stock=TEXT"
first waits (up to 20 seconds) for the selected child to be TEXT; "--showing" reports
"showing", a tab, "yes" or "no" for the main window; "--gone=SECONDS" waits
that long for the program to end and reports "gone", a tab, the seconds it
took or "no". When the last action is --set or --press, message boxes that
come up after it are reported and closed as above. Every line the
program writes on its standard error is reported as "stderr", a tab, the
line, at the end."""
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import time
import ctypes

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def value_of(node):
    role = node.getRole()
    if role in (pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER):
        try:
            return "%g" % node.queryValue().currentValue
        except NotImplementedError:
            pass
    if role == pyatspi.ROLE_COMBO_BOX:
        try:
            selection = node.querySelection()
            for i in range(node.childCount):
                menu = node.getChildAtIndex(i)
                for j in range(menu.childCount):
                    item = menu.getChildAtIndex(j)
                    if item.getState().contains(pyatspi.STATE_SELECTED):
                        return item.name
            if selection.nSelectedChildren > 0:
                return selection.getSelectedChild(0).name
        except NotImplementedError:
            pass
    try:
        text = node.queryText()
        return text.getText(0, -1)
    except NotImplementedError:
        return "-"


def set_value(node, value):
    if node.getRole() in (pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER):
        node.queryValue().currentValue = float(value)
    else:
        node.queryEditableText().setTextContents(value)


def find_button(app, caption):
    for node in walk(app):
        try:
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == caption:
                return node
        except Exception:
            continue
    return None


def message_boxes(app):
    """The message boxes the program shows: their accessible name (the kind
    of box, "Warning" say) and their longest label."""
    boxes = []
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is None or window.getRole() not in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
            continue
        texts = [node.name for node in walk(window)
                 if node.getRole() == pyatspi.ROLE_LABEL and node.name]
        boxes.append((window, window.name, max(texts, key=len) if texts else ""))
    return boxes


def top_windows(app):
    windows = []
    for i in range(app.childCount):
        try:
            window = app.getChildAtIndex(i)
        except Exception:
            continue
        if window is not None:
            windows.append(window)
    return windows


def split_scope(caption):
    """"WINDOW>CAPTION" into the window title and the caption."""
    if ">" in caption:
        window, caption = caption.split(">", 1)
        return window, caption
    return None, caption


def scope(app, window_title, seconds=10):
    """The window titled `window_title` (waiting for it), or the whole
    application for None."""
    if window_title is None:
        return app
    deadline = time.time() + seconds
    while time.time() < deadline:
        for window in top_windows(app):
            try:
                if window.name == window_title and \
                        window.getState().contains(pyatspi.STATE_SHOWING):
                    return window
            except Exception:
                continue
        time.sleep(0.2)
    return None


def find_field(root, caption):
    for node in walk(root):
        try:
            if node.name == caption and node.getRole() != pyatspi.ROLE_LABEL:
                return node
        except Exception:
            continue
    return None


def report_and_close_boxes(app):
    """Reports and closes the message boxes that come up (a save starts the
    copy helper and waits for it, and a scheduler that does not answer is
    given ten seconds a request: give them time)."""
    deadline = time.time() + 15
    reported = False
    while time.time() < deadline:
        for window, title, text in message_boxes(app):
            print("box\t%s\t%s" % (title, text.replace("\n", " ")))
            reported = True
            ok = find_button(window, "OK") or find_button(window, "gtk-ok")
            if ok is not None:
                ok.queryAction().doAction(0)
        if reported:
            break
        time.sleep(0.5)


def answer_box(app, button, seconds=30):
    """Waits for a message box, reports it and presses its `button`."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        for window, title, text in message_boxes(app):
            print("box\t%s\t%s" % (title, text.replace("\n", " ")))
            node = find_button(window, button)
            if node is None:
                print("%s\t<no button>" % button)
                return
            node.queryAction().doAction(0)
            time.sleep(0.5)
            return
        time.sleep(0.2)
    print("box\t<none>")


def main_window(app):
    for window in top_windows(app):
        try:
            if window.getRole() == pyatspi.ROLE_FRAME:
                return window
        except Exception:
            continue
    return None


def stock_list(app):
    """The stock list: the combo box on the Page Setup page that lists the
    stocks (its items carry their sizes in brackets)."""
    for node in walk(main_window(app) or app):
        try:
            if node.getRole() != pyatspi.ROLE_COMBO_BOX:
                continue
            names = [item.name for menu in node for item in menu]
        except Exception:
            continue
        if any(" in x " in name or " mm x " in name for name in names):
            return node
    return None


def selected_child_name(combo):
    """The item a screen reader announces as chosen: the one marked
    selected among the list's items."""
    for list_ in combo:
        for item in list_:
            try:
                if item.getState().contains(pyatspi.STATE_SELECTED):
                    return item.name
            except Exception:
                continue
    try:
        selection = combo.querySelection()
        if selection.nSelectedChildren > 0:
            return selection.getSelectedChild(0).name
    except NotImplementedError:
        pass
    return "<none>"


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(title_prefix):
    """Sends WM_DELETE_WINDOW to every top-level window whose title starts
    with `title_prefix`, as a window manager does when the user closes it.
    The number of windows asked."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        return 0
    root = x.XDefaultRootWindow(display)
    root_out, parent_out = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    x.XQueryTree(display, root, ctypes.byref(root_out), ctypes.byref(parent_out),
                 ctypes.byref(children), ctypes.byref(count))
    protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    asked = 0
    for i in range(count.value):
        name = ctypes.c_char_p()
        if not x.XFetchName(display, children[i], ctypes.byref(name)) or name.value is None:
            continue
        if not name.value.decode("latin-1").startswith(title_prefix):
            continue
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = children[i]
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = delete
        event.xclient.data[1] = 0  # CurrentTime
        x.XSendEvent(display, children[i], 0, 0, ctypes.byref(event))
        asked += 1
    x.XFlush(display)
    x.XCloseDisplay(display)
    return asked


def wait_for_printer(app, seconds=20):
    """Waits until the window has loaded its printer (its stock list shows
    the chosen stock): the printer loads after the window is shown, and an
    edit made before would be overwritten by the load. A printer that never
    loads is given `seconds`."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        combo = stock_list(app)
        if combo is not None and selected_child_name(combo) != "<none>":
            return
        time.sleep(0.2)


def act(app, fields, actions, child):
    """Runs the actions in order; then, after a --set or --press, reports
    and closes the message boxes they brought up."""
    lock = None
    if any(kind in ("set", "press") for kind, _, _ in actions):
        wait_for_printer(app)
    for kind, caption, value in actions:
        if kind == "set":
            window, name = split_scope(caption)
            node = fields.get(caption) if window is None else None
            if node is None:
                node = find_field(scope(app, window) or app, name)
            if node is None:
                print("%s\t<missing>" % caption)
                continue
            set_value(node, value)
        elif kind == "press":
            window, name = split_scope(caption)
            button = find_button(scope(app, window) or app, name)
            if button is None:
                print("%s\t<no button>" % caption)
                continue
            button.queryAction().doAction(0)
        elif kind == "wait":
            time.sleep(float(value))
            continue
        elif kind == "lock":
            # A scheduler under load may still be writing the file.
            deadline = time.time() + 10
            while not os.path.exists(value) and time.time() < deadline:
                time.sleep(0.2)
            lock = open(value, "rb")
            fcntl.flock(lock, fcntl.LOCK_EX)
            continue
        elif kind == "unlock":
            if lock is not None:
                lock.close()
                lock = None
            continue
        elif kind == "close":
            print("close\t%d" % close_window("Bar Code Printer Setting"))
        elif kind == "answer":
            answer_box(app, value)
            continue
        elif kind == "state":
            button = find_button(app, caption)
            state = "<no button>" if button is None else (
                "sensitive" if button.getState().contains(pyatspi.STATE_SENSITIVE)
                else "insensitive")
            print("state\t%s\t%s" % (caption, state))
            continue
        elif kind == "value":
            node = fields.get(caption) or find_field(main_window(app) or app, caption)
            print("value\t%s\t%s" % (caption, "<missing>" if node is None else value_of(node)))
            continue
        elif kind == "stock":
            # The printer loads after the window is shown, and a stock change
            # lands after the copy helper has run: wait for what is expected.
            deadline = time.time() + 20
            while True:
                combo = stock_list(app)
                chosen = None if combo is None else selected_child_name(combo)
                if time.time() > deadline or (chosen is not None and value in (None, chosen)):
                    break
                time.sleep(0.2)
            if combo is None:
                print("stock\t<missing>\t<missing>")
            else:
                print("stock\t%s\t%s" % (combo.name, chosen))
            continue
        elif kind == "showing":
            window = main_window(app)
            showing = window is not None and window.getState().contains(pyatspi.STATE_SHOWING)
            print("showing\t%s" % ("yes" if showing else "no"))
            continue
        elif kind == "await":
            path, text = value.split("=", 1)
            deadline = time.time() + 20
            while time.time() < deadline:
                try:
                    with open(path, errors="replace") as stream:
                        if text in stream.read():
                            break
                except OSError:
                    pass
                time.sleep(0.2)
            continue
        elif kind == "gone":
            start = time.time()
            try:
                child.wait(float(value))
                print("gone\t%.1f" % (time.time() - start))
            except subprocess.TimeoutExpired:
                print("gone\tno")
            continue
        time.sleep(0.5)
    if lock is not None:
        lock.close()
    if actions and actions[-1][0] in ("set", "press"):
        report_and_close_boxes(app)


def hold(app, fields, seconds):
    """Reads every field and the application's top level again and again
    for `seconds`; returns the slowest single call in milliseconds."""
    slowest = 0.0
    end = time.time() + seconds
    while time.time() < end:
        calls = [lambda: app.childCount, lambda: app.getChildAtIndex(0).name]
        calls += [lambda node=node: value_of(node) for node in fields.values()]
        for call in calls:
            start = time.time()
            call()
            slowest = max(slowest, (time.time() - start) * 1000)
        time.sleep(0.2)
    return slowest


def read_all(app):
    """Reads what a screen reader reads of every object below `app`; the
    number of objects read."""
    count = 0
    for node in walk(app):
        count += 1
        node.name
        node.description
        node.getRole()
        node.getState().getStates()
        try:
            text = node.queryText()
            text.getText(0, -1)
        except NotImplementedError:
            pass
        try:
            node.queryValue().currentValue
        except NotImplementedError:
            pass
    return count


def window_shown(app):
    """Whether the program shows its main window (and so answers from its
    main loop)."""
    try:
        return app.childCount > 0 and app.getChildAtIndex(0).childCount > 0
    except Exception:
        return False


def timed_read(app):
    """read_all and the seconds it took; -1 objects when it failed."""
    start = time.time()
    try:
        count = read_all(app)
    except Exception as error:
        print("read failed: %s" % error, file=sys.stderr)
        count = -1
    return count, time.time() - start


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return True
    return False


def main():
    program = sys.argv[1]
    actions = []
    captions = []
    stop_pid = None
    hold_seconds = 0
    full_read = False
    for arg in sys.argv[2:]:
        if arg.startswith("--stop="):
            stop_pid = int(arg[len("--stop="):])
        elif arg.startswith("--hold="):
            hold_seconds = float(arg[len("--hold="):])
        elif arg == "--read-all":
            full_read = True
        elif arg.startswith("--set="):
            caption, value = arg[len("--set="):].split("=", 1)
            actions.append(("set", caption, value))
        elif arg.startswith("--press="):
            actions.append(("press", arg[len("--press="):], None))
        elif arg in ("--unlock", "--close", "--stock", "--showing"):
            actions.append((arg[2:], None, None))
        elif arg.split("=", 1)[0] in ("--wait", "--lock", "--answer", "--gone", "--stock",
                                        "--await"):
            option, value = arg.split("=", 1)
            actions.append((option[2:], None, value))
        elif arg.startswith("--state=") or arg.startswith("--value="):
            option, caption = arg.split("=", 1)
            actions.append((option[2:], caption, None))
        else:
            captions.append(arg)
    for kind, caption, _ in actions:
        if kind == "set" and ">" not in caption and caption not in captions:
            captions.append(caption)
    # The accessibility bus and registry are up before the program starts,
    # so that it registers with them at once.
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.childCount
    launched = time.time()
    errors = tempfile.TemporaryFile(mode="w+", errors="replace")
    child = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=errors)
    shown = None
    try:
        deadline = time.time() + 60
        fields = {}
        first_read = None
        while time.time() < deadline:
            for app in desktop:
                if app is None:
                    continue
                try:
                    if app.get_process_id() != child.pid:
                        continue
                except Exception:
                    continue
                if full_read and first_read is None and window_shown(app):
                    shown = time.time() - launched
                    # The first look of all, before anything else asked.
                    first_read = timed_read(app)
                fields = {}
                for node in walk(app):
                    try:
                        if node.name in captions and node.getRole() != pyatspi.ROLE_LABEL:
                            fields[node.name] = node
                    except Exception:
                        continue
            if len(fields) == len(captions) and (not full_read or first_read is not None) and \
                    any(a is not None and a.get_process_id() == child.pid for a in desktop):
                break
            time.sleep(0.5)
        if (captions and not fields) or (full_read and first_read is None):
            seen = []
            for app in desktop:
                try:
                    seen.append("%s (pid %d)" % (app.name, app.get_process_id()))
                except Exception as error:
                    seen.append(str(error))
            print("no window of pid %d found (running: %s; applications: %s)"
                  % (child.pid, child.poll() is None, ", ".join(seen)), file=sys.stderr)
            return 1
        print("found\t%d" % ((time.time() - launched) * 1000))
        app = next(a for a in desktop if a is not None and a.get_process_id() == child.pid)
        if stop_pid is not None:
            os.kill(stop_pid, signal.SIGSTOP)
        if hold_seconds > 0:
            print("slowest\t%d" % hold(app, fields, hold_seconds))
        if actions:
            act(app, fields, actions, child)
        if full_read:
            if first_read is None:
                first_read = timed_read(app)
            if shown is not None:
                print("shown\t%.3f" % shown)
            print("read\t%d\t%.3f" % first_read)
            time.sleep(0.5)
            print("alive\t%s" % ("yes" if child.poll() is None else "no"))
        for caption in captions if child.poll() is None else []:
            node = fields.get(caption)
            if node is None:
                print("%s\t<missing>" % caption)
                continue
            print("%s\t%s\t%s" % (caption, value_of(node),
                                  "labelled" if labelled_by(node) else "unlabelled"))
        return 0
    finally:
        if stop_pid is not None:
            os.kill(stop_pid, signal.SIGCONT)
        if child.poll() is None:
            child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        errors.seek(0)
        for line in errors.read().splitlines():
            print("stderr\t%s" % line)
        sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
