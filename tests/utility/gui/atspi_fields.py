#!/usr/bin/python3
"""Starts the settings window given on the command line, finds its fields
through the accessibility interface by their captions and prints one line
per field: caption, a tab, the field's value (or "-" when there is none).
The captions to look for are the remaining arguments. Exit status 0 when the
window was found, 1 otherwise."""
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


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return True
    return False


def main():
    program, captions = sys.argv[1], sys.argv[2:]
    # The accessibility bus and registry are up before the program starts,
    # so that it registers with them at once.
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.childCount
    child = subprocess.Popen([program], stdout=subprocess.DEVNULL)
    try:
        deadline = time.time() + 60
        fields = {}
        while time.time() < deadline:
            for app in desktop:
                if app is None:
                    continue
                try:
                    if app.get_process_id() != child.pid:
                        continue
                except Exception:
                    continue
                fields = {}
                for node in walk(app):
                    try:
                        if node.name in captions and node.getRole() != pyatspi.ROLE_LABEL:
                            fields[node.name] = node
                    except Exception:
                        continue
            if len(fields) == len(captions):
                break
            time.sleep(0.5)
        if not fields:
            seen = []
            for app in desktop:
                try:
                    seen.append("%s (pid %d)" % (app.name, app.get_process_id()))
                except Exception as error:
                    seen.append(str(error))
            print("no window of pid %d found (running: %s; applications: %s)"
                  % (child.pid, child.poll() is None, ", ".join(seen)), file=sys.stderr)
            return 1
        for caption in captions:
            node = fields.get(caption)
            if node is None:
                print("%s\t<missing>" % caption)
                continue
            print("%s\t%s\t%s" % (caption, value_of(node),
                                  "labelled" if labelled_by(node) else "unlabelled"))
        return 0
    finally:
        child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


if __name__ == "__main__":
    sys.exit(main())
