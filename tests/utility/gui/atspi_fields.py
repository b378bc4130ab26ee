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
afterwards."""
import os
import signal
import subprocess
import sys
import time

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


def act(app, fields, actions):
    """Runs the --set and --press actions, then reports and closes the
    message boxes they brought up."""
    for kind, caption, value in actions:
        if kind == "set":
            set_value(fields[caption], value)
        else:
            button = find_button(app, caption)
            if button is None:
                print("%s\t<no button>" % caption)
                continue
            button.queryAction().doAction(0)
        time.sleep(0.5)
    # A save starts the copy helper and waits for it, and a scheduler that
    # does not answer is given ten seconds a request; give it time.
    deadline = time.time() + 15
    reported = False
    while time.time() < deadline:
        boxes = message_boxes(app)
        for window, title, text in boxes:
            print("box\t%s\t%s" % (title, text.replace("\n", " ")))
            reported = True
            ok = find_button(window, "OK") or find_button(window, "gtk-ok")
            if ok is not None:
                ok.queryAction().doAction(0)
        if reported:
            break
        time.sleep(0.5)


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
        else:
            captions.append(arg)
    for kind, caption, _ in actions:
        if kind == "set" and caption not in captions:
            captions.append(caption)
    # The accessibility bus and registry are up before the program starts,
    # so that it registers with them at once.
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.childCount
    launched = time.time()
    child = subprocess.Popen([program], stdout=subprocess.DEVNULL)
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
            if len(fields) == len(captions) and (not full_read or first_read is not None):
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
            act(app, fields, actions)
        if full_read:
            if first_read is None:
                first_read = timed_read(app)
            if shown is not None:
                print("shown\t%.3f" % shown)
            print("read\t%d\t%.3f" % first_read)
            time.sleep(0.5)
            print("alive\t%s" % ("yes" if child.poll() is None else "no"))
        for caption in captions:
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
        child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


if __name__ == "__main__":
    sys.exit(main())
