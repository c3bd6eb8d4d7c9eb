#!/usr/bin/python3
# Reads the program's window over the accessibility bus (AT-SPI), as a screen
# reader does, for the accessibility test: starts the program (its command
# line follows this script's), waits for its frame, prints every control as
# "control ROLE|NAME|VALUE|ACTIONS" (VALUE empty where the control has none,
# ACTIONS the names of its actions, joined by commas), presses GO, prints
# "during ROLE|NAME|VALUE|ACTIONS" for the
# gauge and the status panels while the batch runs, and "status N" once the
# program has ended. Runs inside a D-Bus session of its own.
import subprocess
import sys
import time

import pyatspi

BOUND = 60  # seconds for any one wait


def find_frame(process):
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.monotonic() + BOUND
    while time.monotonic() < deadline and process.poll() is None:
        for app in desktop:
            if app is None:
                continue
            try:
                if app.get_process_id() != process.pid:
                    continue
                for child in app:
                    if child is not None and child.getRoleName() == "frame":
                        return child
            except Exception:
                continue
        time.sleep(0.1)
    return None


def value_of(accessible):
    try:
        return str(int(accessible.queryValue().currentValue))
    except NotImplementedError:
        return ""


def actions_of(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return ""
    return ",".join(action.getName(i) for i in range(action.nActions))


def controls(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from controls(child)


def line(kind, accessible):
    print("%s %s|%s|%s|%s" % (kind, accessible.getRoleName(), accessible.name, value_of(accessible),
                              actions_of(accessible)), flush=True)


def main():
    process = subprocess.Popen(sys.argv[1:])
    frame = find_frame(process)
    if frame is None:
        print("no frame", flush=True)
        process.kill()
        return 1
    line("control", frame)
    found = list(controls(frame))
    for accessible in found:
        line("control", accessible)
    # While the batch runs: the gauge's value and the panels' texts, read
    # from the objects found above (the program answers between two steps of
    # its work, so few questions a round).
    watched = [a for a in found if a.getRoleName() == "progress bar"]
    for bar in (a for a in found if a.getRoleName() == "status bar"):
        watched.extend(child for child in bar if child is not None)
    # GO by its key: the button's action would run the batch inside the
    # call, which returns only when the batch is over.
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Velmora 32$",
                    "windowfocus", "--sync", "key", "Return"], check=True, timeout=BOUND)
    deadline = time.monotonic() + BOUND
    seen = set()
    while process.poll() is None and time.monotonic() < deadline:
        try:
            for accessible in watched:
                key = (accessible.getRoleName(), accessible.name, value_of(accessible), actions_of(accessible))
                if key not in seen:
                    seen.add(key)
                    line("during", accessible)
        except Exception:
            pass  # the window went away with the end of the program
    print("status %s" % process.wait(timeout=BOUND), flush=True)
    return 0


sys.exit(main())
